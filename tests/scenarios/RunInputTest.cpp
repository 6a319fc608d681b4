// The drive list against the emulated drives: a drive that did not answer the listing INQUIRY has
// no entry yet is updated at its own address, and picks, revision clicks and Update clicks made
// while the run waits (block writes, the commit on the long path, the reload wait) neither redirect
// a command nor start a second run.
#include "ScenarioFixture.h"

namespace tindra::scenarios {
namespace {

constexpr unsigned Block = 0x8000;

TEST_F(Scenario, UnlistedDriveAndInputDuringTheRun) {
    useFamily("A");
    addDrive(0).faults.push_back(commandFails({0x12}, 1));  // the listing INQUIRY only
    addDrive(1);
    addDrive(2);
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::No);
    // Registered before the fixture's click on Update, which comes next in the loop.
    int fired = 0;
    ui.inLoop([this, &fired](TForm1&) {
        // Pump passes come after every request and every second of a long command.
        for (int later : {3, 40, 70, 75, 150, 230}) {
            ui.atPump(ui.pumpPasses + later, [&fired](TForm1& inner) {
                ++fired;
                inner.cbDrvChange(0);
                for (int i = 0; i < 5; ++i) inner.eUpdateClick();
                inner.bbFlashClick();
                inner.cbDrvChange(1);
                EXPECT_FALSE(inner.FormClose());
            });
        }
    });

    EXPECT_EQ(run(), 0);
    EXPECT_EQ(ui.messages, (std::vector<MessageBoxRequest>{administratorQuestion(), restartQuestion()}));
    EXPECT_EQ(form().cbDrv.deviceIndex, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(form().cbDrv.items, (Strings{"NORLO   DVD-RW LHM-610  KA31", "NORLO   DVD-RW LHM-610  KA31"}));
    EXPECT_EQ(targetRuns(emulator->trace()), (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 2, 1, 0}))
        << "one run, the last queued drive first";
    for (std::uint8_t target = 0; target < 3; ++target) {
        EXPECT_EQ(commands(target), (scanCommands() + runPrologue() + blocks(0, 52, Block) +
                                     Strings{cdb::commit(0), cdb::testUnitReady(), cdb::inquiry()}))
            << "drive " << int{target};
        EXPECT_TRUE(flashHolds(target, set.image, {{0, 0x1A0000}})) << "drive " << int{target};
    }
    EXPECT_EQ(fired, 6) << "every pick fell inside the run";
}

}  // namespace
}  // namespace tindra::scenarios
