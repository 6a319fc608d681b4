// Request records for the emulator tests, filled the way the program's command layer fills them.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "Emulator.h"
#include "ExecRecord.h"
#include "layer/AspiRecords.h"

namespace tindra::sim::test {

// Owns one execute record and a 64 KiB zeroed buffer; the record's buffer pointer is set to that
// buffer at construction, and the sense accessors read the record's SenseArea after completion.
struct Exec {
    aspi::SRB_ExecSCSICmd srb{};
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(65536, 0);

    Exec(std::uint8_t adapter, std::uint8_t target, std::initializer_list<std::uint8_t> cdb,
         std::uint8_t direction, std::uint32_t length) {
        srb = ::tindra::test::execRecord(adapter, target, direction, buffer.data(), length, cdb);
    }
    std::uint8_t status() const { return srb.SRB_Status; }
    // Answers sense byte 2 whole, without masking off its upper bits.
    std::uint8_t senseKey() const { return srb.SenseArea[2]; }
    // Bytes 2, 12 and 13 are the sense key, additional sense code and qualifier in fixed-format
    // SCSI sense data.
    SenseCode sense() const { return {srb.SenseArea[2], srb.SenseArea[12], srb.SenseArea[13]}; }
};

// Only kind and at are set; every other Fault field keeps its default.
inline Fault faultAt(FaultKind kind, std::uint32_t occurrence) {
    Fault fault;
    fault.kind = kind;
    fault.at = occurrence;
    return fault;
}

// Sends the request and runs the clock until it has completed; answers its status.
inline std::uint8_t run(Emulator& emulator, Exec& request) {
    // A copied Exec still carries a pointer to the source's vector, so the pointer is set again
    // here to the buffer of the request actually sent.
    request.srb.SRB_BufPointer = request.buffer.data();
    emulator.sendCommand(&request.srb);
    // Each pass jumps the clock straight to the next scheduled event; with no event left the loop
    // stops and the status may still read pending.
    while (request.status() == aspi::SS_PENDING) {
        const auto next = emulator.nextEventMs();
        if (!next) break;
        emulator.advanceTo(*next);
    }
    return request.status();
}

inline Exec inquiry(std::uint8_t a, std::uint8_t t) { return Exec(a, t, {0x12, 0, 0, 0, 36}, aspi::SRB_DIR_IN, 36); }
inline Exec testUnitReady(std::uint8_t a, std::uint8_t t) { return Exec(a, t, {0x00}, 0, 0); }
inline Exec readConfigPage(std::uint8_t a, std::uint8_t t) {
    // CDB byte 8 holds 0x80, the same 128 bytes given as the transfer length.
    return Exec(a, t, {0xF3, 0x0F, 0x02, 0, 0, 0, 7, 0, 0x80}, aspi::SRB_DIR_IN, 128);
}
inline Exec writeConfigPage(std::uint8_t a, std::uint8_t t) {
    return Exec(a, t, {0xF3, 0x0F, 0x01, 0, 0, 0, 7, 0, 0x80}, aspi::SRB_DIR_OUT, 128);
}
inline Exec readVendorInfo(std::uint8_t a, std::uint8_t t) {
    return Exec(a, t, {0xF3, 0x0E, 0x02}, aspi::SRB_DIR_IN, 128);
}
// Marked data-in but with length zero, so no data moves.
inline Exec probe(std::uint8_t a, std::uint8_t t) { return Exec(a, t, {0xF3, 0x0F, 0x00}, aspi::SRB_DIR_IN, 0); }
// The flags go in CDB byte 3 and no data is transferred.
inline Exec commit(std::uint8_t a, std::uint8_t t, std::uint8_t flags) {
    return Exec(a, t, {0xF3, 0x0F, 0x80, flags}, 0, 0);
}
// Address is big-endian in CDB bytes 4–7 and length in bytes 8–9; address 0x18000 with length
// 0x8000 gives 00 01 80 00 80 00. A 16-bit length stays within the 65536-byte buffer.
inline Exec writeBlock(std::uint8_t a, std::uint8_t t, std::uint32_t address, std::uint16_t length) {
    return Exec(a, t,
                {0xF3, 0x0F, 0x82, 0, static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
                 static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address),
                 static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)},
                aspi::SRB_DIR_OUT, length);
}
// CDB 0x3B is WRITE BUFFER: mode, buffer id, a 24-bit offset in bytes 3–5, a zero byte 6, length
// in bytes 7–8 and control in byte 9; offset 0x8000, length 0x8000 and control 0x80 give 3B 06 00
// 00 80 00 00 80 00 80.
inline Exec writeBuffer(std::uint8_t a, std::uint8_t t, std::uint8_t mode, std::uint8_t id, std::uint32_t offset,
                        std::uint16_t length, std::uint8_t control) {
    return Exec(a, t,
                {0x3B, mode, id, static_cast<std::uint8_t>(offset >> 16), static_cast<std::uint8_t>(offset >> 8),
                 static_cast<std::uint8_t>(offset), 0, static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(length), control},
                aspi::SRB_DIR_OUT, length);
}

}  // namespace tindra::sim::test
