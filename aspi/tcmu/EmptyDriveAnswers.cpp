#include "EmptyDriveAnswers.h"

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

}  // namespace tindra::tcmu
