/*
 * Turns a C stream mode text into flags, opens a stream through an opener that applies the
 * platform's checks, and wraps it in a TextFile. Every method of the wrapper tests the stream
 * first, so once close has run, writes, flushes, syncs and reads do nothing.
 */
#include "platform/StdioTextFile.h"

namespace tindra {

// For example "rb+" gives reads, writes and valid, while "rx" stops at the 'x' with reads set but
// valid still false.
StreamMode parseStreamMode(const std::string& mode) {
    StreamMode parsed;
    if (mode.empty()) return parsed;
    switch (mode[0]) {
        case 'r': parsed.reads = true; break;
        case 'w': parsed.writes = parsed.creates = parsed.truncates = true; break;
        case 'a': parsed.writes = parsed.creates = parsed.appends = true; break;
        default: return parsed;
    }
    for (std::size_t i = 1; i < mode.size(); ++i) {
        if (mode[i] == '+') {
            parsed.reads = parsed.writes = true;
        } else if (mode[i] != 'b') {
            return parsed;
        }
    }
    parsed.valid = true;
    return parsed;
}

std::unique_ptr<TextFile> StdioTextFile::open(const std::string& path, const std::string& mode, FileReaders readers,
                                              std::string& refusal) {
    return openWith(mode, refusal, [&](const StreamMode& wanted, std::string& why) {
        return openCheckedStream(path, mode, wanted, readers, why);
    });
}

std::unique_ptr<TextFile> StdioTextFile::openWith(const std::string& mode, std::string& refusal, const Opener& opener) {
    refusal.clear();
    const StreamMode wanted = parseStreamMode(mode);
    // An unreadable mode never reaches the opener and leaves refusal empty.
    if (!wanted.valid) return nullptr;
    std::FILE* stream = opener(wanted, refusal);
    // A file only read is never written: why it was not opened is nobody's concern.
    if (!wanted.writes) refusal.clear();
    if (stream == nullptr) return nullptr;
    return std::unique_ptr<TextFile>(new StdioTextFile(stream));
}

StdioTextFile::~StdioTextFile() { close(); }

void StdioTextFile::write(const std::string& text) {
    if (stream_ != nullptr) std::fwrite(text.data(), 1, text.size(), stream_);
}

void StdioTextFile::flush() {
    if (stream_ != nullptr) std::fflush(stream_);
}

void StdioTextFile::sync() {
    if (stream_ == nullptr) return;
    std::fflush(stream_);
    syncStreamToDisk(stream_);
}

// Clearing stream_ makes a second close, including the destructor's, do nothing.
void StdioTextFile::close() {
    if (stream_ == nullptr) return;
    std::fclose(stream_);
    stream_ = nullptr;
}

std::string StdioTextFile::read(std::size_t limit) {
    // The buffer starts at limit bytes and shrinks to what fread returned, so a closed stream or
    // the file's end gives fewer bytes or none.
    std::string text(limit, '\0');
    const std::size_t got = stream_ != nullptr ? std::fread(text.data(), 1, limit, stream_) : 0;
    text.resize(got);
    return text;
}

}  // namespace tindra
