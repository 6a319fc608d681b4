// The program's Qt window against two emulated VKM-310 drives, on the offscreen platform and the
// virtual clock: the message boxes and the Update button are clicked with QTest as a user would,
// the window's layout is checked against its design table, and screenshots of the Ready and
// Updating states are saved under the build tree (screenshots/).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "EmulatorListener.h"
#include "Program.h"
#include "fakes/VirtualSystem.h"
#include "platform/posix/InstanceChannel.h"
#include "platform/qt/MainWindow.h"
#include "platform/qt/QtUi.h"
#include "shell/FormDesign.h"
#include "shell/Main.h"
#include "text/Messages.h"
#include "shell/Routines.h"
#include "shell/TForm1.h"

// Counts the times a widget is hidden.
class HideCounter final : public QObject {
public:
    int hides = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide) ++hides;
        return QObject::eventFilter(watched, event);
    }
};

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace tindra::qt {
namespace {

const QString ScreenshotFolder = QStringLiteral(TINDRA_SCREENSHOT_DIR);

// A message box as the user saw it on the screen.
struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
};

// The real Qt front-end, with a hand on the mouse: each message box is answered by a click on one
// of its buttons once it is on the screen, the Update button is clicked once the window shows, and
// the window is photographed in the states a test asks for.
class ClickingUi final : public Ui {
public:
    ClickingUi(int& argc, char** argv, posix::InstanceChannel& instances) : real_(argc, argv, instances) {}

    std::deque<QMessageBox::StandardButton> answers;
    std::vector<SeenBox> seen;
    std::function<void(MainWindow&)> whenShown;
    std::function<void(MainWindow&, ControlId)> afterChange;

    void setApplicationTitle(const std::string& title) override { real_.setApplicationTitle(title); }
    void attachMainWindow(TForm1& form) override { real_.attachMainWindow(form); }
    void controlChanged(ControlId id) override {
        real_.controlChanged(id);
        if (afterChange && real_.window()) afterChange(*real_.window(), id);
    }
    void setFocus(ControlId id) override { real_.setFocus(id); }
    MessageAnswer showMessage(const MessageBoxRequest& request) override {
        clickBoxWhenShown(0);
        return real_.showMessage(request);
    }
    void processMessages() override { real_.processMessages(); }
    void runMessageLoop() override {
        QTimer::singleShot(0, [this] {
            if (whenShown && real_.window()) whenShown(*real_.window());
        });
        real_.runMessageLoop();
    }
    void terminate() override { real_.terminate(); }
    void showException(const std::string& text) override { real_.showException(text); }

private:
    // The box is shown by its own event loop; the click comes from inside that loop.
    void clickBoxWhenShown(int tries) {
        QTimer::singleShot(0, [this, tries] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) {
                if (tries < 100) clickBoxWhenShown(tries + 1);
                return;
            }
            seen.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
            const QMessageBox::StandardButton answer = answers.empty() ? QMessageBox::Ok : answers.front();
            if (!answers.empty()) answers.pop_front();
            QAbstractButton* button = box->button(answer);
            if (!button) button = box->buttons().front();
            QTest::mouseClick(button, Qt::LeftButton);
        });
    }

    QtUi real_;
};

