// The program's options: one reading of the command line that the entry points (to pick the
// front-end) and start-up (to pick what runs) share.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "update/RunRules.h"

namespace tindra {

// What this start does. The window program is the default; the others are asked for by option.
enum class RunMode { Window, Help, Version, History, Check, Unattended };

struct CommandLine {
    RunMode mode = RunMode::Window;
    // "/lfo": the one-line result log "outfile".
    bool resultLog = false;
    // "--json": the result as one JSON document; on standard output unless a file is named.
    bool json = false;
    std::optional<std::string> jsonFile;
    // The unattended run's rules for its questions: an older image, the same version, the restart.
    bool allowOlder = false;
    bool allowReinstall = false;
    bool restart = false;
    // "--ignore-power": the update runs whatever the battery holds.
    bool ignorePower = false;

    // --help, --version and --history print and end: no window, no drive layer.
    bool printsOnly() const { return mode == RunMode::Help || mode == RunMode::Version || mode == RunMode::History; }
    // The check and the unattended run show no window and ask nobody.
    bool unattendedFrontEnd() const { return mode == RunMode::Check || mode == RunMode::Unattended; }
    // What the update run is told of these.
    RunRules runRules() const {
        const RunKind kind = mode == RunMode::Check        ? RunKind::Check
                             : mode == RunMode::Unattended ? RunKind::Unattended
                                                           : RunKind::Window;
        return {kind, ignorePower, allowOlder, allowReinstall, restart};
    }
};

// Windows programs also take "/name"; "--name" is taken everywhere.
enum class OptionSpelling { DoubleDash, DoubleDashOrSlash };

#ifdef _WIN32
inline constexpr OptionSpelling NativeOptionSpelling = OptionSpelling::DoubleDashOrSlash;
#else
inline constexpr OptionSpelling NativeOptionSpelling = OptionSpelling::DoubleDash;
#endif

// Reads every argument after the program's path, in any case; unknown ones are ignored without a
// message. When several modes are asked for, --help wins, then --version, --history, --check, --yes.
CommandLine readCommandLine(const std::vector<std::string>& arguments,
                            OptionSpelling spelling = NativeOptionSpelling);

// The usage text of --help: every option on one line, then the exit statuses.
std::string usageText();

}  // namespace tindra
