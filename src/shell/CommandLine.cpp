/*
 * Turns the argument list into one CommandLine. An argument is either the whole-word result log
 * option, or an option whose name follows "--" (or "/" under the Windows spelling), or it is
 * ignored. The name part before the first '=' is lower-cased and handed with its value to
 * takeOption. takeOption sets flags and lets the mode with the lowest rank in ModeOptions win,
 * whatever the order of the arguments. usageText is the fixed text printed for --help.
 */
#include "shell/CommandLine.h"

#include <algorithm>
#include <array>

#include "text/AnsiText.h"

namespace tindra {

namespace {

// Compared against the whole lower-cased argument before any option parsing, so "/LFO" counts
// under either spelling. "--lfo" or "/lfo=x" fall through to takeOption, which knows no such name.
constexpr char LogOption[] = "/lfo";

struct ModeOption {
    const char* name;
    RunMode mode;
};

// In the order in which they win over each other.
constexpr std::array<ModeOption, 5> ModeOptions{{
    {"help", RunMode::Help},
    {"version", RunMode::Version},
    {"history", RunMode::History},
    {"check", RunMode::Check},
    {"yes", RunMode::Unattended},
}};

// A mode's index in ModeOptions; lower wins, with Help at 0 and Unattended at 4. RunMode::Window,
// the default, is not in the table and gets 5, so any mode option ranks before it.
int precedence(RunMode mode) {
    for (std::size_t rank = 0; rank < ModeOptions.size(); ++rank) {
        if (ModeOptions[rank].mode == mode) return static_cast<int>(rank);
    }
    return static_cast<int>(ModeOptions.size());
}

// The option's name without its "--" (or "/" where that is taken); nothing for any other argument.
std::optional<std::string> optionName(const std::string& argument, OptionSpelling spelling) {
    // The size above 2 keeps a bare "--" from naming an empty option, as size above 1 does for a
    // lone "/" below. The double dash is accepted under both spellings.
    if (argument.size() > 2 && argument.compare(0, 2, "--") == 0) return argument.substr(2);
    if (spelling == OptionSpelling::DoubleDashOrSlash && argument.size() > 1 && argument[0] == '/') {
        return argument.substr(1);
    }
    return std::nullopt;
}

void takeOption(CommandLine& options, const std::string& name, const std::optional<std::string>& value) {
    if (name == "json") {
        options.json = true;
        // "--json=" names no file: the document goes to standard output.
        if (value && !value->empty()) options.jsonFile = *value;
        return;
    }
    // Every other option takes no value: "--yes=1" or "--check=" is dropped whole, not read as
    // --yes.
    if (value) return;
    if (name == "allow-older") options.allowOlder = true;
    if (name == "allow-reinstall") options.allowReinstall = true;
    if (name == "restart") options.restart = true;
    if (name == "ignore-power") options.ignorePower = true;
    // Comparing ranks makes the result independent of argument order. "--yes --help" first sets
    // Unattended (4 < 5), then Help (0 < 4). "--help --yes" sets Help and keeps it, since 4 < 0
    // fails. Repeated options change nothing.
    for (const ModeOption& option : ModeOptions) {
        if (name == option.name && precedence(option.mode) < precedence(options.mode)) options.mode = option.mode;
    }
}

}  // namespace

CommandLine readCommandLine(const std::vector<std::string>& arguments, OptionSpelling spelling) {
    CommandLine options;
    // From index 0, the program's own path, as the result log option always was.
    for (const std::string& argument : arguments) {
        if (ansiLowerCase(argument) == LogOption) {
            options.resultLog = true;
            continue;
        }
        const auto option = optionName(argument, spelling);
        if (!option) continue;
        // Only the name is lower-cased: a file name keeps its case.
        const std::size_t equals = option->find('=');
        // find gives the first '=', so "--JSON=Out=1.json" yields the name "json" and the value
        // "Out=1.json". With no '=', substr takes the whole option as the name and the value stays
        // nullopt.
        const std::string name = ansiLowerCase(option->substr(0, equals));
        std::optional<std::string> value;
        if (equals != std::string::npos) value = option->substr(equals + 1);
        takeOption(options, name, value);
    }
    return options;
}

std::string usageText() {
    return "Usage: tindra [OPTION]...\n"
           "Updates the firmware of the drives this program was built for.\n"
           "\n"
           "  --check            report each drive and what an update would do; write nothing\n"
           "  --yes              update with nobody at the screen; questions answered by rule\n"
           "  --allow-older      with --yes: install an image older than the drive's firmware\n"
           "  --allow-reinstall  with --yes: install the version the drive already has\n"
           "  --restart          with --yes: restart the computer after a successful update\n"
           "  --ignore-power     update on a battery below 25 % all the same\n"
           "  --json[=FILE]      with --check or --yes: the result as JSON on stdout, or in FILE\n"
           "  --history          list the recorded updates of this computer\n"
           "  --version          show the program's version and the firmware it carries\n"
           "  --help             show this text\n"
           "  /lfo               write \"ErrorLevel:<status> <time>\" to the file outfile\n"
           "On Windows every option may also be written with a slash (/check).\n"
           "\n"
           "Exit status:\n"
           "  0  the program ran; no drive failed (refusals and skipped drives included)\n"
           "  1  a drive was not updated after an error, or --check/--yes found another copy running\n"
           "  5  committing a firmware image failed: that drive's firmware is in doubt\n";
}

}  // namespace tindra
