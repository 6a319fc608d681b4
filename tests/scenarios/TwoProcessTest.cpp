// The privileged child and the window that mirrors it, connected through a socket pair in one
// process: the child runs the engine on its own thread against the emulated drives in virtual
// time, the window takes its messages and answers with the scripted Ui. The window's model must end
// as the child's own (which is what one process shows), its boxes as one process shows them, its
// answers reach the engine by their question, and a window that goes away mid-update stops the
// child as a kill would: the drive given back, the layer unloaded, the update left open in the
// record for the next start to tell.
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "ScenarioFixture.h"
#include "child/ForwardingUi.h"
#include "child/HelperRun.h"
#include "child/WindowMirror.h"
#include "platform/posix/FileDescriptorStream.h"
#include "remote/WireText.h"
#include "update/UpdateRecord.h"
#include "update/UpdateRecordLines.h"

namespace tindra::scenarios {
namespace {


// The controls a window draws, as one comparable value.
struct DrawnWindow {
    std::string caption;
    bool listShown;
    std::vector<std::string> items;
    int itemIndex;
    std::string panel, revision, status;
    int progressMin, progressMax, progressPosition;
    bool buttonsShown, update, exit;
    bool operator==(const DrawnWindow&) const = default;
};

DrawnWindow drawn(const TForm1& form) {
    return {form.Caption,
            form.cbDrv.visible,
            form.cbDrv.items,
            form.cbDrv.itemIndex,
            form.Panel1.caption,
            form.eUpdateText,
            form.StatusBar1Text,
            form.ProgressBar1.min,
            form.ProgressBar1.max,
            form.ProgressBar1.position,
            form.pCtrlVisible,
            form.pCtrlVisible && form.bbFlashEnabled,
            form.pCtrlVisible && form.btnExitEnabled};
}

void PrintTo(const DrawnWindow& w, std::ostream* os) {
    *os << "{list " << (w.listShown ? "shown" : "hidden") << ", items " << w.items.size() << ", selected "
        << w.itemIndex << ", panel \"" << w.panel << "\", revision \"" << w.revision << "\", status \"" << w.status
        << "\", progress " << w.progressPosition << " of " << w.progressMin << ".." << w.progressMax << ", buttons "
        << (w.buttonsShown ? "shown" : "hidden") << ", update " << w.update << ", exit " << w.exit << "}";
}

class TwoProcesses : public Scenario {
protected:
    // The child's layer: the emulated drives with a hold entry point that grants and notes.
    class HoldingLayer final : public Aspi {
    public:
        explicit HoldingLayer(TwoProcesses& owner) : owner_(owner), inner_(*owner.childEmulator) {}
        ~HoldingLayer() override { owner_.childLayerUnloaded = true; }
        std::uint32_t getSupportInfo() override { return inner_.getSupportInfo(); }
        std::uint32_t sendCommand(void* request) override { return inner_.sendCommand(request); }
        std::optional<DriveHoldAnswer> holdDrive(std::uint8_t, std::uint8_t, std::uint8_t, bool hold) override {
            owner_.childHolds.push_back(hold);
            return DriveHoldAnswer{};
        }

    private:
        TwoProcesses& owner_;
        sim::EmulatorAspi inner_;
    };

    TwoProcesses() { childSystem.files["C:\\Tindra\\Wnaspi32.dll"] = "layer"; }
    ~TwoProcesses() override {
        // A child still waiting hears the window close.
        if (child.joinable()) {
            ::shutdown(pair.window, SHUT_RDWR);
            child.join();
        }
    }

