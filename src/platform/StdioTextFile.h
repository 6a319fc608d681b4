// A text file on a C stream, the one TextFile of both systems. Opening it carries the rules for
// every file the program touches: no symbolic link is followed, only a regular file with no other
// name is opened, an existing file is written only when root, the administrators or the user who
// started the program own it, and a new file gets 0644 or 0600, never more than the umask allows.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/System.h"

namespace tindra {

// What a C stream mode text asks for.
struct StreamMode {
    bool valid = false;
    bool reads = false;
    bool writes = false;
    bool creates = false;    // "w" and "a": a missing file is created
    bool truncates = false;  // "w": an existing file is emptied
    bool appends = false;    // "a": every write goes to the end
};

class StdioTextFile final : public TextFile {
public:
    // Opens `path` with a C stream mode text ("r", "w", "w+", "a", "a+"). nullptr when the open
    // fails; `refusal` then says why when a file meant for writing was there but refused.
    static std::unique_ptr<TextFile> open(const std::string& path, const std::string& mode, FileReaders readers,
                                          std::string& refusal);
    // As open, with `opener` in the place of openCheckedStream (a file in a folder held open).
    using Opener = std::function<std::FILE*(const StreamMode& wanted, std::string& refusal)>;
    static std::unique_ptr<TextFile> openWith(const std::string& mode, std::string& refusal, const Opener& opener);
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

// Reads "r", "w", "a" with an optional '+' and 'b' in any order after the first letter.
StreamMode parseStreamMode(const std::string& mode);

// The platform's part: opens `path` under the rules above and hands back a stream; nullptr with
// `refusal` set when the file was refused, with `refusal` empty when the open simply failed.
std::FILE* openCheckedStream(const std::string& path, const std::string& mode, const StreamMode& wanted,
                             FileReaders readers, std::string& refusal);

// The platform's part of sync: the stream's file put on the disk.
void syncStreamToDisk(std::FILE* stream);

}  // namespace tindra
