#include "EmptyDriveAnswers.h"

#include "drive/AspiRecords.h"

namespace tindra::tcmu {

bool answeredAsEmptyDrive(std::uint8_t opcode) {
    switch (opcode) {
    case 0x1A:  // MODE SENSE(6)
    case 0x1B:  // START STOP UNIT
    case 0x1E:  // PREVENT ALLOW MEDIUM REMOVAL
    case 0x25:  // READ CAPACITY
    case 0x28:  // READ(10)
    case 0x42:  // READ SUB-CHANNEL
    case 0x43:  // READ TOC/PMA/ATIP
    case 0x46:  // GET CONFIGURATION
    case 0x4A:  // GET EVENT STATUS NOTIFICATION
    case 0x51:  // READ DISC INFORMATION
    case 0x52:  // READ TRACK INFORMATION
    case 0x5A:  // MODE SENSE(10)
    case 0xA8:  // READ(12)
    case 0xAD:  // READ DISC STRUCTURE
    case 0xBB:  // SET CD SPEED
    case 0xBD:  // MECHANISM STATUS
    case 0xBE:  // READ CD
        return true;
    default:
        return false;
    }
}

std::uint8_t driveDataDirection(std::span<const std::uint8_t> cdb) {
    if (cdb.empty()) return 0;
    const bool vendorFlash = cdb.size() >= 3 && cdb[0] == 0xF3 && cdb[1] == 0x0F;
    // WRITE BUFFER, and F3 0F 01 (configuration page) and F3 0F 82 (flash block), send data.
    if (cdb[0] == 0x3B || (vendorFlash && (cdb[2] == 0x01 || cdb[2] == 0x82))) return aspi::SRB_DIR_OUT;
    // TEST UNIT READY and the commit F3 0F 80 move none.
    if (cdb[0] == 0x00 || (vendorFlash && cdb[2] == 0x80)) return 0;
    // Every other command reads, also when it asks for no bytes (the probe F3 0F 00 does).
    return aspi::SRB_DIR_IN;
}

}  // namespace tindra::tcmu
