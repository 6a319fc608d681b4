/*
 * Decides which requests the check mode lets through, and formats a refused request's command
 * block for the program's fault list.
 */
#include "drive/ReadOnlyRequests.h"

#include <array>
#include <cstdio>
#include <cstdint>

namespace tindra {

namespace {

constexpr std::uint8_t OpInquiry = 0x12;
constexpr std::uint8_t OpTestUnitReady = 0x00;
constexpr std::uint8_t OpVendor = 0xF3;

// One read of the F3h group; carriesData false means that function passes only when it moves no
// data.
struct VendorRead {
    std::uint8_t group;
    std::uint8_t function;
    bool carriesData;
};

constexpr std::array<VendorRead, 3> VendorReads{{
    {0x0E, 0x02, true},   // vendor information
    {0x0F, 0x02, true},   // configuration page
    {0x0F, 0x00, false},  // probe: no data at all
}};

}  // namespace

bool isReadOnlyRequest(const aspi::SRB_ExecSCSICmd& request) {
    // Any request with the outgoing bit set is refused first, whatever its opcode.
    if ((request.SRB_Flags & aspi::SRB_DIR_OUT) != 0) return false;
    const std::uint8_t* cdb = request.CDBByte;
    if (cdb[0] == OpInquiry || cdb[0] == OpTestUnitReady) return true;
    if (cdb[0] != OpVendor) return false;
    for (const VendorRead& read : VendorReads) {
        // The probe passes only with SRB_BufLen 0, so a probe asking for 16 bytes is refused even
        // though it is flagged as a read.
        if (cdb[1] == read.group && cdb[2] == read.function) return read.carriesData || request.SRB_BufLen == 0;
    }
    return false;
}

std::string commandBlockText(const aspi::SRB_ExecSCSICmd& request) {
    std::string text;
    // SRB_CDBLen is clamped to the CDB array, and the bytes come out as upper-case hex separated
    // by single spaces.
    const std::size_t length = request.SRB_CDBLen < sizeof request.CDBByte ? request.SRB_CDBLen : sizeof request.CDBByte;
    for (std::size_t i = 0; i < length; ++i) {
        char part[4];
        std::snprintf(part, sizeof part, "%02X", request.CDBByte[i]);
        if (i != 0) text += ' ';
        text += part;
    }
    return text;
}

}  // namespace tindra
