/*
 * Wraps an open C stream behind the TextFile interface. open hands back nullptr when fopen fails,
 * and every method does nothing on a stream already closed, so the destructor's close is harmless
 * after an explicit one.
 */
#include "platform/win32/StdioTextFile.h"

#include <io.h>

namespace tindra::win32 {

std::unique_ptr<TextFile> StdioTextFile::open(const std::string& path, const std::string& mode) {
    std::FILE* stream = std::fopen(path.c_str(), mode.c_str());
    if (stream == nullptr) return nullptr;
    return std::unique_ptr<TextFile>(new StdioTextFile(stream));
}

StdioTextFile::~StdioTextFile() { close(); }

void StdioTextFile::write(const std::string& text) {
    if (stream_ != nullptr) std::fputs(text.c_str(), stream_);
}

void StdioTextFile::flush() {
    if (stream_ != nullptr) std::fflush(stream_);
}

void StdioTextFile::sync() {
    if (stream_ == nullptr) return;
    // The library's buffer must reach the system before the commit, or buffered text would miss
    // the disk.
    std::fflush(stream_);
    // _commit is FlushFileBuffers on the stream's handle.
    _commit(_fileno(stream_));
}

std::string StdioTextFile::read(std::size_t limit) {
    // With limit 100 and 40 bytes read, the text shrinks to 40 characters; a closed stream gives
    // an empty text.
    std::string text(limit, '\0');
    const std::size_t got = stream_ != nullptr ? std::fread(text.data(), 1, limit, stream_) : 0;
    text.resize(got);
    return text;
}

void StdioTextFile::close() {
    if (stream_ == nullptr) return;
    std::fclose(stream_);
    stream_ = nullptr;
}

}  // namespace tindra::win32
