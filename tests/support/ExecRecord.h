// An execute record filled the way the program's command layer fills it (12-byte block, 14 bytes of
// sense), for the tests of every ASPI layer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "layer/AspiRecords.h"

namespace tindra::test {

inline aspi::SRB_ExecSCSICmd execRecord(std::uint8_t haId, std::uint8_t target, std::uint8_t flags,
                                        std::uint8_t* buffer, std::uint32_t length,
                                        std::span<const std::uint8_t> cdb) {
    aspi::SRB_ExecSCSICmd record{};
    record.SRB_Cmd = aspi::SC_EXEC_SCSI_CMD;
    record.SRB_HaId = haId;
    record.SRB_Target = target;
    record.SRB_Flags = flags;
    record.SRB_BufPointer = buffer;
    record.SRB_BufLen = length;
    record.SRB_SenseLen = aspi::SENSE_LEN;
    record.SRB_CDBLen = 12;
    std::copy_n(cdb.begin(), std::min(cdb.size(), sizeof record.CDBByte), record.CDBByte);
    return record;
}

inline aspi::SRB_ExecSCSICmd execRecord(std::uint8_t haId, std::uint8_t target, std::uint8_t flags,
                                        std::uint8_t* buffer, std::uint32_t length,
                                        std::initializer_list<std::uint8_t> cdb) {
    return execRecord(haId, target, flags, buffer, length, std::span<const std::uint8_t>(cdb.begin(), cdb.size()));
}

}  // namespace tindra::test
