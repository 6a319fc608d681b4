// Which bytes of the flash a drive has been sent since its last activation, as merged ranges, so
// that a commit can tell a complete image from a cut-short upload.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>

namespace tindra::sim {

class WrittenRanges {
public:
    void add(std::uint64_t start, std::uint64_t length) {
        if (length == 0) return;
        std::uint64_t end = start + length;
        auto next = ranges_.upper_bound(start);
        if (next != ranges_.begin()) {
            const auto before = std::prev(next);
            if (before->second >= start) {
                start = before->first;
                end = std::max(end, before->second);
                next = ranges_.erase(before);
            }
        }
        while (next != ranges_.end() && next->first <= end) {
            end = std::max(end, next->second);
            next = ranges_.erase(next);
        }
        ranges_.emplace(start, end);
    }

    bool covers(std::uint64_t start, std::uint64_t length) const {
        const auto next = ranges_.upper_bound(start);
        if (next == ranges_.begin()) return false;
        return std::prev(next)->second >= start + length;
    }

    bool empty() const { return ranges_.empty(); }
    void clear() { ranges_.clear(); }

private:
    std::map<std::uint64_t, std::uint64_t> ranges_;  // start to end (exclusive); apart, never touching
};

}  // namespace tindra::sim