// Where every control of the design table stands, relative to its parent.
void expectDesignLayout(const MainWindow& window) {
    EXPECT_EQ(window.size(), QSize(FormClientWidth, FormClientHeight));
    for (const ControlDesign& design : FormControls) {
        const auto* widget = window.findChild<QWidget*>(QString::fromLatin1(design.name));
        ASSERT_NE(widget, nullptr) << design.name;
        EXPECT_EQ(widget->geometry(), QRect(design.x, design.y, design.width, design.height)) << design.name;
        const QString parentName = design.parent ? QString::fromLatin1(designOf(*design.parent).name)
                                                 : QStringLiteral("Form1");
        EXPECT_EQ(widget->parentWidget()->objectName(), parentName) << design.name;
        EXPECT_EQ(widget->font().pixelSize(), design.fontHeight) << design.name;
        EXPECT_EQ(widget->font().bold(), design.bold) << design.name;
    }
    // Back to front: pCtrl lies on top of Panel1, which it covers.
    const QObjectList& children = window.children();
    const auto indexOf = [&](const char* name) {
        for (qsizetype i = 0; i < children.size(); ++i) {
            if (children[i]->objectName() == QLatin1String(name)) return i;
        }
        return qsizetype{-1};
    };
    EXPECT_LT(indexOf("Panel1"), indexOf("pCtrl"));
    EXPECT_LT(indexOf("cbDrv"), indexOf("eUpdate"));
}

bool saveScreenshot(QWidget& window, const QString& name) {
    QDir().mkpath(ScreenshotFolder);
    const QPixmap shot = window.grab();
    return shot.size() == QSize(FormClientWidth, FormClientHeight) && shot.save(ScreenshotFolder + "/" + name);
}

class QtWindow : public ::testing::Test {
protected:
    QtWindow() {
        system.files["C:\\Tindra\\Wnaspi32.dll"] = "layer";
        system.libraries["C:\\Tindra\\wnaspi32.dll"] = [this] { return std::make_unique<sim::EmulatorAspi>(*emulator); };
        // One drive at an older revision; one whose key field lost its last pair's complement.
        for (const std::uint8_t target : {std::uint8_t{1}, std::uint8_t{3}}) {
            sim::DriveConfig& drive = config.addDrive(0, target);
            drive.product = "DVD-RW VKM-310";
            drive.revision = target == 1 ? "KV22" : "KV21";
            drive.newRevision = "KV23";
            if (target == 1) {
                drive.setKey(0x12, 0x34, 0x56);
            } else {
                drive.setKeyField({0x12, 0xED, 0x34, 0xCB, 0x56, 0xAA});
            }
        }
    }

    ~QtWindow() override {
        // Closing the last window posts a quit of its own, which would end the next test's first
        // message box; the program ends here anyway, so it goes with this test.
        QCoreApplication::removePostedEvents(nullptr, QEvent::Quit);
    }

    int run() {
        emulator = std::make_unique<sim::Emulator>(config);
        listener = std::make_unique<sim::EmulatorListener>(*emulator);
        system.addListener(listener.get());
        program.package.decoderProgress = &decoderOutput;
        program.package.decoderMessages = &decoderOutput;
        return startProgram(program, {"tindra"});
    }

    int argc = 1;
    char name[7] = "tindra";
    char* argv[2] = {name, nullptr};
    posix::InstanceChannel instances;
    ClickingUi ui{argc, argv, instances};
    fakes::VirtualSystem system;
    Program program{ui, system};
    sim::SimConfig config;
    std::unique_ptr<sim::Emulator> emulator;
    std::unique_ptr<sim::EmulatorListener> listener;
    std::ostringstream decoderOutput;
};

