// The main window in Qt Widgets: every control built from the design table, at its place, in its
// font and stacking order, and kept in step with the window model. User events go to the model's
// handlers.
#pragma once

#include <QWidget>

#include "platform/Ui.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace tindra {
class TForm1;
}

namespace tindra::qt {

class MainWindow : public QWidget {
public:
    explicit MainWindow(TForm1& form);

    // Takes over the model's state of one control.
    void sync(ControlId id);
    void syncAll();
    void focusControl(ControlId id);
    // Shows the window in the centre of the screen.
    void showCentred();
    // A second start asked for the window: restored if minimised, and brought to the front.
    void bringForward();

    QComboBox* driveList() const { return cbDrv_; }
    // Width the status bar's text may take: the bar less the margins it draws its message within.
    int statusTextRoom() const;
    static constexpr int StatusTextMargins = 18;
    QPushButton* updateButton() const { return bbFlash_; }
    QPushButton* exitButton() const { return btnExit_; }
    QLineEdit* revisionField() const { return eUpdate_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void applyWindowFlags();
    QWidget* widgetOf(ControlId id) const;

    TForm1& form_;
    QLabel* label2_ = nullptr;
    QLabel* panel1_ = nullptr;
    QComboBox* cbDrv_ = nullptr;
    QFrame* pCtrl_ = nullptr;
    QPushButton* bbFlash_ = nullptr;
    QPushButton* btnExit_ = nullptr;
    QLineEdit* eUpdate_ = nullptr;
    QProgressBar* progressBar1_ = nullptr;
    QStatusBar* statusBar1_ = nullptr;
};

// Verdana where installed, otherwise the closest sans-serif at hand, at a character height in pixels.
QFont designFont(int pixelHeight, bool bold);

}  // namespace tindra::qt
