#include "platform/qt/MainWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QWindow>

#include "shell/FormDesign.h"
#include "shell/TForm1.h"
#include "text/PrintableText.h"

namespace tindra::qt {

namespace {

QString fontFamily() {
    const QStringList installed = QFontDatabase::families();
    // Verdana first; DejaVu Sans comes from the same design lineage and has the same wide, open shapes.
    for (const char* family : {FormFontName, "DejaVu Sans", "Liberation Sans"}) {
        if (installed.contains(QString::fromLatin1(family))) return QString::fromLatin1(family);
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

// Every text a widget shows passes the printable filter first.
QString text(const std::string& value) {
    const std::string shown = printableLines(value);
    return QString::fromLatin1(shown.data(), static_cast<qsizetype>(shown.size()));
}

void place(QWidget* widget, const ControlDesign& design) {
    widget->setObjectName(QString::fromLatin1(design.name));
    widget->setGeometry(design.x, design.y, design.width, design.height);
    widget->setFont(designFont(design.fontHeight, design.bold));
}

// The drive list's entries at the design's item height, whatever the style would give them.
class DesignItemHeight final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), DriveListItemHeight};
    }
};

// The status text's pixel size: the window font's, or less when the text would not fit the bar.
int fittingPixelSize(const QString& message, const QFont& designFont, int room) {
    constexpr int SmallestReadable = 8;
    QFont font = designFont;
    int size = designFont.pixelSize();
    while (size > SmallestReadable && QFontMetrics(font).horizontalAdvance(message) > room) {
        font.setPixelSize(--size);
    }
    return size;
}

// A VCL panel: raised bevel, button face, caption centred.
void makePanel(QFrame* frame) {
    frame->setFrameShape(QFrame::Panel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setLineWidth(1);
    frame->setAutoFillBackground(true);
}

}  // namespace

QFont designFont(int pixelHeight, bool bold) {
    QFont font(fontFamily());
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

MainWindow::MainWindow(TForm1& form) : form_(form) {
    setObjectName(QStringLiteral("Form1"));
    setFont(designFont(FormFontHeight, false));
    setFixedSize(FormClientWidth, FormClientHeight);
    // Button-face background.
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, windowPalette.color(QPalette::Button));
    setPalette(windowPalette);
    setAutoFillBackground(true);
    build();
    applyWindowFlags();
    syncAll();
}

void MainWindow::build() {
    // Back to front, as the design table lists them: later siblings lie on top.
    for (const ControlDesign& design : FormControls) {
        switch (design.id) {
            case ControlId::Label2:
                label2_ = new QLabel(QString::fromLatin1(design.text), this);
                label2_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                place(label2_, design);
                break;
            case ControlId::Panel1:
                panel1_ = new QLabel(this);
                panel1_->setTextFormat(Qt::PlainText);
                makePanel(panel1_);
                panel1_->setAlignment(Qt::AlignCenter);
                place(panel1_, design);
                break;
            case ControlId::cbDrv:
                cbDrv_ = new QComboBox(this);
                cbDrv_->setEditable(false);
                cbDrv_->setItemDelegate(new DesignItemHeight(cbDrv_));
                place(cbDrv_, design);
                // Only the user's pick is the change event; the model's own selections are not.
                connect(cbDrv_, &QComboBox::activated, this, [this](int position) {
                    form_.cbDrvChange(position);
                    sync(ControlId::cbDrv);
                });
                break;
            case ControlId::pCtrl:
                pCtrl_ = new QFrame(this);
                makePanel(pCtrl_);
                place(pCtrl_, design);
                break;
            case ControlId::bbFlash:
                bbFlash_ = new QPushButton(QString::fromLatin1(design.text), pCtrl_);
                place(bbFlash_, design);
                connect(bbFlash_, &QPushButton::clicked, this, [this] { form_.bbFlashClick(); });
                break;
            case ControlId::btnExit:
                btnExit_ = new QPushButton(QString::fromLatin1(design.text), pCtrl_);
                place(btnExit_, design);
                connect(btnExit_, &QPushButton::clicked, this, [this] { form_.btnExitClick(); });
                break;
            case ControlId::eUpdate: {
                eUpdate_ = new QLineEdit(this);
                eUpdate_->setReadOnly(true);
                eUpdate_->setFocusPolicy(Qt::NoFocus);  // not a tab stop
                QPalette editPalette = eUpdate_->palette();
                editPalette.setColor(QPalette::Base, editPalette.color(QPalette::Inactive, QPalette::Button));
                eUpdate_->setPalette(editPalette);
                place(eUpdate_, design);
                eUpdate_->installEventFilter(this);
                break;
            }
            case ControlId::ProgressBar1:
                progressBar1_ = new QProgressBar(this);
                progressBar1_->setTextVisible(false);
                place(progressBar1_, design);
                break;
            case ControlId::StatusBar1:
                statusBar1_ = new QStatusBar(this);
                statusBar1_->setSizeGripEnabled(false);
                // The sunken strip of a desktop status bar; Qt's own draws nothing around its text.
                statusBar1_->setStyleSheet(QStringLiteral(
                    "QStatusBar { border-top: 1px solid palette(mid); border-left: 1px solid palette(mid);"
                    " border-bottom: 1px solid palette(light); border-right: 1px solid palette(light); }"));
                place(statusBar1_, design);
                break;
            case ControlId::Form:
                break;
        }
    }
    // Tab order: the list, the buttons inside pCtrl, then the rest.
    setTabOrder(cbDrv_, bbFlash_);
    setTabOrder(bbFlash_, btnExit_);
    setTabOrder(btnExit_, progressBar1_);
}

