// Both ends of the protocol over a byte stream: the child tells and takes requests through its
// gate, the window sends requests and reads messages. Lines are bounded on both sides, so neither
// end holds more of the other's output than one line's worth.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>

#include "remote/ChildMessages.h"
#include "remote/LineReader.h"
#include "remote/RequestGate.h"
#include "remote/WindowRequests.h"

namespace tindra::remote {

// One direction of a pipe.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Up to `size` bytes into `buffer`: how many, 0 at the end of the stream, nothing on an error.
    virtual std::optional<std::size_t> read(char* buffer, std::size_t size) = 0;
    // All of `bytes`; false when the other side is gone.
    virtual bool write(std::string_view bytes) = 0;
};

// The other side closed its end (a line it had begun counts for nothing).
struct StreamClosed {
    bool operator==(const StreamClosed&) const = default;
};

class ChildChannel {
public:
    ChildChannel(ByteStream& fromWindow, ByteStream& toWindow) : in_(fromWindow), out_(toWindow) {}
    // Sends one message; `ready` and a message box open the window's turn in the gate. False when
    // the window is gone.
    bool tell(const ChildMessage& message);
    // Waits for the window's next line and judges it.
    std::variant<WindowRequest, Refusal, StreamClosed> nextRequest();

private:
    ByteStream& in_;
    ByteStream& out_;
    LineReader lines_{MaxRequestLine};
    RequestGate gate_;
};

// The child sent what is not a line of the protocol: the window stops listening to it.
struct ProtocolBreach {
    bool operator==(const ProtocolBreach&) const = default;
};

class WindowChannel {
public:
    WindowChannel(ByteStream& fromChild, ByteStream& toChild) : in_(fromChild), out_(toChild) {}
    bool send(const WindowRequest& request);
    std::variant<ChildMessage, ProtocolBreach, StreamClosed> nextMessage();
    // Whether nextMessage has a line read already, so it returns without reading the pipe.
    bool messageWaiting() const { return lines_.hasLine(); }

private:
    ByteStream& in_;
    ByteStream& out_;
    LineReader lines_{MaxMessageLine};
};

}  // namespace tindra::remote
