// Both ends of the protocol over in-memory pipes that hand out a few bytes at a time: a whole
// dialogue from the scan to the end, and the ways one side can break it off or break the protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "remote/Channel.h"
#include "text/Messages.h"

namespace tindra::remote {
namespace {

class MemoryPipe : public ByteStream {
public:
    std::string bytes;
    bool writerClosed = false;
    bool readerGone = false;
    std::size_t chunk = 3;

    std::optional<std::size_t> read(char* buffer, std::size_t size) override {
        const std::size_t count = std::min({size, chunk, bytes.size()});
        if (count == 0) return writerClosed ? std::optional<std::size_t>(0) : std::nullopt;
        std::memcpy(buffer, bytes.data(), count);
        bytes.erase(0, count);
        return count;
    }
    bool write(std::string_view written) override {
        if (readerGone) return false;
        bytes += written;
        return true;
    }
};

struct Pipes {
    MemoryPipe toChild, toWindow;
    ChildChannel child{toChild, toWindow};
    WindowChannel window{toWindow, toChild};
};

using Received = std::variant<ChildMessage, ProtocolBreach, StreamClosed>;
using Taken = std::variant<WindowRequest, Refusal, StreamClosed>;

TEST(Channel, ADialogueFromTheScanToTheEndArrivesWholeOnBothSides) {
    Pipes pipes;
    const MessageBox administrator{QuestionId::Administrator,
                                   {MessageAdministrator, MessageCaption, MessageIcon::Information, MessageButtons::YesNo}};
    ASSERT_TRUE(pipes.child.tell(Ready{}));
    EXPECT_EQ(pipes.window.nextMessage(), Received(ChildMessage(Ready{})));
    ASSERT_TRUE(pipes.window.send(ScanRequest{}));
    EXPECT_EQ(pipes.child.nextRequest(), Taken(WindowRequest(ScanRequest{})));

    ASSERT_TRUE(pipes.child.tell(administrator));
    ASSERT_TRUE(pipes.child.tell(DriveListCleared{}));  // state may follow a box; the answer still waits
    EXPECT_EQ(pipes.window.nextMessage(), Received(ChildMessage(administrator)));
    EXPECT_EQ(pipes.window.nextMessage(), Received(ChildMessage(DriveListCleared{})));
    ASSERT_TRUE(pipes.window.send(AnswerRequest{QuestionId::Administrator, MessageAnswer::Yes}));
    EXPECT_EQ(pipes.child.nextRequest(),
              Taken(WindowRequest(AnswerRequest{QuestionId::Administrator, MessageAnswer::Yes})));

    ASSERT_TRUE(pipes.child.tell(DriveEntry{"0:1 NORLO DVD-RW VKM-310 KV22"}));
    ASSERT_TRUE(pipes.child.tell(Ready{}));
    EXPECT_EQ(pipes.window.nextMessage(), Received(ChildMessage(DriveEntry{"0:1 NORLO DVD-RW VKM-310 KV22"})));
    EXPECT_EQ(pipes.window.nextMessage(), Received(ChildMessage(Ready{})));
    ASSERT_TRUE(pipes.window.send(ExitRequest{}));
    EXPECT_EQ(pipes.child.nextRequest(), Taken(WindowRequest(ExitRequest{})));
    ASSERT_TRUE(pipes.child.tell(End{0}));
    pipes.toWindow.writerClosed = true;
    EXPECT_EQ(pipes.window.nextMessage(), Received(ChildMessage(End{0})));
    EXPECT_EQ(pipes.window.nextMessage(), Received(StreamClosed{}));
}

TEST(Channel, TheChildRefusesWhatTheGateRefusesAndSeesTheWindowGo) {
    {
        // An answer the child never asked for, though a box was shown before and answered.
        Pipes pipes;
        pipes.child.tell(MessageBox{QuestionId::Notice, {"Time Out", "OK", MessageIcon::None, MessageButtons::Ok}});
        pipes.window.send(AnswerRequest{QuestionId::Notice, MessageAnswer::Ok});
        EXPECT_TRUE(std::holds_alternative<WindowRequest>(pipes.child.nextRequest()));
        pipes.child.tell(Ready{});
        pipes.window.send(AnswerRequest{QuestionId::Restart, MessageAnswer::Yes});
        const auto taken = pipes.child.nextRequest();
        ASSERT_TRUE(std::holds_alternative<Refusal>(taken));
        EXPECT_EQ(std::get<Refusal>(taken).reason, "an answer to a question that was not asked");
    }
    {
        // A line without end, longer than a request may be: refused before it is all there.
        Pipes pipes;
        pipes.child.tell(Ready{});
        pipes.toChild.bytes = "update" + std::string(1000, ' ');
        EXPECT_EQ(pipes.child.nextRequest(), Taken(Refusal{"a request longer than the protocol allows"}));
    }
    {
        // The window closed, in the middle of a line: no request, the stream's end.
        Pipes pipes;
        pipes.child.tell(Ready{});
        pipes.toChild.bytes = "upda";
        pipes.toChild.writerClosed = true;
        EXPECT_EQ(pipes.child.nextRequest(), Taken(StreamClosed{}));
        pipes.toWindow.readerGone = true;
        EXPECT_FALSE(pipes.child.tell(Progress{1, 0, 2}));
    }
}

TEST(Channel, TheWindowStopsListeningToAChildThatBreaksTheProtocol) {
    const std::string outputs[] = {
        "drive KV22\n",                                              // a text not escaped
        "message notice none ok - =%1b[2J\n",                        // lower-case hex: a second spelling
        std::string("status =") + std::string(MaxMessageLine, 'x') + "\n",
        "progress 9 0 4\n",
    };
    for (const std::string& output : outputs) {
        Pipes pipes;
        pipes.toWindow.bytes = output;
        pipes.toWindow.writerClosed = true;
        EXPECT_EQ(pipes.window.nextMessage(), Received(ProtocolBreach{})) << output.substr(0, 40);
    }
}

}  // namespace
}  // namespace tindra::remote