    // Starts the child on its thread against emulated drives built from `config`.
    void startChild() {
        ASSERT_GE(childEnd, 0);
        childEmulator = std::make_unique<sim::Emulator>(config);
        childListener = std::make_unique<sim::EmulatorListener>(*childEmulator);
        childSystem.addListener(childListener.get());
        childSystem.libraries["C:\\Tindra\\wnaspi32.dll"] = [this] { return std::make_unique<HoldingLayer>(*this); };
        if (!slot) slot = packtools::makeSlot(set);
        useSlot(childProgram.package, *slot);
        childProgram.package.decoderProgress = &childDecoderOutput;
        childProgram.package.decoderMessages = &childDecoderOutput;
        child = std::thread([this] { childStatus.set_value(child::runHelper(childProgram, forwarding)); });
        windowProgram.Form1 = std::make_unique<TForm1>(windowProgram);
        mirror = std::make_unique<child::WindowMirror>(windowProgram, windowChannel);
    }
    // One family-A drive, its update started with a Yes, the window's messages read until the
    // upload shows on the bar: the child is in the middle of the upload.
    void updateUntilTheUploadShows() {
        useFamily("A");
        addDrive(0);
        windowUi.answer(MessageAnswer::Yes);
        windowUi.inLoop([](TForm1& form) { form.bbFlashClick(); });
        startChild();
        mirror->waitForTurn();
        windowUi.runMessageLoop();
        while (!mirror->ended() && windowProgram.Form1->ProgressBar1.position <= windowProgram.Form1->ProgressBar1.min) {
            mirror->childReadable();
        }
    }
    int childExit() {
        auto status = childStatus.get_future().get();
        child.join();
        return status;
    }
    // The whole exchange as the window's front-end runs it: the messages up to the first turn,
    // the loop with its clicks, and the messages up to the end.
    void runWindow() {
        mirror->waitForTurn();
        if (!mirror->ended()) windowUi.runMessageLoop();
        mirror->waitForEnd();
    }
    // The child's update record.
    std::string childUpdateRecord() const {
        for (const auto& [path, text] : childSystem.files) {
            if (path.ends_with(UpdateRecordFileName)) return text;
        }
        return {};
    }
    std::vector<std::string> childCommands() const { return childEmulator->commandBlocks(0, 0); }

    // The two ends of the pipe, made first: the channels below stand on them.
    struct SocketPair {
        int child = -1;
        int window = -1;
        SocketPair() {
            int ends[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
                child = ends[0];
                window = ends[1];
            }
        }
        ~SocketPair() {
            if (child >= 0) ::close(child);
            if (window >= 0) ::close(window);
        }
    } pair;
    int& childEnd = pair.child;
    int& windowEnd = pair.window;
    posix::FileDescriptorStream childStream{pair.child};
    posix::FileDescriptorStream windowStream{pair.window};

    // The child's side.
    fakes::VirtualSystem childSystem;
    std::unique_ptr<sim::Emulator> childEmulator;
    std::unique_ptr<sim::EmulatorListener> childListener;
    std::ostringstream childDecoderOutput;
    std::vector<bool> childHolds;
    bool childLayerUnloaded = false;
    std::promise<int> childStatus;
    std::thread child;
    remote::ChildChannel childChannel{childStream, childStream};
    child::ForwardingUi forwarding{childChannel, pair.child};
    Program childProgram{forwarding, childSystem};

