/*
 * Builds the SCSI topology from sysfs. readHosts lists class/scsi_host for hostN entries and their
 * proc_name. readDevices lists bus/scsi/devices for H:C:T:L entries and reads each one's type, sg
 * node and sr block name. A directory error ends that listing early instead of failing, so an
 * unreadable folder yields fewer entries. Both lists are sorted numerically, since directory order
 * is unspecified.
 */
#include "ScsiTopology.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>
#include <tuple>

namespace tindra::sg {

namespace fs = std::filesystem;

namespace {

// A decimal number that fills `text` exactly.
bool parseUnsigned(std::string_view text, unsigned& value) {
    if (text.empty()) return false;
    // from_chars takes no sign or blank and reports an out-of-range number as an error. So "12"
    // passes, while "12a", "+1" and a number beyond unsigned's range fail.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

std::string readFirstLine(const fs::path& path) {
    std::ifstream file(path);
    std::string line;
    // A file that cannot be opened gives an empty line, which parseUnsigned rejects and which
    // leaves driverName empty.
    std::getline(file, line);
    return line;
}

std::vector<std::string> directoryNames(const fs::path& directory) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code forms never throw. The loop stops at the first error and keeps the names read
    // so far.
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    return names;
}

std::vector<ScsiHost> readHosts(const fs::path& sysfsRoot) {
    std::vector<ScsiHost> hosts;
    const fs::path classDir = sysfsRoot / "class" / "scsi_host";
    for (const std::string& name : directoryNames(classDir)) {
        ScsiHost host;
        // "host3" gives number 3. Names without the host prefix, or with a non-numeric tail such
        // as "hostX", are skipped.
        if (name.rfind("host", 0) != 0 || !parseUnsigned(std::string_view(name).substr(4), host.number)) {
            continue;
        }
        host.driverName = readFirstLine(classDir / name / "proc_name");
        hosts.push_back(std::move(host));
    }
    std::sort(hosts.begin(), hosts.end(),
              [](const ScsiHost& a, const ScsiHost& b) { return a.number < b.number; });
    return hosts;
}

// The sgN entry of a device, if the sg driver has given it one.
std::string genericNodeName(const fs::path& deviceDir) {
    for (const std::string& name : directoryNames(deviceDir / "scsi_generic")) {
        unsigned number;
        // The first sgN entry the listing yields is returned.
        if (name.rfind("sg", 0) == 0 && parseUnsigned(std::string_view(name).substr(2), number)) {
            return name;
        }
    }
    return {};
}

// The srN entry of a CD/DVD device's block folder, when the sr driver has bound it.
std::string blockDeviceName(const fs::path& deviceDir) {
    for (const std::string& name : directoryNames(deviceDir / "block")) {
        unsigned number;
        if (name.rfind("sr", 0) == 0 && parseUnsigned(std::string_view(name).substr(2), number)) return name;
    }
    return {};
}

std::vector<ScsiDevice> readDevices(const fs::path& sysfsRoot, const fs::path& devRoot) {
    std::vector<ScsiDevice> devices;
    const fs::path busDir = sysfsRoot / "bus" / "scsi" / "devices";
    for (const std::string& name : directoryNames(busDir)) {
        ScsiDevice device;
        if (!parseScsiAddress(name, device.address)) continue;  // host0, target0:0:0 and the like
        unsigned type;
        // Only values that fit the five-bit type field, 0 to 31, are taken. Anything else, or an
        // unreadable file, leaves the default from ScsiDevice.
        if (parseUnsigned(readFirstLine(busDir / name / "type"), type) && type <= 0x1F) {
            device.deviceType = static_cast<std::uint8_t>(type);
        }
        const std::string node = genericNodeName(busDir / name);
        if (!node.empty()) device.node = (devRoot / node).string();
        device.blockName = blockDeviceName(busDir / name);
        devices.push_back(std::move(device));
    }
    std::sort(devices.begin(), devices.end(), [](const ScsiDevice& a, const ScsiDevice& b) {
        const ScsiAddress& x = a.address;
        const ScsiAddress& y = b.address;
        // std::tie compares field by field, so 0:0:1:0 comes before 1:0:0:0.
        return std::tie(x.host, x.channel, x.target, x.lun) < std::tie(y.host, y.channel, y.target, y.lun);
    });
    return devices;
}

}  // namespace

bool parseScsiAddress(const std::string& text, ScsiAddress& address) {
    unsigned* const fields[] = {&address.host, &address.channel, &address.target, &address.lun};
    std::string_view rest = text;
    for (std::size_t i = 0; i < 4; ++i) {
        // The first three fields end at a colon and the last runs to the end of the text.
        // "1:0:2:0" parses. "1:0:2" fails on an empty fourth field, and "1:0:2:0:5" fails because
        // "0:5" is not a number.
        const std::size_t colon = i < 3 ? rest.find(':') : rest.size();
        if (colon == std::string_view::npos || !parseUnsigned(rest.substr(0, colon), *fields[i])) return false;
        // min keeps remove_prefix in range on the last field, where colon equals the size.
        rest.remove_prefix(std::min(colon + 1, rest.size()));
    }
    return true;
}

ScsiTopology readScsiTopology(const fs::path& sysfsRoot, const fs::path& devRoot) {
    return {readHosts(sysfsRoot), readDevices(sysfsRoot, devRoot)};
}

}  // namespace tindra::sg
