/*
 * Stands in for SCSI drives behind the ASPI interface. attach gives the program a ForwardingAspi
 * that hands each call back to this object. sendCommand answers adapter inquiry, device type and
 * timeout requests itself and passes SCSI execution to execute. execute advances the virtual clock
 * by latencyMs per command, logs a line of the form "d<target> <command>", and answers from the
 * target ScriptedDrive's fields, so tests can read each drive's history through commandsOf.
 */
#include "ScriptedDrives.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "layer/AspiRecords.h"

namespace tindra::testing {

namespace {

// Writes exactly width bytes with no terminator: shorter text is padded with blanks and longer
// text is cut, e.g. "KV2" in the 4-byte revision becomes "KV2 ".
void putText(std::array<std::uint8_t, 36>& data, std::size_t offset, std::size_t width, const std::string& text) {
    for (std::size_t i = 0; i < width; ++i) {
        data[offset + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
    }
}

// Upper-case hex with no prefix or padding, so function 0x0E02 is logged as E02.
std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// Holds only a reference, so the ScriptedDrives must outlive every Aspi that attach returns.
class ForwardingAspi : public Aspi {
public:
    explicit ForwardingAspi(ScriptedDrives& drives) : drives_(drives) {}
    std::uint32_t getSupportInfo() override { return drives_.getSupportInfo(); }
    std::uint32_t sendCommand(void* request) override { return drives_.sendCommand(request); }

private:
    ScriptedDrives& drives_;
};

}  // namespace

void ScriptedDrive::setIdentity(const std::string& vendor, const std::string& product, const std::string& revision) {
    putText(inquiryData, 8, 8, vendor);
    putText(inquiryData, 16, 16, product);
    putText(inquiryData, 32, 4, revision);
}

void ScriptedDrive::setRevision(const std::string& revision) { putText(inquiryData, 32, 4, revision); }

// Lays the key out as three byte-and-complement pairs at page offsets 122..127, e.g. 0x11 becomes
// 0x11 0xEE.
void ScriptedDrive::setKey(std::uint8_t k0, std::uint8_t k1, std::uint8_t k2) {
    const std::uint8_t key[3] = {k0, k1, k2};
    for (std::size_t i = 0; i < 3; ++i) {
        page7[122 + 2 * i] = key[i];
        page7[123 + 2 * i] = static_cast<std::uint8_t>(~key[i]);
    }
}

// Peripheral type 5 is the SCSI CD/DVD device type. The default key 11 22 33 matches the key in
// makePlainSlot's image.
ScriptedDrive& ScriptedDrives::add(const std::string& revision) {
    ScriptedDrive& drive = drives.emplace_back();
    drive.inquiryData[0] = 0x05;
    drive.setIdentity("NORLO", "DVD-RW LKM-310", revision);
    drive.vendorInfo[79] = '3';
    drive.page7[7] = 'O';
    drive.setKey(0x11, 0x22, 0x33);
    return drive;
}

std::unique_ptr<Aspi> ScriptedDrives::attach() { return std::make_unique<ForwardingAspi>(*this); }

// Zero when no drive is scripted, which the program shows as no device.
std::uint32_t ScriptedDrives::getSupportInfo() const { return drives.empty() ? 0 : 0x0101; }

// Keeps only this drive's lines and strips the "d<n> " prefix from each.
std::vector<std::string> ScriptedDrives::commandsOf(std::size_t drive) const {
    const std::string prefix = "d" + std::to_string(drive) + " ";
    std::vector<std::string> found;
    for (const auto& line : log) {
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line.substr(prefix.size()));
    }
    return found;
}

std::uint32_t ScriptedDrives::sendCommand(void* request) {
    auto* header = static_cast<aspi::SRB_Header*>(request);
    switch (header->SRB_Cmd) {
        case aspi::SC_HA_INQUIRY: {
            auto* inquiry = static_cast<aspi::SRB_HAInquiry*>(request);
            inquiry->HA_Unique[3] = 8;
            inquiry->SRB_Status = aspi::SS_COMP;
            return aspi::SS_COMP;
        }
        case aspi::SC_GET_DEV_TYPE: {
            auto* device = static_cast<aspi::SRB_GDEVBlock*>(request);
            // Only adapter 0 exists, and target numbers index drives directly.
            if (device->SRB_HaId != 0 || device->SRB_Target >= drives.size()) {
                device->SRB_Status = aspi::SS_NO_DEVICE;
                return aspi::SS_NO_DEVICE;
            }
            device->SRB_DeviceType = aspi::DTYPE_CDROM;
            device->SRB_Status = aspi::SS_COMP;
            return aspi::SS_COMP;
        }
        case aspi::SC_GETSET_TIMEOUTS:
            header->SRB_Status = aspi::SS_COMP;
            return aspi::SS_COMP;
        case aspi::SC_EXEC_SCSI_CMD: return execute(request);
        default: header->SRB_Status = aspi::SS_INVALID_CMD; return aspi::SS_INVALID_CMD;
    }
}

// Always returns SS_PENDING; the real outcome is left in SRB_Status for the caller to read.
std::uint32_t ScriptedDrives::execute(void* request) {
    auto& srb = *static_cast<aspi::SRB_ExecSCSICmd*>(request);
    system_.advanceTo(system_.nowMs + latencyMs);
    const std::uint8_t* cdb = srb.CDBByte;
    const std::string prefix = "d" + std::to_string(srb.SRB_Target) + " ";

    // Fails the request; `senseKey` 0 leaves the sense area as the last request left it.
    auto fail = [&](std::uint8_t senseKey) {
        if (senseKey != 0) {
            std::memset(srb.SenseArea, 0, sizeof srb.SenseArea);
            srb.SenseArea[0] = 0x70;
            srb.SenseArea[2] = senseKey;
        }
        srb.SRB_Status = aspi::SS_ERR;
        return aspi::SS_PENDING;
    };
    auto good = [&]() {
        srb.SRB_Status = aspi::SS_COMP;
        return aspi::SS_PENDING;
    };
    // Copies at most SRB_BufLen bytes, so a short buffer receives only a prefix.
    auto dataIn = [&](const std::uint8_t* data, std::size_t size) {
        std::memcpy(srb.SRB_BufPointer, data, std::min<std::size_t>(size, srb.SRB_BufLen));
    };

    // An unknown target is logged as "?" and fails without fresh sense data.
    if (srb.SRB_Target >= drives.size()) {
        log.push_back(prefix + "?");
        return fail(0);
    }
    ScriptedDrive& drive = drives[srb.SRB_Target];
    // Vendor commands use opcode 0xF3, and CDB bytes 1 and 2 form the function, e.g. 0x0E, 0x02
    // gives 0x0E02.
    const bool vendor = cdb[0] == 0xF3;
    const int function = vendor ? cdb[1] * 256 + cdb[2] : -1;

    if (cdb[0] == 0x12) {
        log.push_back(prefix + "inquiry");
        // Inquiries are counted from 1. The request fails if the drive never answers, if this
        // number is listed in unansweredInquiries, or from silentFromInquiry onward, where 0 turns
        // that rule off.
        const int number = ++drive.inquiries;
        if (!drive.answersInquiry || drive.unansweredInquiries.count(number) != 0 ||
            (drive.silentFromInquiry != 0 && number >= drive.silentFromInquiry)) {
            return fail(0);
        }
        dataIn(drive.inquiryData.data(), drive.inquiryData.size());
        return good();
    }
    if (cdb[0] == 0x00) {
        log.push_back(prefix + "testUnitReady");
        // Unit attention (sense key 6) repeats forever if set; otherwise queued sense keys are
        // used up in order, with 0 meaning ready. Once the queue is empty, the drive either stays
        // silent or reports ready.
        if (drive.unitAttentionForever) return fail(6);
        if (drive.unitReadyAnswers.empty()) return drive.silentAfterAnswers ? fail(0) : good();
        const std::uint8_t key = drive.unitReadyAnswers.front();
        drive.unitReadyAnswers.pop_front();
        return key == 0 ? good() : fail(key);
    }
    if (cdb[0] == 0x3B) {
        // A 24-bit offset from bytes 3..5 and a 16-bit length from bytes 7..8. This opcode is not
        // a vendor command, so it is logged and accepted even by drives that refuse vendor
        // commands.
        const std::uint32_t offset = (cdb[3] << 16) | (cdb[4] << 8) | cdb[5];
        const std::uint32_t length = (cdb[7] << 8) | cdb[8];
        log.push_back(prefix + "writeBuffer " + std::to_string(cdb[1]) + " " + std::to_string(cdb[2]) + " " +
                      hex(offset) + " " + hex(length) + " " + hex(cdb[9]));
        return good();
    }
    // Every vendor function is refused with sense key 5, and the function number is logged in hex.
    if (vendor && !drive.acceptsVendorCommands) {
        log.push_back(prefix + "vendor " + hex(static_cast<std::uint32_t>(function)) + " refused");
        return fail(5);
    }
    switch (function) {
        case 0x0E02:
            log.push_back(prefix + "readVendorInfo");
            if (!drive.vendorInfoReadable) return fail(5);
            dataIn(drive.vendorInfo.data(), drive.vendorInfo.size());
            return good();
        case 0x0F00:
            log.push_back(prefix + "probeVendorCommands");
            return drive.acceptsProbe ? good() : fail(5);
        case 0x0F02:
            log.push_back(prefix + "readConfigPage " + std::to_string(cdb[6]));
            // pageReadsBeforeFailure at 0 fails with sense key 3. A positive count allows that
            // many reads, and a negative one never runs out.
            if (!drive.pageReadable || drive.pageReadsBeforeFailure == 0) return fail(3);
            if (drive.pageReadsBeforeFailure > 0) --drive.pageReadsBeforeFailure;
            dataIn(drive.page7.data(), drive.page7.size());
            return good();
        case 0x0F01: {
            // Replaces up to 128 bytes of the page and logs the buffer length, which the key tests
            // expect to be 128.
            std::memcpy(drive.page7.data(), srb.SRB_BufPointer, std::min<std::size_t>(128, srb.SRB_BufLen));
            log.push_back(prefix + "writeConfigPage " + std::to_string(cdb[6]) + " " + std::to_string(srb.SRB_BufLen));
            return good();
        }
        case 0x0F80:
            log.push_back(prefix + "commitFirmware " + std::to_string(cdb[3]));
            // A failed commit reports sense key 4. A successful one can change the revision that
            // later inquiries return.
            if (!drive.commitSucceeds) return fail(4);
            if (!drive.revisionAfterCommit.empty()) drive.setRevision(drive.revisionAfterCommit);
            return good();
        case 0x0F82: {
            // A 32-bit address from CDB bytes 4..7, logged together with the buffer length.
            const std::uint32_t address = (cdb[4] << 24) | (cdb[5] << 16) | (cdb[6] << 8) | cdb[7];
            log.push_back(prefix + "writeFirmwareBlock " + hex(address) + " " + hex(srb.SRB_BufLen));
            return good();
        }
        default: log.push_back(prefix + "unknown"); return fail(5);
    }
}

}  // namespace tindra::testing
