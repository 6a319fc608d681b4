// Whose files the program trusts besides root's, decided on what /proc says of the processes that
// started it: SUDO_UID counts only when the kernel confirms it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "platform/posix/StartingUser.h"

namespace tindra::posix {
namespace {

// AncestorFacts are isSystemSudo and then a uid. Sudo1000 and SudoMonitor1000 hold the same facts;
// only their place in a chain differs.
const AncestorFacts Sudo1000{true, 1000};
const AncestorFacts SudoMonitor1000{true, 1000};
const AncestorFacts SudoOfRoot{true, 0};
const AncestorFacts Shell1000{false, 1000};
const AncestorFacts RootShell{false, 0};
const AncestorFacts Sudo1001{true, 1001};

// StartFacts gives the process's uid, the SUDO_UID text (or none) and the ancestors read from the
// parent upward. user and unconfirmed are what startingUser must return.
struct StartCase {
    const char* name;
    StartFacts facts;
    uid_t user;
    bool unconfirmed;
};

class StartingUserCases : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartingUserCases, AreDecidedOnTheKernelsFacts) {
    const StartCase& c = GetParam();
    const StartingUser user = startingUser(c.facts);
    EXPECT_EQ(user.uid, c.user);
    EXPECT_EQ(user.unconfirmed, c.unconfirmed);
}

// Below root, SUDO_UID is ignored. For root, SUDO_UID counts only if the leading run of sudo
// ancestors ends in one whose uid matches it. Example: {SudoOfRoot, Sudo1000, Shell1000} with
// "1000" gives 1000. {RootShell, Sudo1000, ...} gives no run and so 0, unconfirmed. Four sudos in
// a row also end unconfirmed. Text that does not parse as a uid ("10x", "", "-1", too large) falls
// back to 0, unconfirmed.
INSTANTIATE_TEST_SUITE_P(
    Table, StartingUserCases,
    ::testing::Values(
        StartCase{"AUserIsThemselves", {1000, std::nullopt, {}}, 1000, false},
        StartCase{"SudoUidCountsOnlyForRoot", {1000, "1001", {Sudo1001, Shell1000}}, 1000, false},
        StartCase{"RootWithoutSudoUidIsRoot", {0, std::nullopt, {}}, 0, false},
        StartCase{"SudoStartedByTheUser", {0, "1000", {Sudo1000, Shell1000}}, 1000, false},
        StartCase{"SudoWithItsMonitorBetween", {0, "1000", {SudoMonitor1000, Sudo1000, Shell1000}}, 1000, false},
        StartCase{"SetByHandInRootsShell", {0, "1000", {RootShell}}, 0, true},
        StartCase{"ParentNotReadable", {0, "1000", {}}, 0, true},
        StartCase{"SudoOfAnotherUser", {0, "1000", {Sudo1001, Shell1000}}, 0, true},
        StartCase{"SudoStartedByRootClaimingAUser", {0, "1000", {SudoOfRoot, RootShell}}, 0, true},
        StartCase{"SudoInsideSudoNamesTheOutermostCaller", {0, "1000", {SudoOfRoot, Sudo1000, Shell1000}}, 1000, false},
        StartCase{"ChainLongerThanWasRead", {0, "1000", {Sudo1000, Sudo1000, Sudo1000, Sudo1000}}, 0, true},
        StartCase{"ASudoBelowAShellDoesNotCount", {0, "1000", {RootShell, Sudo1000, Shell1000}}, 0, true},
        StartCase{"RootThroughSudo", {0, "0", {SudoOfRoot, RootShell}}, 0, false},
        StartCase{"Unreadable", {0, "10x", {Sudo1000, Shell1000}}, 0, true},
        StartCase{"Empty", {0, "", {Sudo1000, Shell1000}}, 0, true},
        StartCase{"Negative", {0, "-1", {Sudo1000, Shell1000}}, 0, true},
        StartCase{"TooLarge", {0, "99999999999999999999", {Sudo1000, Shell1000}}, 0, true}),
    [](const ::testing::TestParamInfo<StartCase>& param) { return std::string(param.param.name); });

// The reader on this process: a test is started by no sudo, so a SUDO_UID it sets is not believed.
TEST(StartFactsReader, FindsNoSudoAboveATestAndReadsTheParentAsTheKernelHasIt) {
    // Below root SUDO_UID is not read at all, so there would be nothing to check.
    if (::getuid() != 0) GTEST_SKIP() << "SUDO_UID is read only for root";
    if (std::getenv("SUDO_UID") != nullptr) GTEST_SKIP() << "started through sudo";
    ::setenv("SUDO_UID", "1000", 1);
    // Reads the environment set just above and the parent chain as /proc has it.
    const StartFacts facts = readStartFacts();
    ::unsetenv("SUDO_UID");
    ASSERT_EQ(facts.sudoUid, "1000");
    ASSERT_FALSE(facts.ancestors.empty()) << "the parent is readable";
    // The test runner's parent is not sudo, so the chain holds just that one process.
    EXPECT_FALSE(facts.ancestors.front().isSystemSudo);
    EXPECT_EQ(facts.ancestors.size(), 1u) << "reading stops at the first process that is not sudo";
    // A SUDO_UID with no sudo above it leaves root as the user, marked unconfirmed.
    const StartingUser user = startingUser(facts);
    EXPECT_EQ(user.uid, 0u);
    EXPECT_TRUE(user.unconfirmed);
}

}  // namespace
}  // namespace tindra::posix
