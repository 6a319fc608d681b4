// The main window as a model: the state of every control, the operations the other subsystems use
// and the event handlers. Every change is handed to the Ui, which mirrors it in the real window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Ui.h"
#include "shell/FormDesign.h"
#include "update/RunView.h"

namespace tindra {

struct Program;

struct BorderIcons {
    bool systemMenu = true;
    bool minimize = true;
    bool maximize = false;
    bool help = false;

    bool operator==(const BorderIcons&) const = default;
};

// Where the window's events go when the drive work runs in another process: each returns whether
// the request went out (the other process waits for one only now and then).
class FormRequests {
public:
    virtual ~FormRequests() = default;
    virtual bool select(int listPosition) = 0;
    virtual bool revisionClick() = 0;
    virtual bool update() = 0;
    virtual bool exit() = 0;
};

class TForm1 final : public RunView {
public:
    // Creates the window model with its design values and hands it to the Ui. The drive scan,
    // the rest of the construction, is construct().
    explicit TForm1(Program& program);
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // The window's construction: the drive scan.
    void construct();
    // From now on the event handlers ask `requests` instead of doing the work here: this model
    // only mirrors the one in the process that does the drive work.
    void forwardEventsTo(FormRequests& requests) { requests_ = &requests; }

    // --- State (read by the Ui and by tests) ---
    std::string Caption;
    BorderIcons borderIcons;
    bool stayOnTop = true;

    struct DriveList {
        bool visible = true;
        std::vector<std::string> items;
        // The DeviceTable index of each list position: only drives that answered INQUIRY are listed.
        std::vector<std::uint8_t> deviceIndex;
        int itemIndex = -1;
    } cbDrv;

    struct MessagePanel {
        std::string caption = PanelNoDevice;
    } Panel1;

    bool pCtrlVisible = false;
    bool bbFlashEnabled = false;
    bool btnExitEnabled = true;
    std::string eUpdateText;

    struct Progress {
        int min = 0;
        int max = ProgressDesignMax;
        int position = 0;
        bool enabled = true;
    } ProgressBar1;

    std::string StatusBar1Text;
    std::uint8_t RevisionClickCount = 0;
    // True while bbFlashClick runs: list picks and revision clicks are ignored meanwhile, and a
    // second run cannot start.
    bool updateRunning = false;

    // --- Operations the scan and the run use ---
    // The texts they set (a drive's identity among them) are kept as the printable filter shows
    // them: no front-end ever gets a control byte from the model.
    void setCaption(const std::string& caption) override;
    void addDriveEntry(const std::string& text, std::uint8_t deviceIndex) override;
    void replaceDriveEntry(std::uint8_t deviceIndex, const std::string& text) override;
    std::optional<std::string> driveEntry(std::uint8_t deviceIndex) const override;
    void selectListPosition(int position) override;
    bool selectDrive(std::uint8_t deviceIndex) override;
    std::optional<std::uint8_t> selectedDrive() const override;
    void focusDriveList() override;
    void setDriveListVisible(bool visible) override;
    void setButtonsVisible(bool visible) override;  // pCtrl
    void setPanelCaption(const std::string& caption) override;
    void setRevisionText(const std::string& text) override;
    void setFlashEnabled(bool enabled) override;
    void setExitEnabled(bool enabled) override;
    void setCloseBoxShown(bool shown) override;  // the system menu of borderIcons
    void setProgressEnabled(bool enabled) override;
    void setProgressRange(int min, int max) override;
    void setProgressPosition(int position) override;
    int progressMaximum() const override { return ProgressBar1.max; }
    void setStatusText(const std::string& text) override;
    void setBorderIcons(const BorderIcons& icons);

    // --- Event handlers ---
    void cbDrvChange(int listPosition);
    void bbFlashClick();
    void btnExitClick();
    // The window is being closed; false when it must stay open (during the update run).
    bool FormClose();
    void eUpdateClick();

private:
    // An update run is active, or a request is with the ASPI layer (events then run in its pump).
    bool busy() const;
    // The list position of the entry that lists DeviceTable entry `deviceIndex`.
    std::optional<std::size_t> listPositionOf(std::uint8_t deviceIndex) const;
    void changed(ControlId id);
    Program& program_;
    FormRequests* requests_ = nullptr;
};

}  // namespace tindra