    // The window's side.
    fakes::ScriptedUi windowUi;
    fakes::VirtualSystem windowSystem;
    remote::WindowChannel windowChannel{windowStream, windowStream};
    Program windowProgram{windowUi, windowSystem};
    std::unique_ptr<child::WindowMirror> mirror;
};

TEST_F(TwoProcesses, TheMirrorEndsAsOneProcessWouldAndTheChildsEndIsTheWindowsStatus) {
    useFamily("A");
    addDrive(0);
    ui.answer(MessageAnswer::Yes);  // administrator
    ui.answer(MessageAnswer::No);   // restart
    const int oneProcessStatus = run();
    const DrawnWindow oneProcessWindow = drawn(form());
    const std::vector<MessageBoxRequest> oneProcessBoxes = ui.messages;

    windowUi.answer(MessageAnswer::Yes);
    windowUi.answer(MessageAnswer::No);
    windowUi.inLoop([](TForm1& form) { form.bbFlashClick(); });
    startChild();
    runWindow();
    const int childStatusValue = childExit();

    EXPECT_EQ(oneProcessStatus, 0);
    ASSERT_TRUE(mirror->sentEnd());
    EXPECT_EQ(*mirror->sentEnd(), oneProcessStatus);
    EXPECT_EQ(childStatusValue, oneProcessStatus);
    EXPECT_FALSE(mirror->breached());
    EXPECT_EQ(windowUi.messages, oneProcessBoxes);
    EXPECT_EQ(drawn(*windowProgram.Form1), drawn(*childProgram.Form1));
    EXPECT_EQ(drawn(*windowProgram.Form1), oneProcessWindow);
    EXPECT_EQ(childEmulator->driveState(0, 0)->revision, set.profile.revision) << "the child updated the drive";
    EXPECT_EQ(childHolds, (std::vector<bool>{true, false}));
}

// What one process shows that the protocol carries besides the texts, the list and the buttons'
// states: a drive list hidden when there is no drive, a panel shown with both buttons disabled (the
// update run, and after it), and the clicks on the revision field that unlock the Update button of a
// build without a revision.
struct MirrorCase {
    const char* name;
    bool drive;
    bool withoutRevision;  // a build without a revision, the drive in its boot state
    int revisionClicks;    // before the click on Update
    std::vector<MessageAnswer> answers;
    bool updated;
};

void PrintTo(const MirrorCase& c, std::ostream* os) { *os << c.name; }

class MirroredAsOneProcess : public TwoProcesses, public ::testing::WithParamInterface<MirrorCase> {
protected:
    void prepare() {
        const MirrorCase& c = GetParam();
        useFamily("A");
        if (c.drive) {
            sim::DriveConfig& drive = addDrive(0);
            if (c.withoutRevision) {
                drive.firmwareState = sim::FirmwareState::Boot;
                drive.newRevision = "KA31";
            }
        }
        if (c.withoutRevision) set.profile.revision = "";
    }
};

TEST_P(MirroredAsOneProcess, TheWindowShowsWhatOneProcessShows) {
    const MirrorCase& c = GetParam();
    prepare();
    for (const MessageAnswer answer : c.answers) ui.answer(answer);
    ui.inLoop([&c](TForm1& form) {
        for (int click = 0; click < c.revisionClicks; ++click) form.eUpdateClick();
        form.bbFlashClick();
    });
    // Then the window is closed, as the window of two processes is when its loop is over.
    const int oneProcessStatus = run(false);
    const DrawnWindow oneProcessWindow = drawn(form());
    const bool oneProcessUpdated = emulator->driveState(0, 0) && emulator->driveState(0, 0)->blocksWritten > 0;
    ASSERT_EQ(oneProcessUpdated, c.updated) << "the case is what its name says in one process";

    // The window's clicks as its front-end makes them: each one once the child waits for it.
    for (const MessageAnswer answer : c.answers) windowUi.answer(answer);
    for (int click = 0; click < c.revisionClicks; ++click) {
        windowUi.inLoop([this](TForm1& form) {
            mirror->waitForTurn();
            form.eUpdateClick();
        });
    }
    windowUi.inLoop([this](TForm1& form) {
        mirror->waitForTurn();
        form.bbFlashClick();
    });
    startChild();
    runWindow();

    EXPECT_EQ(childExit(), oneProcessStatus);
    EXPECT_FALSE(mirror->breached());
    EXPECT_EQ(windowUi.messages, ui.messages);
    EXPECT_EQ(drawn(*windowProgram.Form1), drawn(*childProgram.Form1));
    EXPECT_EQ(drawn(*windowProgram.Form1), oneProcessWindow);
    const bool childUpdated = childEmulator->driveState(0, 0) && childEmulator->driveState(0, 0)->blocksWritten > 0;
    EXPECT_EQ(childUpdated, c.updated);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, MirroredAsOneProcess,
    ::testing::Values(MirrorCase{"NoDriveHidesTheList", false, false, 0, {}, false},
                      MirrorCase{"TheUpdateRunLeavesThePanelWithBothButtonsDisabled", true, false, 0,
                                 {MessageAnswer::Yes, MessageAnswer::No}, true},
                      MirrorCase{"FiveRevisionClicksUnlockUpdate", true, true, RevisionUnlockCount,
                                 {MessageAnswer::Yes, MessageAnswer::No}, true},
                      MirrorCase{"FourRevisionClicksLeaveUpdateLocked", true, true, RevisionUnlockCount - 1,
                                 {MessageAnswer::Yes}, false}),
    CaseName());

struct AnswerCase {
    const char* name;
    MessageAnswer administrator;
    bool writes;  // whether the drive gets the update's commands
};

class AnswersByQuestion : public TwoProcesses, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswersByQuestion, TheWindowsAnswerDecidesInTheChild) {
    const AnswerCase& c = GetParam();
    useFamily("A");
    addDrive(0);
    windowUi.answer(c.administrator);
    windowUi.answer(MessageAnswer::No);  // restart
    windowUi.inLoop([](TForm1& form) { form.bbFlashClick(); });
    startChild();
    runWindow();
    EXPECT_EQ(childExit(), 0);
    ASSERT_FALSE(windowUi.messages.empty());
    EXPECT_EQ(windowUi.messages.front(), administratorQuestion());
    const auto commands = childCommands();
    const bool wrote = std::find(commands.begin(), commands.end(), cdb::writePage()) != commands.end();
    EXPECT_EQ(wrote, c.writes);
    EXPECT_EQ(childEmulator->driveState(0, 0)->revision == set.profile.revision, c.writes);
}

INSTANTIATE_TEST_SUITE_P(Administrator, AnswersByQuestion,
                         ::testing::Values(AnswerCase{"Yes", MessageAnswer::Yes, true},
                                           AnswerCase{"No", MessageAnswer::No, false}),
                         CaseName());

TEST_F(TwoProcesses, AWindowGoneDuringTheUploadStopsTheChildAsAKillWould) {
    // The window goes away in the middle of the upload.
    updateUntilTheUploadShows();
    ASSERT_FALSE(mirror->ended());
    ASSERT_EQ(::shutdown(windowEnd, SHUT_RDWR), 0);

    EXPECT_EQ(childExit(), 1);
    EXPECT_EQ(childHolds, (std::vector<bool>{true, false})) << "the drive was given back";
    EXPECT_TRUE(childLayerUnloaded);
    EXPECT_NE(childEmulator->driveState(0, 0)->revision, set.profile.revision);
    const auto updates = readUpdates(childUpdateRecord());
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_FALSE(updates[0].finished());

    // The next start tells the update that did not finish.
    ui.inLoop([](TForm1& form) { form.FormClose(); });
    Program again{ui, childSystem};
    useSlot(again.package, *slot);
    again.package.decoderProgress = &decoderOutput;
    again.package.decoderMessages = &decoderOutput;
    startProgram(again, {"tindra.exe"});
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_NE(ui.messages.front().text.find("did not finish"), std::string::npos) << ui.messages.front().text;
}

TEST_F(TwoProcesses, ALineOutOfTurnDuringTheUploadEndsTheChildWithTheReason) {
    updateUntilTheUploadShows();
    ASSERT_FALSE(mirror->ended());
    ASSERT_TRUE(windowStream.write("update\n"));
    mirror->waitForEnd();

    EXPECT_EQ(childExit(), 1);
    ASSERT_TRUE(mirror->sentEnd());
    EXPECT_EQ(*mirror->sentEnd(), 1);
    EXPECT_NE(childSystem.errorConsole.find("tindra-helper: the window sent a request while the child was not waiting"
                                            " for one; nothing more is done."),
              std::string::npos)
        << childSystem.errorConsole;
    EXPECT_EQ(childHolds, (std::vector<bool>{true, false}));
    EXPECT_TRUE(childLayerUnloaded);
}

}  // namespace
}  // namespace tindra::scenarios
