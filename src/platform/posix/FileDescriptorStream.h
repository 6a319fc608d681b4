// One end of a pipe as the protocol's ByteStream. The stream does not own the descriptor.
#pragma once

#include "remote/Channel.h"

namespace tindra::posix {

class FileDescriptorStream : public remote::ByteStream {
public:
    explicit FileDescriptorStream(int fd) : fd_(fd) {}
    std::optional<std::size_t> read(char* buffer, std::size_t size) override;
    // A closed reader shows as false, never as SIGPIPE: the write uses send semantics where it can.
    bool write(std::string_view bytes) override;

private:
    int fd_;
};

}  // namespace tindra::posix
