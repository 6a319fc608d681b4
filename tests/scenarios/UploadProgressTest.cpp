// The bar during an update: it counts the blocks of each upload pass as they go out, then the
// commit's seconds; a run stopped in the middle of an upload leaves it at the blocks sent.
#include <regex>

#include "ScenarioFixture.h"

namespace tindra::scenarios {
namespace {

struct BarState {
    int max = 0;
    int position = 0;
};

// The bar's range and position after each change of them (a change of its enabled state alone, as
// at the end of each block that goes the long way after family C's first commit, is none).
std::vector<BarState> barStates(const fakes::ScriptedUi& ui) {
    static const std::regex line("ProgressBar1 enabled=[01] range=0\\.\\.(-?\\d+) position=(-?\\d+)");
    std::vector<BarState> states;
    for (const auto& entry : ui.logLines("ProgressBar1")) {
        std::smatch match;
        if (!std::regex_match(entry, match, line)) continue;
        const BarState state{std::stoi(match[1]), std::stoi(match[2])};
        if (states.empty() || states.back().max != state.max || states.back().position != state.position) {
            states.push_back(state);
        }
    }
    return states;
}

struct ProgressCase {
    const char* name;
    const char* family;
    int commitFlags;                    // -1: the set's own
    std::vector<int> passes;            // blocks of each upload pass, in order; each ends in a commit
};

class UploadProgress : public Scenario, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(UploadProgress, TheBarCountsEachPassBlockByBlockThenTheCommitsSeconds) {
    const ProgressCase& c = GetParam();
    useFamily(c.family);
    if (c.commitFlags >= 0) set.profile.commitFlags = static_cast<std::uint8_t>(c.commitFlags);
    addDrive(0);
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::No);
    ASSERT_EQ(run(), 0);
    const int seconds = static_cast<int>(program.package.timeoutSeconds);
    ASSERT_GT(seconds, 0);

    const auto states = barStates(ui);
    std::size_t from = 0;
    for (const int blocks : c.passes) {
        // The first block shown: position 1 of this pass's range.
        std::size_t at = from;
        while (at < states.size() && !(states[at].max == blocks && states[at].position == 1)) ++at;
        ASSERT_LT(at, states.size()) << "no pass of " << blocks << " blocks";
        for (int sent = 1; sent <= blocks; ++sent, ++at) {
            ASSERT_LT(at, states.size());
            EXPECT_EQ(states[at].max, blocks);
            EXPECT_EQ(states[at].position, sent) << "block by block, in order";
        }
        // Then the commit: its range is the time-out in seconds, counted from 0.
        ASSERT_LT(at + 1, states.size());
        EXPECT_EQ(states[at].max, seconds);
        EXPECT_EQ(states[at + 1].max, seconds);
        EXPECT_EQ(states[at + 1].position, 0);
        from = at + 2;
    }
    EXPECT_EQ(form().ProgressBar1.position, form().ProgressBar1.max) << "full once the drive is verified";
}

INSTANTIATE_TEST_SUITE_P(Families, UploadProgress,
                         ::testing::Values(ProgressCase{"VendorBlocks", "A", -1, {52}},
                                           ProgressCase{"Package", "B-package", -1, {52}},
                                           ProgressCase{"TwoRegions", "C", -1, {14, 48}},
                                           ProgressCase{"WriteBuffer", "writebuffer", 0, {52}},
                                           ProgressCase{"WriteBufferFirstBlockFirst", "writebuffer", 3, {1, 52}}),
                         CaseName());

TEST_F(Scenario, AnUploadStoppedAtABlockLeavesTheBarAtTheBlocksSent) {
    useFamily("A");
    addDrive(0).faults.push_back(commandFails({0xF3, 0x0F, 0x82}, 20));
    ui.answer(MessageAnswer::Yes);
    run();
    EXPECT_EQ(messageTexts().back(), MessageError911);
    EXPECT_EQ(form().ProgressBar1.max, 52);
    EXPECT_EQ(form().ProgressBar1.position, 19);
}

}  // namespace
}  // namespace tindra::scenarios
