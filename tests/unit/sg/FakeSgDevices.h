// SG_IO nodes in memory: each answers requests with a handler of the test, can refuse to open,
// and can hold a request until the test lets it end.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "SgDevices.h"

namespace tindra::sg::testing {

// What the node saw of one request.
struct SeenRequest {
    std::string node;
    std::vector<std::uint8_t> cdb;
    int direction = 0;
    unsigned length = 0;
    unsigned timeoutMs = 0;
    std::vector<std::uint8_t> dataOut;
};

class FakeSgDevices final : public SgDevices {
public:
    using Handler = std::function<int(sg_io_hdr_t&)>;  // answers 0 or an errno value

    // A node at `path` that answers with `handler`; by default every command ends GOOD.
    void addNode(const std::string& path, Handler handler = {});
    void refuseOpen(const std::string& path, int error);
    // The next request waits in sendSgIo until release().
    void holdNextRequest();
    void release();

    // A block device that opens for exclusive use, or refuses with `error` (EBUSY: someone has it).
    void addBlockDevice(const std::string& path, int error = 0);
    // The block devices open for exclusive use now.
    std::vector<std::string> exclusivelyOpen() const;

    std::vector<SeenRequest> seen() const;
    std::vector<std::string> closedNodes() const;

    int openDevice(const std::string& path, int& error) override;
    int sendSgIo(int descriptor, sg_io_hdr_t& request) override;
    void closeDevice(int descriptor) override;
    int openExclusive(const std::string& path, int& error) override;

private:
    struct Node {
        std::string path;
        Handler handler;
        int openError = 0;
    };
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::vector<Node> nodes_;
    std::vector<SeenRequest> seen_;
    std::vector<std::string> closed_;
    std::vector<std::pair<std::string, int>> blockDevices_;  // path, open error
    std::vector<std::string> exclusive_;
    bool holdNext_ = false;
    bool holding_ = false;
};

// Handlers for common answers.
FakeSgDevices::Handler answerData(std::vector<std::uint8_t> data);
FakeSgDevices::Handler answerCheckCondition(std::vector<std::uint8_t> sense);

}  // namespace tindra::sg::testing
