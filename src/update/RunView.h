// The window's controls as the scan and the update run change them. The window model implements
// it; the run knows no more of the window than this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tindra {

class RunView {
public:
    virtual ~RunView() = default;

    virtual void setCaption(const std::string& caption) = 0;
    virtual void addDriveEntry(const std::string& text, std::uint8_t deviceIndex) = 0;
    // Replaces the text of the entry that lists DeviceTable entry `deviceIndex`.
    virtual void replaceDriveEntry(std::uint8_t deviceIndex, const std::string& text) = 0;
    // The text of the entry that lists DeviceTable entry `deviceIndex`; none when it is not listed.
    virtual std::optional<std::string> driveEntry(std::uint8_t deviceIndex) const = 0;
    // Selects a list position (-1: none).
    virtual void selectListPosition(int position) = 0;
    // Selects the entry that lists DeviceTable entry `deviceIndex`; false when it is not listed.
    virtual bool selectDrive(std::uint8_t deviceIndex) = 0;
    // The DeviceTable index of the selected entry.
    virtual std::optional<std::uint8_t> selectedDrive() const = 0;
    virtual void focusDriveList() = 0;
    virtual void setDriveListVisible(bool visible) = 0;
    // The panel with the Update and Exit buttons.
    virtual void setButtonsVisible(bool visible) = 0;
    virtual void setPanelCaption(const std::string& caption) = 0;
    virtual void setRevisionText(const std::string& text) = 0;
    virtual void setFlashEnabled(bool enabled) = 0;
    virtual void setExitEnabled(bool enabled) = 0;
    // Without its close box the window cannot be closed while the drives are written.
    virtual void setCloseBoxShown(bool shown) = 0;
    virtual void setProgressEnabled(bool enabled) = 0;
    virtual void setProgressRange(int min, int max) = 0;
    virtual void setProgressPosition(int position) = 0;
    virtual int progressMaximum() const = 0;
    virtual void setStatusText(const std::string& text) = 0;
};

}  // namespace tindra
