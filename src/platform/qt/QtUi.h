// The Ui with Qt 6 Widgets. The application object is made on first use, so a second start that
// only hands its request to the running copy never opens a display connection.
#pragma once

#include <memory>

#include "platform/Ui.h"
#include "platform/posix/DescriptorWatch.h"
#include "platform/posix/InstanceChannel.h"

class QApplication;
class QSocketNotifier;

namespace tindra::qt {

class MainWindow;

class QtUi : public Ui, public posix::DescriptorWatch {
public:
    // `argc` and `argv` must outlive the Ui (Qt keeps them).
    QtUi(int& argc, char** argv, posix::InstanceChannel& instances);
    QtUi(const QtUi&) = delete;
    QtUi& operator=(const QtUi&) = delete;
    ~QtUi() override;

    void setApplicationTitle(const std::string& title) override;
    void attachMainWindow(TForm1& form) override;
    void controlChanged(ControlId id) override;
    void setFocus(ControlId id) override;
    MessageAnswer showMessage(const MessageBoxRequest& request) override;
    void processMessages() override;
    void runMessageLoop() override;
    void terminate() override;
    void showException(const std::string& text) override;
    void watchDescriptor(int fd, std::function<void()> readable) override;

    // The real window, for tests; nullptr before attachMainWindow.
    MainWindow* window() const { return window_.get(); }

private:
    void ensureApplication();

    int& argc_;
    char** argv_;
    posix::InstanceChannel& instances_;
    std::unique_ptr<QApplication> ownApplication_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<QSocketNotifier> raiseRequests_;
    std::unique_ptr<QSocketNotifier> watched_;
    bool terminated_ = false;
};

}  // namespace tindra::qt
