// The real Linux program on machines of emulated drives: `--check --json` in one folder and, on the
// same drives afresh, `--yes --json` in another. For every drive the check's action is the one the
// run took, the run writes nothing to a drive the check refuses or that a rule declines, and the
// exit status of --yes is 1 when a drive the check would have updated was not updated.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>

#include "ProgramRun.h"

namespace tindra::e2e {
namespace {

const std::string Program = TINDRA_PROGRAM;
const std::filesystem::path EmulatedLayer = TINDRA_EMULATED_LAYER;
const std::map<std::string, std::string> CLocale{{"LC_ALL", "C"}};

// A VKM-310 drive at 0:T keyed 12 34 56 at KV22 that comes up on KV23 after a good commit, with
// `extra` lines for its state and faults.
std::string drive(int target, const std::string& extra = "") {
    return "[drive 0:" + std::to_string(target) +
           "]\nproduct = DVD-RW VKM-310\nrevision = KV22\nnew_revision = KV23\nkey = 12 34 56\n" + extra;
}

struct DriveSeen {
    std::string action, reason, outcome;
};

// address -> what the document says of that drive.
std::map<std::string, DriveSeen> drivesIn(const std::string& document) {
    static const std::regex entry(
        "\"address\":\"([0-9]+:[0-9]+)\"[^{}]*?\"action\":\"([a-z-]+)\",\"reason\":(null|\"[^\"]*\"),"
        "\"outcome\":(null|\"[a-z-]+\")");
    std::map<std::string, DriveSeen> drives;
    for (auto it = std::sregex_iterator(document.begin(), document.end(), entry); it != std::sregex_iterator(); ++it) {
        drives[(*it)[1]] = {(*it)[2], (*it)[3], (*it)[4]};
    }
    return drives;
}

struct Started {
    RunResult run;
    std::map<std::string, DriveSeen> drives;
    std::string state;  // the layer's state file: what changed on the drives
};

Started start(const std::string& name, const std::string& drives, const std::vector<std::string>& arguments) {
    const auto folder = freshFolder("plan-" + name);
    std::filesystem::copy_file(EmulatedLayer, folder / "libwnaspi32.so");
    std::ofstream(folder / "tindra-sim.ini") << "[layer]\ntime_scale = 100\nstate = state.ini\n" << drives;
    Started started;
    started.run = runProgram(Program, folder, arguments, "", CLocale, 120);
    started.drives = drivesIn(started.run.output);
    started.state = std::filesystem::exists(folder / "state.ini") ? readFile(folder / "state.ini") : "";
    return started;
}

// What --yes must have done with a drive of this action.
bool consistent(const DriveSeen& checked, const DriveSeen& done) {
    if (checked.action != done.action || checked.reason != done.reason) return false;
    if (checked.action == "update" || checked.action == "flash-without-checks") {
        return done.outcome == "\"updated\"" || done.outcome == "\"refused\"" || done.outcome == "\"not-attempted\"";
    }
    if (checked.action == "ask-same-version" || checked.action == "ask-older") return done.outcome == "\"skipped\"";
    return done.outcome != "\"updated\"";
}

// The state file names a drive that got no block, no commit and no page write: its page bytes 5 and
// 6 are still 00 (the build's profile writes F1 there).
bool untouched(const std::string& state, const std::string& address) {
    const auto from = state.find("[drive " + address + "]");
    if (from == std::string::npos) return true;
    const std::string section = state.substr(from, state.find("\n\n", from) - from);
    return section.find("blocks_written = 0\n") != std::string::npos && section.find("commits = 0\n") != std::string::npos &&
           section.find("page7 = 07000000000000") != std::string::npos;
}

struct PlanCase {
    const char* name;
    std::string drives;
    std::map<std::string, std::string> actions;  // by address
    int yesStatus;
    std::vector<std::string> untouched;          // drives the state file must not name
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class CheckAgainstYes : public ::testing::TestWithParam<PlanCase> {};

TEST_P(CheckAgainstYes, TheRunTakesTheCheckedActionAndEndsWithItsStatus) {
    const PlanCase& c = GetParam();
    const Started check = start(std::string(c.name) + "-check", c.drives, {"--check", "--json"});
    const Started yes = start(std::string(c.name) + "-yes", c.drives, {"--yes", "--json"});

    EXPECT_EQ(check.run.exitStatus, 0) << check.run.errors;
    EXPECT_EQ(check.state, "") << "the check changed a drive";
    ASSERT_EQ(check.drives.size(), c.actions.size()) << check.run.output;
    for (const auto& [address, action] : c.actions) {
        EXPECT_EQ(check.drives.at(address).action, action) << address << "\n" << check.run.output;
        ASSERT_TRUE(yes.drives.count(address)) << yes.run.output;
        EXPECT_TRUE(consistent(check.drives.at(address), yes.drives.at(address)))
            << address << ": check " << check.drives.at(address).action << ", --yes " << yes.drives.at(address).action
            << " -> " << yes.drives.at(address).outcome << "\n" << yes.run.output;
    }
    EXPECT_EQ(yes.run.exitStatus, c.yesStatus) << yes.run.errors << yes.run.output;
    for (const auto& address : c.untouched) {
        EXPECT_TRUE(untouched(yes.state, address)) << "written to " << address << "\n" << yes.state;
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, CheckAgainstYes,
    ::testing::Values(
        PlanCase{"ForeignPageLetter", drive(1) + drive(2, "page7 = Q\n"), {{"0:1", "update"}, {"0:2", "refuse"}}, 0,
                 {"0:2"}},
        // The campaign's machine: 0:2 is of another line and never answers INQUIRY.
        PlanCase{"AnotherLineWithoutInquiry",
                 drive(1, "") + drive(2, "revision = XV22\nfault = fail_command cdb=12 sense=05/24/00 times=all\n"),
                 {{"0:1", "update"}, {"0:2", "refuse"}}, 0, {"0:2"}},
        PlanCase{"SameVersion", drive(1) + drive(2, "revision = KV23\n"),
                 {{"0:1", "update"}, {"0:2", "ask-same-version"}}, 0, {"0:2"}},
        PlanCase{"BootStateNamingAnotherModel",
                 drive(1) + "[drive 0:2]\nproduct = DVD-RW LHM-610\nfirmware_state = boot\nkey = 12 34 56\n",
                 {{"0:1", "update"}, {"0:2", "refuse"}}, 0, {"0:2"}},
        // A package without a section for 0:2 ends the scan: nothing is updated, exit 1.
        PlanCase{"NoSection", drive(1) + drive(2, "key = 01 02 03\n"), {{"0:1", "refuse"}, {"0:2", "refuse"}}, 1,
                 {"0:1", "0:2"}},
        // 0:2 stops answering INQUIRY after the scan: planned, refused by the run, exit 1.
        PlanCase{"RefusedOnlyByTheRun", drive(1) + drive(2, "fault = fail_command cdb=12 at=3 times=all\n"),
                 {{"0:1", "update"}, {"0:2", "update"}}, 1, {"0:2"}}),
    [](const ::testing::TestParamInfo<PlanCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tindra::e2e
