// The long path in virtual time: worker, one-second waits with the bar and the waiting text,
// "Reload", and the time-out judged afterwards.
#include <gtest/gtest.h>

#include "DriveFixture.h"
#include "drive/Command.h"
#include "shell/FormDesign.h"
#include "text/Messages.h"

namespace tindra::drivetest {
namespace {

// The layer is loaded with drives 0:5 and 1:3, and a window is attached. The package time-out is
// 60 s, and the bar range 0..60 matches it. The ui log is cleared so that each test sees only what
// its command writes.
class LongCommandRunner : public DriveFixture {
protected:
    void SetUp() override {
        withLoadedLayer();
        withWindow();
        program.package.timeoutSeconds = 60;
        program.Form1->setProgressRange(0, 60);
        ui.log.clear();
    }

    // Queues one scripted answer with this status and duration, carrying no data and no sense. It
    // then sends the commit with 0x01, the command that moves the drive onto the long path, and
    // returns that command's result.
    bool commitTaking(std::uint64_t durationMs, std::uint8_t status = aspi::SS_COMP) {
        layer.answers.push_back({status, durationMs, {}, std::nullopt});
        return commitFirmware(program, 0x01);
    }

    // Each bar step logs one line with the bar enabled, so counting those lines counts the steps.
    int barSteps() const { return static_cast<int>(ui.logLines("ProgressBar1 enabled=1").size()); }
    std::vector<std::string> statusTexts() const { return ui.logLines("StatusBar1 "); }
    // True only when the time-out box is the single message shown. Any other box makes it false.
    bool timeOutShown() const {
        const MessageBoxRequest box{MessageTimeOut, std::string(TimeOutCaption), MessageIcon::None, MessageButtons::Ok};
        return ui.messages == std::vector<MessageBoxRequest>{box};
    }
};

// A worker that finishes within the first second lets no wait run out. There is no bar step and no
// pump, and the text goes straight from "Update..." to "Reload". The result still follows the
// drive's status.
TEST_F(LongCommandRunner, RequestDoneWithinTheFirstSecond) {
    for (const std::uint8_t status : {aspi::SS_COMP, aspi::SS_ERR}) {
        SCOPED_TRACE(int{status});
        ui.log.clear();
        EXPECT_EQ(commitTaking(800, status), status == aspi::SS_COMP);
        EXPECT_EQ(barSteps(), 0);
        EXPECT_EQ(statusTexts(), (std::vector<std::string>{"StatusBar1 text=Update...", "StatusBar1 text=Reload"}));
        EXPECT_FALSE(program.Form1->ProgressBar1.enabled);
        EXPECT_EQ(ui.pumpPasses, 0);
        EXPECT_TRUE(ui.messages.empty());
    }
}

// Thirty seconds gives 29 expired waits, each stepping the bar and pumping once. That makes 31
// texts: "Update...", 29 waiting texts, then "Reload".
TEST_F(LongCommandRunner, ThirtySecondRequestStepsTheBarAndKeepsItsOwnResult) {
    for (const std::uint8_t status : {aspi::SS_COMP, aspi::SS_ERR}) {
        SCOPED_TRACE(int{status});
        ui.log.clear();
        ui.pumpPasses = 0;
        // The bar is reset and enabled before each case, so every case starts counting from 0.
        program.Form1->setProgressPosition(0);
        program.Form1->setProgressEnabled(true);
        const std::uint64_t start = system.nowMs;

        EXPECT_EQ(commitTaking(30000, status), status == aspi::SS_COMP);
        // 29 one-second waits run out; the 30th sees the worker end.
        EXPECT_EQ(program.Form1->ProgressBar1.position, 29);
        EXPECT_EQ(ui.pumpPasses, 29);
        EXPECT_EQ(system.nowMs - start, 30000u);
        const auto texts = statusTexts();
        ASSERT_EQ(texts.size(), 31u);
        EXPECT_EQ(texts.front(), "StatusBar1 text=Update...");
        EXPECT_EQ(texts[1], std::string("StatusBar1 text=") + StatusPleaseWait);
        EXPECT_EQ(texts.back(), "StatusBar1 text=Reload");
        EXPECT_FALSE(program.Form1->ProgressBar1.enabled);
        EXPECT_TRUE(ui.messages.empty());
    }
}

TEST_F(LongCommandRunner, MoreThanTWaitsIsATimeOutWhateverTheDriveSays) {
    struct Case {
        std::uint64_t durationMs;
        bool timedOut;
    };
    // T = 60: 61 s is 60 waits run out, 61.001 s is 61.
    for (const Case c : {Case{61000, false}, Case{61001, true}, Case{70000, true}}) {
        SCOPED_TRACE(c.durationMs);
        ui.messages.clear();
        // The scripted status here is always SS_COMP. A false result can therefore only come from
        // the wait count, and the box comes with it.
        EXPECT_EQ(commitTaking(c.durationMs), !c.timedOut);
        EXPECT_EQ(timeOutShown(), c.timedOut);
        EXPECT_EQ(statusTexts().back(), "StatusBar1 text=Reload");
    }
}

// The command layer tells its listener of the wait and of the time-out, and nothing else: no
// window, no box. The time-out comes back as the command's failure.
TEST_F(LongCommandRunner, TheWaitGoesToItsListenerOnly) {
    // Takes the place of the program's wait listener and records each callback in order. No case
    // here expects timeoutNotSet.
    struct Recorder final : DriveWaits {
        std::vector<std::string> heard;
        void pump() override { heard.push_back("pump"); }
        void longCommandStarted() override { heard.push_back("started"); }
        void longCommandSecond() override { heard.push_back("second"); }
        void longCommandEnded(bool timedOut) override { heard.push_back(timedOut ? "timed out" : "ended"); }
        void timeoutNotSet() override { heard.push_back("timeout not set"); }
    };
    struct Case {
        std::uint64_t durationMs;
        std::vector<std::string> heard;
    };
    // 2.5 s gives two expired waits. Each is reported as "second" followed by "pump", and then
    // "ended" closes the list.
    const std::vector<std::string> twoSeconds{"started", "second", "pump", "second", "pump", "ended"};
    std::vector<std::string> late{"started"};
    // 61.001 s gives 61 expired waits with T = 60. That is 61 second-and-pump pairs, and then
    // "timed out" in place of "ended".
    for (int second = 0; second < 61; ++second) late.insert(late.end(), {"second", "pump"});
    late.push_back("timed out");
    for (const Case& c : {Case{2500, twoSeconds}, Case{61001, late}}) {
        SCOPED_TRACE(c.durationMs);
        Recorder recorder;
        program.drive.waits = &recorder;
        ui.log.clear();
        EXPECT_EQ(commitTaking(c.durationMs), c.heard.back() == "ended");
        EXPECT_EQ(recorder.heard, c.heard);
        EXPECT_TRUE(ui.log.empty()) << "the window heard of the wait";
        EXPECT_TRUE(ui.messages.empty());
        // The program's own listener is put back. Otherwise the program would keep pointing at a
        // recorder that is destroyed at the end of each loop pass.
        program.drive.waits = &program.driveWaits;
    }
}

// With range 0..3 and the bar starting at 1, a 6.5 s request gives six expired waits. The
// positions go 2 and 3, then back to the minimum 0 instead of going past the maximum, then 1, 2
// and 3.
TEST_F(LongCommandRunner, BarGoesBackToItsMinimumWhenFull) {
    program.Form1->setProgressRange(0, 3);
    program.Form1->setProgressPosition(1);
    ui.log.clear();
    EXPECT_TRUE(commitTaking(6500));
    EXPECT_EQ(ui.logLines("ProgressBar1 enabled=1"), (std::vector<std::string>{
                                                         "ProgressBar1 enabled=1 range=0..3 position=2",
                                                         "ProgressBar1 enabled=1 range=0..3 position=3",
                                                         "ProgressBar1 enabled=1 range=0..3 position=0",
                                                         "ProgressBar1 enabled=1 range=0..3 position=1",
                                                         "ProgressBar1 enabled=1 range=0..3 position=2",
                                                         "ProgressBar1 enabled=1 range=0..3 position=3",
                                                     }));
    // The wrap shows no text: five waiting texts for six waits.
    EXPECT_EQ(ui.logLines(std::string("StatusBar1 text=") + StatusPleaseWait).size(), 5u);
}

// The test unit ready runs before the commit and takes the short path with the one-time time-out
// of 14 half-seconds. The commit sets the flag. From then on, the commit and the following inquiry
// each set 120 half-seconds (the 60 s package time-out) and each start a worker. That makes two
// workers started and two closed.
TEST_F(LongCommandRunner, EveryCommandWhileTheFlagIsSetRunsThroughAWorker) {
    EXPECT_TRUE(testUnitReady(program));  // short: the one-time 7 s
    EXPECT_TRUE(commitTaking(2000));
    EXPECT_TRUE(inquiry(program, 36));
    EXPECT_EQ(system.workersStarted, 2);
    EXPECT_EQ(layer.log, (std::vector<std::string>{
                             "timeout 0:5 14",
                             "exec 0:5 00 00 00 00 00 00 00 00 00 00 00 00",
                             "timeout 0:5 120",
                             "exec 0:5 F3 0F 80 01 00 00 00 00 00 00 00 00",
                             "timeout 0:5 120",
                             "exec 0:5 12 00 00 00 24 00 00 00 00 00 00 00",
                         }));
    EXPECT_EQ(program.drive.LongCommandFlag, 1);
    EXPECT_EQ(system.callsStartingWith("close worker").size(), 2u);
}

// The short test unit ready copies sense key 6. The long commit carries key 3, but the sense copy
// still holds 6.
TEST_F(LongCommandRunner, LongPathLeavesTheSenseCopyAlone) {
    layer.answers.push_back({aspi::SS_ERR, 1, {}, senseWithKey(6)});
    EXPECT_FALSE(testUnitReady(program));
    layer.answers.push_back({aspi::SS_ERR, 1500, {}, senseWithKey(3)});
    EXPECT_FALSE(commitFirmware(program, 0));
    EXPECT_EQ(program.drive.SenseData[2], 6);
}

// The flag and the cleared TimeoutPending put this inquiry on the long path. When the worker
// cannot start, nothing is sent, the text stays at StatusUpdate and the request is no longer
// marked in flight.
TEST_F(LongCommandRunner, WorkerThatCannotStartSendsNothing) {
    system.workerCreationFails = true;
    program.drive.LongCommandFlag = 1;
    program.drive.TimeoutPending = 0;
    EXPECT_FALSE(inquiry(program, 36));
    EXPECT_TRUE(layer.execs.empty());
    EXPECT_EQ(program.Form1->StatusBar1Text, StatusUpdate);
    EXPECT_FALSE(program.drive.RequestInFlight);
}

// The worker is called directly on a prepared record. With argument 0 it sends nothing. With
// argument 1 it sends once and records the SS_ERR as CommandFailed 1. It leaves the sense copy at
// 6, never touches the window and never pumps, and returns 0 in both cases.
TEST_F(LongCommandRunner, WorkerSendsOnlyWithArgumentOneAndNeverTouchesTheWindow) {
    prepareRequest(program);
    program.drive.DriveRequest.CDBByte[0] = 0x00;
    program.drive.SenseData[2] = 6;
    layer.answers.push_back({aspi::SS_ERR, 3000, {}, senseWithKey(4)});

    EXPECT_EQ(longCommandWorker(program, 0), 0u);
    EXPECT_TRUE(layer.execs.empty());

    EXPECT_EQ(longCommandWorker(program, 1), 0u);
    EXPECT_EQ(layer.execs.size(), 1u);
    EXPECT_EQ(program.drive.CommandFailed, 1);
    EXPECT_EQ(program.drive.SenseData[2], 6);
    EXPECT_TRUE(ui.log.empty());
    EXPECT_EQ(ui.pumpPasses, 0);
}

}  // namespace
}  // namespace tindra::drivetest
