#include "platform/qt/QtUi.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include "platform/posix/MessageBoxDefaults.h"
#include "platform/qt/MainWindow.h"
#include "text/PrintableText.h"

namespace tindra::qt {

namespace {

// Every text a widget shows passes the printable filter first.
QString text(const std::string& value) {
    const std::string shown = printableLines(value);
    return QString::fromLatin1(shown.data(), static_cast<qsizetype>(shown.size()));
}

}  // namespace

QtUi::QtUi(int& argc, char** argv, posix::InstanceChannel& instances)
    : argc_(argc), argv_(argv), instances_(instances) {}

QtUi::~QtUi() {
    // Widgets go before the application object.
    raiseRequests_.reset();
    watched_.reset();
    window_.reset();
    ownApplication_.reset();
}

void QtUi::ensureApplication() {
    // A test may have made the application object already.
    if (!QApplication::instance()) ownApplication_ = std::make_unique<QApplication>(argc_, argv_);
    if (!raiseRequests_ && instances_.listeningSocket() >= 0) {
        raiseRequests_ = std::make_unique<QSocketNotifier>(instances_.listeningSocket(), QSocketNotifier::Read);
        QObject::connect(raiseRequests_.get(), &QSocketNotifier::activated, [this] {
            if (instances_.takeRaiseRequests() && window_) window_->bringForward();
        });
    }
}

void QtUi::setApplicationTitle(const std::string& title) {
    ensureApplication();
    // The application's name, not its display name: Qt would append a display name to every caption.
    QApplication::setApplicationName(text(title));
}

void QtUi::attachMainWindow(TForm1& form) {
    ensureApplication();
    window_ = std::make_unique<MainWindow>(form);
}

void QtUi::controlChanged(ControlId id) {
    if (window_) window_->sync(id);
}

void QtUi::setFocus(ControlId id) {
    if (window_) window_->focusControl(id);
}

MessageAnswer QtUi::showMessage(const MessageBoxRequest& request) {
    ensureApplication();
    const QString caption = text(request.caption.value_or(posix::SystemDefaultCaption));
    const QMessageBox::Icon icon =
        request.icon == MessageIcon::Information ? QMessageBox::Information : QMessageBox::NoIcon;
    const QMessageBox::StandardButtons buttons =
        request.buttons == MessageButtons::YesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok;
    // Owned by the window once it shows, so the box stands in front of it; before that, on its own.
    QWidget* owner = window_ && window_->isVisible() ? window_.get() : nullptr;
    QMessageBox box(icon, caption, text(request.text), buttons, owner);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setTextFormat(Qt::PlainText);
    const int chosen = box.exec();
    if (request.buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    // The only way out of a Yes/No box other than Yes (Escape, the close box) is No.
    return chosen == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

void QtUi::processMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtUi::runMessageLoop() {
    ensureApplication();
    if (terminated_ || !window_) return;
    window_->showCentred();
    QApplication::exec();
}

void QtUi::terminate() {
    terminated_ = true;
    // exit() also works when asked from inside a handler that runs in the loop.
    if (QCoreApplication::instance()) QCoreApplication::exit(0);
}

void QtUi::watchDescriptor(int fd, std::function<void()> readable) {
    ensureApplication();
    watched_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(watched_.get(), &QSocketNotifier::activated, [this, readable = std::move(readable)] {
        // Off while the handler runs: a box it shows runs a loop of its own.
        watched_->setEnabled(false);
        readable();
        if (watched_ && !terminated_) watched_->setEnabled(true);
    });
}

void QtUi::showException(const std::string& message) {
    ensureApplication();
    QMessageBox::critical(window_ && window_->isVisible() ? window_.get() : nullptr,
                          QApplication::applicationName(), text(message));
}

}  // namespace tindra::qt