void MainWindow::applyWindowFlags() {
    // Single fixed border, minimise box, no maximise box; the close box and system menu come and go.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                            Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint;
    if (form_.borderIcons.systemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (form_.borderIcons.maximize) flags |= Qt::WindowMaximizeButtonHint;
    if (flags == windowFlags()) return;
    if (QWindow* native = windowHandle()) {
        // Changed on the shown window itself: setWindowFlags would hide it and show it anew, and
        // some window managers then place it again, a title bar's height away.
        overrideWindowFlags(flags);
        native->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

void MainWindow::sync(ControlId id) {
    switch (id) {
        case ControlId::Form:
            setWindowTitle(text(form_.Caption));
            applyWindowFlags();
            break;
        case ControlId::Label2:
            break;
        case ControlId::Panel1:
            panel1_->setText(text(form_.Panel1.caption));
            break;
        case ControlId::cbDrv: {
            QStringList items;
            for (const auto& item : form_.cbDrv.items) items << text(item);
            const QSignalBlocker quiet(cbDrv_);
            QStringList shown;
            for (int i = 0; i < cbDrv_->count(); ++i) shown << cbDrv_->itemText(i);
            if (shown != items) {
                cbDrv_->clear();
                cbDrv_->addItems(items);
            }
            cbDrv_->setCurrentIndex(form_.cbDrv.itemIndex);
            cbDrv_->setVisible(form_.cbDrv.visible);
            break;
        }
        case ControlId::pCtrl:
            pCtrl_->setVisible(form_.pCtrlVisible);
            break;
        case ControlId::bbFlash:
            bbFlash_->setEnabled(form_.bbFlashEnabled);
            break;
        case ControlId::btnExit:
            btnExit_->setEnabled(form_.btnExitEnabled);
            break;
        case ControlId::eUpdate:
            eUpdate_->setText(text(form_.eUpdateText));
            break;
        case ControlId::ProgressBar1: {
            const auto& bar = form_.ProgressBar1;
            progressBar1_->setRange(bar.min, bar.max);
            progressBar1_->setValue(bar.position);
            progressBar1_->setEnabled(bar.enabled);
            // The blocks of an upload go out without a pass of the message pump between them:
            // the bar is painted now, not when the next wait pumps.
            progressBar1_->repaint();
            break;
        }
        case ControlId::StatusBar1: {
            const QString message = text(form_.StatusBar1Text);
            // The whole text in the bar's single line: a long one in a smaller size rather than cut.
            QFont font = designFont(designOf(ControlId::StatusBar1).fontHeight, false);
            font.setPixelSize(fittingPixelSize(message, font, statusTextRoom()));
            statusBar1_->setFont(font);
            statusBar1_->showMessage(message);
            break;
        }
    }
}

int MainWindow::statusTextRoom() const { return statusBar1_->width() - StatusTextMargins; }

void MainWindow::syncAll() {
    for (ControlId id : {ControlId::Form, ControlId::Panel1, ControlId::cbDrv, ControlId::pCtrl, ControlId::bbFlash,
                         ControlId::btnExit, ControlId::eUpdate, ControlId::ProgressBar1, ControlId::StatusBar1}) {
        sync(id);
    }
}

QWidget* MainWindow::widgetOf(ControlId id) const {
    switch (id) {
        case ControlId::Form:
            return const_cast<MainWindow*>(this);
        case ControlId::Label2:
            return label2_;
        case ControlId::Panel1:
            return panel1_;
        case ControlId::cbDrv:
            return cbDrv_;
        case ControlId::pCtrl:
            return pCtrl_;
        case ControlId::bbFlash:
            return bbFlash_;
        case ControlId::btnExit:
            return btnExit_;
        case ControlId::eUpdate:
            return eUpdate_;
        case ControlId::ProgressBar1:
            return progressBar1_;
        case ControlId::StatusBar1:
            return statusBar1_;
    }
    return nullptr;
}

void MainWindow::focusControl(ControlId id) {
    if (QWidget* widget = widgetOf(id)) widget->setFocus(Qt::OtherFocusReason);
}

void MainWindow::showCentred() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    show();
}

void MainWindow::bringForward() {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Without its close box the window stays: an update run is in progress.
    if (form_.FormClose()) {
        event->accept();
    } else {
        event->ignore();
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == eUpdate_ && event->type() == QEvent::MouseButtonPress) form_.eUpdateClick();
    return QWidget::eventFilter(watched, event);
}

}  // namespace tindra::qt
