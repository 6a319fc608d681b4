// A text file on a C stream, opened with the standard library's mode texts.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/System.h"

namespace tindra::win32 {

class StdioTextFile final : public TextFile {
public:
    // nullptr when fopen fails.
    static std::unique_ptr<TextFile> open(const std::string& path, const std::string& mode);
    ~StdioTextFile() override;
    StdioTextFile(const StdioTextFile&) = delete;
    StdioTextFile& operator=(const StdioTextFile&) = delete;

    void write(const std::string& text) override;
    void flush() override;
    void sync() override;
    void close() override;
    std::string read(std::size_t limit) override;

private:
    explicit StdioTextFile(std::FILE* stream) : stream_(stream) {}
    std::FILE* stream_;
};

}  // namespace tindra::win32
