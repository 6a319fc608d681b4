// The System seam on Linux. It answers as a Windows of the NT family with a major version other
// than 4, so the program loads its ASPI layer, libwnaspi32.so, from the current directory; when no
// such file is there, the SG_IO layer installed beside the executable serves the real drives.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/System.h"
#include "platform/posix/InstanceChannel.h"
#include "platform/posix/LayerTrust.h"
#include "platform/posix/LogindInhibitor.h"
#include "platform/posix/StartingUser.h"

namespace tindra::posix {

// The SG_IO layer's file name; it is installed in the executable's directory.
inline constexpr char SgLayerFileName[] = "libtindra-aspi-sg.so";

class PosixSystem : public System {
public:
    explicit PosixSystem(InstanceChannel& instances) : instances_(instances) {}
    // The privileged child's system: the layer is always `fixedLayer`, whatever the current
    // folder holds.
    PosixSystem(InstanceChannel& instances, std::string fixedLayer)
        : instances_(instances), fixedLayer_(std::move(fixedLayer)) {}

    bool activateRunningInstance(const std::string& title) override;
    WindowsVersion windowsVersion() override;
    std::string systemDirectory() override;
    std::string currentDirectory() override;
    std::string pathInDirectory(const std::string& directory, const std::string& name) override;
    std::string aspiLibraryName() override;
    std::string aspiDeletionName() override;
    std::unique_ptr<Aspi> loadAspi(const std::string& path) override;
    // The message for a layer file the program refuses to load (see LayerFile), for the start to
    // show before anything else happens; nothing when the layer it would load is not refused.
    std::optional<std::string> layerRefusal();

    void sleep(std::uint32_t milliseconds) override;
    std::uint64_t tickMs() override;
    void spinWait() override;
    std::unique_ptr<WorkerThread> startWorker(std::function<std::uint32_t()> routine) override;

    bool deleteFile(const std::string& path) override;
    std::unique_ptr<TextFile> openFile(const std::string& path, const std::string& mode,
                                       FileReaders readers = FileReaders::Everyone) override;
    std::string timeOfDay() override;
    std::string utcTimestamp() override;
    std::optional<std::string> environmentVariable(const std::string& name) override;
    std::unique_ptr<TrustedFolder> openStateFolder(const std::optional<std::string>& chosen) override;
    void writeConsole(const std::string& text) override;
    void writeErrorConsole(const std::string& text) override;
    bool errorConsoleIsTerminal() override;

    bool holdOffShutdown(const std::string& reason) override { return inhibitor_.take(reason); }
    void releaseShutdownHold() override { inhibitor_.release(); }
    PowerState powerState() override;

    // Linux has no process token to adjust: logind decides who may reboot.
    bool openProcessToken() override { return true; }
    void enableShutdownPrivilege() override {}
    void restartComputer() override;

private:
    // The layer file examined for `path`, or the SG layer when no file has that name; examined
    // once, so the file loaded and the file removed are the file checked.
    const LayerFile& examineLayer(const std::string& path);

    InstanceChannel& instances_;
    std::optional<std::string> fixedLayer_;
    LogindInhibitor inhibitor_;
    std::string requestedLayer_;
    std::optional<LayerFile> layer_;
    // The record's folder last refused: told once, however often the run looks for the record.
    std::string warnedFolder_;
    // Whose files are trusted besides root's; established once, at the first look at a layer.
    std::optional<StartingUser> user_;
};

// The directory of the running executable (from /proc/self/exe); empty when it cannot be read.
std::string executableDirectory();

}  // namespace tindra::posix
