/*
 * Carries protocol lines over a pair of byte streams, one class for the child's end and one for
 * the window's. Both ends get lines through nextLine and write one encoded line ending in '\n' per
 * message or request. The child end keeps its RequestGate in step: tell opens a turn before
 * writing, and nextRequest passes every line, or an over-long one, to the gate to judge.
 */
#include "remote/Channel.h"

#include <string>

namespace tindra::remote {

namespace {

// The next line of `lines`, reading `stream` as needed; nothing once the stream has ended.
std::optional<std::variant<std::string, OverLongLine>> nextLine(LineReader& lines, ByteStream& stream) {
    // Lines already fed are returned before the pipe is read again, so one read that brought
    // several lines serves several calls. A read error ends the stream just as a read of 0 does.
    while (true) {
        if (auto line = lines.next()) return line;
        char buffer[512];
        const auto count = stream.read(buffer, sizeof buffer);
        if (!count || *count == 0) return std::nullopt;
        lines.feed(std::string_view(buffer, *count));
    }
}

bool writeLine(ByteStream& stream, std::string line) {
    line += '\n';
    return stream.write(line);
}

}  // namespace

bool ChildChannel::tell(const ChildMessage& message) {
    if (std::holds_alternative<Ready>(message)) gate_.awaitRequest();
    if (const auto* box = std::get_if<MessageBox>(&message)) gate_.awaitAnswer(box->question, box->box.buttons);
    return writeLine(out_, encodeMessage(message));
}

std::variant<WindowRequest, Refusal, StreamClosed> ChildChannel::nextRequest() {
    const auto line = nextLine(lines_, in_);
    if (!line) return StreamClosed{};
    if (std::holds_alternative<OverLongLine>(*line)) return gate_.overLongLine();
    auto taken = gate_.take(std::get<std::string>(*line));
    if (auto* refusal = std::get_if<Refusal>(&taken)) return std::move(*refusal);
    return std::get<WindowRequest>(taken);
}

bool WindowChannel::send(const WindowRequest& request) { return writeLine(out_, encodeRequest(request)); }

std::variant<ChildMessage, ProtocolBreach, StreamClosed> WindowChannel::nextMessage() {
    const auto line = nextLine(lines_, in_);
    if (!line) return StreamClosed{};
    if (std::holds_alternative<OverLongLine>(*line)) return ProtocolBreach{};
    if (auto message = decodeMessage(std::get<std::string>(*line))) return std::move(*message);
    return ProtocolBreach{};
}

}  // namespace tindra::remote
