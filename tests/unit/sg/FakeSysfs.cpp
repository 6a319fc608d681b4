/*
 * Builds a sysfs-shaped tree under a fresh temporary folder. The constructor creates it, and the
 * destructor removes it along with everything inside. The add methods write the folders and
 * one-line files that a topology reader walks: host driver names, device type files, sg node
 * folders, and sr block devices with their polling value and device number.
 */
#include "FakeSysfs.h"

#include <cstdlib>
#include <fstream>

namespace tindra::sg::testing {

namespace fs = std::filesystem;

namespace {

void writeLine(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so a reader sees
    // the whole line at once.
    std::ofstream(path) << text << "\n";
}

}  // namespace

FakeSysfs::FakeSysfs() {
    std::string pattern = (fs::temp_directory_path() / "tindra-sysfs-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the folder, so each fixture gets its own
    // root.
    root_ = ::mkdtemp(pattern.data());
    fs::create_directories(root_ / "class" / "scsi_host");
    fs::create_directories(root_ / "bus" / "scsi" / "devices");
    fs::create_directories(devRoot());
}

FakeSysfs::~FakeSysfs() {
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root_, ignored);
}

void FakeSysfs::addHost(unsigned number, const std::string& driverName) {
    writeLine(root_ / "class" / "scsi_host" / ("host" + std::to_string(number)) / "proc_name", driverName);
}

void FakeSysfs::addDevice(const std::string& address, std::uint8_t type, const std::string& sgNode) {
    const fs::path device = root_ / "bus" / "scsi" / "devices" / address;
    // uint8_t promotes to int here, so type 5 is written as the text "5" rather than as a raw
    // byte.
    writeLine(device / "type", std::to_string(type));
    if (!sgNode.empty()) fs::create_directories(device / "scsi_generic" / sgNode);
}

void FakeSysfs::addBlockDevice(const std::string& address, const std::string& disk, const std::string& pollValue) {
    fs::create_directories(root_ / "bus" / "scsi" / "devices" / address / "block" / disk);
    writeLine(root_ / "block" / disk / "events_poll_msecs", pollValue);
    // Uses the text after the first two characters of disk: sr0 gives 11:0, and sr12 gives 11:12.
    writeLine(root_ / "block" / disk / "dev", "11:" + disk.substr(2));
}

std::string FakeSysfs::pollValue(const std::string& disk) const {
    std::ifstream file(root_ / "block" / disk / "events_poll_msecs");
    std::string value;
    // Reads only the first line, without its newline. A missing file gives an empty string.
    std::getline(file, value);
    return value;
}

void FakeSysfs::addOtherEntry(const std::string& name) {
    // A bare folder with no type file.
    fs::create_directories(root_ / "bus" / "scsi" / "devices" / name);
}

}  // namespace tindra::sg::testing