TEST_F(QtWindow, UpdateClickedInTheWindowUpdatesBothDrivesAndEndsOnNo) {
    ui.answers = {QMessageBox::Yes, QMessageBox::No};
    bool readyChecked = false;
    bool updatingChecked = false;
    // The bar's positions by its maximum while the status says the blocks go out.
    std::map<int, std::set<int>> uploadPositions;
    HideCounter windowHides;
    QWindow* nativeWindow = nullptr;
    ui.whenShown = [&](MainWindow& window) {
        readyChecked = true;
        EXPECT_EQ(window.windowTitle(), QString::fromLatin1(FormCaption));
        expectDesignLayout(window);
        EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
        EXPECT_TRUE(window.driveList()->isVisible());
        ASSERT_EQ(window.driveList()->count(), 2);
        EXPECT_EQ(window.driveList()->itemText(0), "NORLO   DVD-RW VKM-310  KV22");
        EXPECT_EQ(window.driveList()->itemText(1), "NORLO   DVD-RW VKM-310  KV21");
        // The last drive that takes the vendor commands is preselected.
        EXPECT_EQ(window.driveList()->currentIndex(), 1);
        EXPECT_EQ(window.revisionField()->text(), "KV23");
        EXPECT_EQ(window.driveList()->view()->sizeHintForRow(0), DriveListItemHeight);
        EXPECT_TRUE(window.updateButton()->isVisible());
        EXPECT_TRUE(window.updateButton()->isEnabled());
        EXPECT_TRUE(window.exitButton()->isEnabled());
        EXPECT_TRUE(saveScreenshot(window, "ready.png"));
        // Tab goes from the list to Update, to Exit and round to the list; nothing else takes focus.
        QApplication::setActiveWindow(&window);
        window.driveList()->setFocus();
        for (QWidget* next : std::vector<QWidget*>{window.updateButton(), window.exitButton(), window.driveList()}) {
            QWidget* focused = window.focusWidget();
            ASSERT_NE(focused, nullptr);
            QTest::keyClick(focused, Qt::Key_Tab);
            EXPECT_EQ(window.focusWidget(), next) << next->objectName().toStdString();
        }
        // The close box goes when the update starts; the window stays where it is, shown.
        nativeWindow = window.windowHandle();
        window.installEventFilter(&windowHides);
        QTest::mouseClick(window.updateButton(), Qt::LeftButton);
    };
    // Photographed during the first drive's commit, ten seconds into it.
    ui.afterChange = [&](MainWindow& window, ControlId id) {
        const auto* bar = window.findChild<QProgressBar*>("ProgressBar1");
        const auto* statusBar = window.findChild<QStatusBar*>("StatusBar1");
        if (id == ControlId::ProgressBar1 && statusBar->currentMessage() == QString::fromLatin1(StatusUpload)) {
            uploadPositions[bar->maximum()].insert(bar->value());
        }
        // The commit's seconds: the bar counts them once the upload's blocks have gone.
        if (updatingChecked || id != ControlId::ProgressBar1 || statusBar->currentMessage() == QString::fromLatin1(StatusUpload) ||
            bar->value() < 10) {
            return;
        }
        updatingChecked = true;
        EXPECT_FALSE(window.updateButton()->isEnabled());
        EXPECT_FALSE(window.exitButton()->isEnabled());
        EXPECT_FALSE(window.windowFlags() & Qt::WindowCloseButtonHint) << "no close box while the update runs";
        EXPECT_EQ(bar->maximum(), 60);
        EXPECT_EQ(windowHides.hides, 0) << "the window was hidden and shown anew, which lets a window manager move it";
        EXPECT_EQ(window.windowHandle(), nativeWindow);
        const auto* status = window.findChild<QStatusBar*>("StatusBar1");
        EXPECT_EQ(status->currentMessage(), QString::fromLatin1(StatusPleaseWait));
        EXPECT_LE(QFontMetrics(status->font()).horizontalAdvance(status->currentMessage()),
                  status->width() - MainWindow::StatusTextMargins)
            << "the status text is cut";
        EXPECT_TRUE(saveScreenshot(window, "updating.png"));
    };

    EXPECT_EQ(run(), 0);
    // The bar counted the blocks as they went, from the first to the last one.
    const bool blocksCounted = std::any_of(uploadPositions.begin(), uploadPositions.end(), [](const auto& entry) {
        const auto& [maximum, positions] = entry;
        const auto counted = std::count_if(positions.begin(), positions.end(),
                                           [maximum](int position) { return position >= 0 && position <= maximum; });
        return maximum > 10 && counted == maximum + 1;
    });
    EXPECT_TRUE(blocksCounted);


    EXPECT_TRUE(readyChecked);
    EXPECT_TRUE(updatingChecked);
    ASSERT_EQ(ui.seen.size(), 2u);
    EXPECT_EQ(ui.seen[0].caption, "Tindra");
    EXPECT_EQ(ui.seen[0].text, QString::fromLatin1(MessageAdministrator));
    EXPECT_EQ(ui.seen[0].icon, QMessageBox::Information);
    EXPECT_EQ(ui.seen[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(ui.seen[1].caption, "Tindra ");
    EXPECT_EQ(ui.seen[1].text, QString::fromLatin1(MessageUpdateSuccessful));
    EXPECT_EQ(ui.seen[1].icon, QMessageBox::Information);
    EXPECT_EQ(ui.seen[1].buttons, QMessageBox::Yes | QMessageBox::No);
    for (const std::uint8_t target : {std::uint8_t{1}, std::uint8_t{3}}) {
        EXPECT_EQ(emulator->driveState(0, target)->revision, "KV23") << int(target);
        EXPECT_EQ(emulator->driveState(0, target)->commits, 1u) << int(target);
    }
    EXPECT_EQ(program.Form1->cbDrv.items, (std::vector<std::string>{"NORLO   DVD-RW VKM-310  KV23",
                                                                     "NORLO   DVD-RW VKM-310  KV23"}));
    EXPECT_TRUE(system.callsStartingWith("restart").empty());
}

TEST_F(QtWindow, NoDriveShowsTheMessageAreaAndTheCloseBoxEndsTheProgram) {
    config.drives.clear();
    config.adapters.clear();
    ui.answers = {QMessageBox::Ok};
    bool checked = false;
    ui.whenShown = [&](MainWindow& window) {
        checked = true;
        expectDesignLayout(window);
        EXPECT_FALSE(window.driveList()->isVisible());
        EXPECT_FALSE(window.updateButton()->isVisible());
        const auto* panel = window.findChild<QLabel*>("Panel1");
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->text(), "Can't recognize device!");
        EXPECT_TRUE(saveScreenshot(window, "no-drive.png"));
        window.close();
    };

    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(checked);
    ASSERT_EQ(ui.seen.size(), 1u);
    EXPECT_EQ(ui.seen[0].text, QString::fromLatin1(MessageNoDevice));
    EXPECT_EQ(ui.seen[0].buttons, QMessageBox::Ok);
}

TEST_F(QtWindow, SecondStartRestoresTheMinimisedWindow) {
    // This copy listens under the title, as start-up makes the first copy do.
    ASSERT_FALSE(instances.signalRunningOrListen(ApplicationTitle));
    ui.answers = {QMessageBox::Yes};
    bool checked = false;
    ui.whenShown = [&](MainWindow& window) {
        checked = true;
        window.showMinimized();
        ASSERT_TRUE(window.isMinimized());
        std::atomic<bool> answered{false};
        bool foundRunningCopy = false;
        // The second start waits for the first copy to take its request: it needs a thread of its own.
        std::thread secondStart([&] {
            posix::InstanceChannel second;
            foundRunningCopy = second.signalRunningOrListen(ApplicationTitle);
            answered = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered.load(); }, 5000));
        secondStart.join();
        EXPECT_TRUE(foundRunningCopy);
        EXPECT_FALSE(window.isMinimized());
        EXPECT_TRUE(window.isVisible());
        window.close();
    };

    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(checked);
}

}  // namespace
}  // namespace tindra::qt

int main(int argc, char** argv) {
    // No display needed: the offscreen platform renders into memory, screenshots included.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A runtime directory of this test's own: the single-instance name is scoped by it.
    char runtimeDirectory[] = "/tmp/tindra-qt-test-XXXXXX";
    if (::mkdtemp(runtimeDirectory) != nullptr) ::setenv("XDG_RUNTIME_DIR", runtimeDirectory, 1);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    ::rmdir(runtimeDirectory);
    return result;
}
