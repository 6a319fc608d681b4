// Lines out of a byte stream with a bound: a line longer than the bound is never held whole, it is
// reported as too long as soon as the bound is passed. The caller reads the pipe and feeds it here.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tindra::remote {

struct OverLongLine {
    bool operator==(const OverLongLine&) const = default;
};

class LineReader {
public:
    explicit LineReader(std::size_t maxLine) : maxLine_(maxLine) {}
    void feed(std::string_view bytes);
    // The next complete line without its '\n'; OverLongLine once the bound was passed (the reader
    // then stays at that: the stream is out of step); nothing while no line is complete.
    std::optional<std::variant<std::string, OverLongLine>> next();
    // Bytes fed after the last complete line (the stream ended in the middle of a line).
    bool partialLine() const { return !pending_.empty(); }
    // Whether next() has something without more bytes fed.
    bool hasLine() const { return overLong_ || !lines_.empty(); }

private:
    std::size_t maxLine_;
    std::string pending_;
    std::deque<std::string> lines_;
    bool overLong_ = false;
};

}  // namespace tindra::remote
