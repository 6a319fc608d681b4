// Where the loadable segments of an ELF file of this process's kind end: the tests that cut a
// shared object short cut it inside what the loader maps, not in debug data behind it.
#pragma once

#include <elf.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace tindra::testsupport {

// The end of the file range of the last PT_LOAD segment; 0 when `file` is no such ELF file.
inline std::size_t elfLoadEnd(const std::string& file) {
    ElfW(Ehdr) header{};
    if (file.size() < sizeof header) return 0;
    std::memcpy(&header, file.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_phentsize < sizeof(ElfW(Phdr))) return 0;
    std::size_t end = 0;
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        const std::size_t at = header.e_phoff + i * header.e_phentsize;
        if (at + sizeof(ElfW(Phdr)) > file.size()) return 0;
        ElfW(Phdr) segment{};
        std::memcpy(&segment, file.data() + at, sizeof segment);
        if (segment.p_type == PT_LOAD && segment.p_offset + segment.p_filesz > end) {
            end = segment.p_offset + segment.p_filesz;
        }
    }
    return end;
}

}  // namespace tindra::testsupport
