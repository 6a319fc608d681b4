/*
 * Stands in for the SG_IO device layer in tests. Nodes and block devices are registered by path,
 * and opens hand out descriptors that index those registrations. Every SG_IO request is logged
 * before the node's handler answers it. One mutex guards all lists and flags, so tests may read
 * seen(), closedNodes() and exclusivelyOpen() while a layer thread is inside sendSgIo. A hold
 * armed by holdNextRequest() blocks the next request after it is logged, until release() is
 * called.
 */
#include "FakeSgDevices.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tindra::sg::testing {

void FakeSgDevices::addNode(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    // Duplicates are kept, and openDevice uses the first entry with a matching path, so a later
    // addNode or refuseOpen for the same path has no effect.
    nodes_.push_back({path, std::move(handler), 0});
}

void FakeSgDevices::refuseOpen(const std::string& path, int error) {
    std::lock_guard lock(mutex_);
    // An empty handler with a nonzero error: openDevice fails with that error, so the handler
    // could never run.
    nodes_.push_back({path, {}, error});
}

void FakeSgDevices::holdNextRequest() {
    std::lock_guard lock(mutex_);
    holdNext_ = true;
}

void FakeSgDevices::release() {
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
        // Clearing holdNext_ too cancels a hold that was armed but not yet taken, so calling
        // release() before the request arrives leaves that request unblocked.
        holdNext_ = false;
    }
    // Notifies after unlocking, so the woken sender does not wake only to block on the mutex
    // again.
    released_.notify_all();
}

std::vector<SeenRequest> FakeSgDevices::seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

std::vector<std::string> FakeSgDevices::closedNodes() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

// Descriptors are indices into nodes_ plus 100, so a wrong one is obvious.
int FakeSgDevices::openDevice(const std::string& path, int& error) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        if (nodes_[i].path != path) continue;
        error = nodes_[i].openError;
        // Example: the second registered node gets descriptor 101. Node descriptors must stay
        // below 1000 so that closeDevice can tell them from block devices.
        return error ? -1 : static_cast<int>(i) + 100;
    }
    error = ENOENT;
    return -1;
}

int FakeSgDevices::sendSgIo(int descriptor, sg_io_hdr_t& request) {
    Handler handler;
    {
        std::unique_lock lock(mutex_);
        // at() throws on a descriptor below 100 or past the end of the list.
        const Node& node = nodes_.at(static_cast<std::size_t>(descriptor - 100));
        SeenRequest seen{node.path, {}, request.dxfer_direction, request.dxfer_len, request.timeout, {}};
        seen.cdb.assign(request.cmdp, request.cmdp + request.cmd_len);
        if (request.dxfer_direction == SG_DXFER_TO_DEV) {
            const auto* data = static_cast<const std::uint8_t*>(request.dxferp);
            // Outgoing data is copied only for writes, so reads and no-data requests leave dataOut
            // empty.
            seen.dataOut.assign(data, data + request.dxfer_len);
        }
        // The request is logged before any hold, so a test polling seen() knows the request is
        // already inside and held.
        seen_.push_back(std::move(seen));
        // The handler is copied out so it runs after the lock is dropped and does not block other
        // calls while it works.
        handler = node.handler;
        if (holdNext_) {
            holdNext_ = false;
            holding_ = true;
            // The wait gives up the mutex while blocked, so release() and the readers can still
            // lock it.
            released_.wait(lock, [this] { return !holding_; });
        }
    }
    // With no handler the call answers 0 and leaves the header untouched, which is the plain good
    // end.
    return handler ? handler(request) : 0;
}

void FakeSgDevices::addBlockDevice(const std::string& path, int error) {
    std::lock_guard lock(mutex_);
    blockDevices_.emplace_back(path, error);
}

std::vector<std::string> FakeSgDevices::exclusivelyOpen() const {
    std::lock_guard lock(mutex_);
    return exclusive_;
}

// Block devices get descriptors from 1000 on.
int FakeSgDevices::openExclusive(const std::string& path, int& error) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < blockDevices_.size(); ++i) {
        if (blockDevices_[i].first != path) continue;
        error = blockDevices_[i].second;
        // A second exclusive open of a path already held fails with EBUSY until closeDevice frees
        // it. A configured error takes precedence over this.
        if (error == 0 && std::find(exclusive_.begin(), exclusive_.end(), path) != exclusive_.end()) error = EBUSY;
        if (error != 0) return -1;
        exclusive_.push_back(path);
        return static_cast<int>(i) + 1000;
    }
    error = ENOENT;
    return -1;
}

void FakeSgDevices::closeDevice(int descriptor) {
    std::lock_guard lock(mutex_);
    if (descriptor >= 1000) {
        const std::string& path = blockDevices_.at(static_cast<std::size_t>(descriptor - 1000)).first;
        // std::erase drops every entry equal to path.
        std::erase(exclusive_, path);
        return;
    }
    // Each close is appended, so closing a node twice lists it twice.
    closed_.push_back(nodes_.at(static_cast<std::size_t>(descriptor - 100)).path);
}

FakeSgDevices::Handler answerData(std::vector<std::uint8_t> data) {
    return [data](sg_io_hdr_t& request) {
        const std::size_t length = std::min<std::size_t>(data.size(), request.dxfer_len);
        std::memcpy(request.dxferp, data.data(), length);
        // Example: 20 bytes of data for a 36-byte buffer copies 20 bytes and sets resid to 16.
        request.resid = static_cast<int>(request.dxfer_len - length);
        return 0;
    };
}

FakeSgDevices::Handler answerCheckCondition(std::vector<std::uint8_t> sense) {
    return [sense](sg_io_hdr_t& request) {
        // Sense longer than the caller's mx_sb_len is cut to that length, and sb_len_wr reports
        // how many bytes were written.
        const std::size_t length = std::min<std::size_t>(sense.size(), request.mx_sb_len);
        std::memcpy(request.sbp, sense.data(), length);
        request.sb_len_wr = static_cast<unsigned char>(length);
        request.status = 0x02;
        request.masked_status = 0x01;
        request.driver_status = 0x08;  // DRIVER_SENSE
        return 0;
    };
}

}  // namespace tindra::sg::testing
