// Discovery answers, asynchronous completion and strictness of the emulated layer.
#include <gtest/gtest.h>

#include <string>

#include "SimRequests.h"

namespace tindra::sim::test {
namespace {

// Adapter 0 holds a CD-ROM drive at target 1. Adapter 1 exists only through its disk at target 3
// and reports no targets.
SimConfig twoAdapters() {
    SimConfig config;
    config.addDrive(0, 1).revision = "LH10";
    // addDrive makes the adapter entry as well, which the next line relies on when indexing
    // adapters[1].
    config.addDrive(1, 3).deviceType = aspi::DTYPE_DASD;
    config.adapters[1].maxTargets = 0;
    return config;
}

TEST(EmulatorDiscovery, SupportWordAdaptersAndDeviceTypes) {
    Emulator emulator(twoAdapters());
    // High byte SS_COMP, low byte two adapters.
    EXPECT_EQ(emulator.getSupportInfo(), 0x0102u);

    aspi::SRB_HAInquiry adapter{};
    adapter.SRB_Cmd = aspi::SC_HA_INQUIRY;
    adapter.SRB_HaId = 1;
    EXPECT_EQ(emulator.sendCommand(&adapter), aspi::SS_COMP);
    EXPECT_EQ(adapter.SRB_Status, aspi::SS_COMP);
    // Byte 45 is HA_Unique[3] of the ASPI adapter-inquiry record, where the maximum target count
    // is reported. Adapter 1, configured with 0, reports 0.
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(&adapter)[45], 0);  // maximum targets 0
    adapter.SRB_HaId = 0;
    emulator.sendCommand(&adapter);
    // Adapter 0 has no setting and reports 8.
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(&adapter)[45], 8);
    adapter.SRB_HaId = 2;
    // Adapter 2 was never configured; the return value and the SRB status agree.
    EXPECT_EQ(emulator.sendCommand(&adapter), aspi::SS_INVALID_HA);

    struct Probe {
        std::uint8_t adapter, target, lun, status, type;
    };
    // Adapter 1's disk is found although the adapter reports no targets. A missing target, a LUN
    // other than 0 on a present target, and an unknown adapter each fail with their own status.
    for (const Probe& probe : {Probe{0, 1, 0, aspi::SS_COMP, aspi::DTYPE_CDROM},
                               Probe{1, 3, 0, aspi::SS_COMP, aspi::DTYPE_DASD},
                               Probe{0, 2, 0, aspi::SS_NO_DEVICE, 0}, Probe{0, 1, 1, aspi::SS_NO_DEVICE, 0},
                               Probe{2, 0, 0, aspi::SS_INVALID_HA, 0}}) {
        aspi::SRB_GDEVBlock device{};
        device.SRB_Cmd = aspi::SC_GET_DEV_TYPE;
        device.SRB_HaId = probe.adapter;
        device.SRB_Target = probe.target;
        device.SRB_Lun = probe.lun;
        EXPECT_EQ(emulator.sendCommand(&device), probe.status) << int(probe.adapter) << ":" << int(probe.target);
        EXPECT_EQ(device.SRB_Status, probe.status);
        // The device type is checked only on success, since a failing probe carries 0 as its
        // expected type.
        if (probe.status == aspi::SS_COMP) {
            EXPECT_EQ(device.SRB_DeviceType, probe.type);
        }
    }
}

TEST(EmulatorDiscovery, SupportWordWithoutAdaptersOrWithAnotherStatus) {
    // An empty configuration gives SS_NO_ADAPTERS (0xE8) with a count of 0. A configured status
    // replaces the high byte while the count of 2 stays.
    EXPECT_EQ(Emulator(SimConfig{}).getSupportInfo(), 0xE800u);
    SimConfig config = twoAdapters();
    config.supportStatus = aspi::SS_NO_ADAPTERS;
    EXPECT_EQ(Emulator(config).getSupportInfo(), 0xE802u);
}

TEST(EmulatorDiscovery, TimeoutRecordsAreRememberedPerTarget) {
    Emulator emulator(twoAdapters());
    aspi::SRB_GetSetTimeouts record{};
    record.SRB_Cmd = aspi::SC_GETSET_TIMEOUTS;
    // Direction out sets the timeout. SRB_HaId stays 0 from the zero initialisation, so this
    // addresses 0:1.
    record.SRB_Flags = aspi::SRB_DIR_OUT;
    record.SRB_Target = 1;
    record.SRB_Timeout = 14;
    EXPECT_EQ(emulator.sendCommand(&record), aspi::SS_COMP);
    EXPECT_EQ(record.SRB_Status, aspi::SS_COMP);
    EXPECT_EQ(emulator.targetTimeout(0, 1), 14u);
    // The timeout request itself is traced, with the value set.
    EXPECT_EQ(emulator.trace().back().timeout, 14u);
    record.SRB_Target = 5;
    // There is no drive at 0:5, so the timeout is refused.
    EXPECT_EQ(emulator.sendCommand(&record), aspi::SS_NO_DEVICE);
}

TEST(EmulatorCompletion, ExecuteIsPendingUntilTheClockReachesIt) {
    SimConfig config = twoAdapters();
    // Each execute completes latencyMs after it is received, on the emulator's own clock.
    config.latencyMs = 3;
    // Boot firmware changes the revision field that INQUIRY answers.
    config.drives[0].firmwareState = FirmwareState::Boot;
    Emulator emulator(config);
    emulator.advanceTo(100);
    Exec request = inquiry(0, 1);
    // sendCommand returns at once with the request pending. The SRB status is updated when the
    // clock reaches the completion time.
    EXPECT_EQ(emulator.sendCommand(&request.srb), aspi::SS_PENDING);
    EXPECT_EQ(request.status(), aspi::SS_PENDING);
    // Received at 100 with a latency of 3, so due at 103.
    EXPECT_EQ(emulator.nextEventMs(), 103u);
    emulator.advanceTo(102);
    EXPECT_EQ(request.status(), aspi::SS_PENDING);
    // The clock only moves forward, so it stays at 102.
    emulator.advanceTo(50);  // a clock stepping back is ignored
    // Reaching 103 completes the request and leaves no event waiting.
    emulator.advanceTo(103);
    EXPECT_EQ(request.status(), aspi::SS_COMP);
    // Bytes 8 to 35 of standard INQUIRY data hold vendor, product and revision; the revision field
    // shows the boot firmware.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&request.buffer[8]), 28), "NORLO   DVD-RW LHM-610  BOOT");
    EXPECT_EQ(request.buffer[0], aspi::DTYPE_CDROM);
    EXPECT_FALSE(emulator.nextEventMs().has_value());

    const auto trace = emulator.trace();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].receivedMs, 100u);
    EXPECT_EQ(trace[0].completedMs, 103u);
    // The trace holds all 12 bytes the request carries, with the allocation length 0x24 = 36.
    EXPECT_EQ(trace[0].cdbHex(), "12 00 00 00 24 00 00 00 00 00 00 00");
    // status 1 is SS_COMP.
    EXPECT_EQ(toJsonLine(trace[0]),
              "{\"time\":100,\"done\":103,\"request\":\"exec\",\"adapter\":0,\"target\":1,\"lun\":0,"
              "\"cdb\":\"12 00 00 00 24 00 00 00 00 00 00 00\",\"direction\":\"in\",\"length\":36,"
              "\"data_sha256\":\"\",\"status\":1}");
}

TEST(EmulatorCompletion, CheckConditionPutsFixedSenseAndLeavesItAloneOnSuccess) {
    Emulator emulator(twoAdapters());
    // Opcode 0xEE is not one the drive knows; the request has no data and no direction.
    Exec bad(0, 1, {0xEE}, 0, 0);
    EXPECT_EQ(emulator.sendCommand(&bad.srb), aspi::SS_PENDING);
    EXPECT_EQ(bad.status(), aspi::SS_PENDING);
    // Even a failing request waits for its completion time.
    emulator.advanceTo(*emulator.nextEventMs());
    EXPECT_EQ(bad.status(), aspi::SS_ERR);
    EXPECT_EQ(bad.srb.SRB_TargStat, aspi::STATUS_CHKCOND);
    // Fixed-format sense: response code 0x70 in byte 0 and additional length 10 in byte 7.
    EXPECT_EQ(bad.srb.SenseArea[0], 0x70);
    EXPECT_EQ(bad.srb.SenseArea[7], 10);
    EXPECT_EQ(bad.sense(), SenseInvalidOpcode);

    // The same record reused: a good request does not touch the sense area.
    std::memset(bad.srb.CDBByte, 0, sizeof bad.srb.CDBByte);
    // Zeroing the command block turned the request into TEST UNIT READY with no data, and its
    // success leaves the earlier sense in place.
    EXPECT_EQ(run(emulator, bad), aspi::SS_COMP);
    EXPECT_EQ(bad.sense(), SenseInvalidOpcode);
}

TEST(EmulatorStrictness, MalformedRequestsGetIllegalRequest) {
    struct Case {
        const char* what;
        Exec request;
        SenseCode sense;
    };
    // A valid INQUIRY whose command block length is cut to 6 after it is built.
    Exec shortBlock = inquiry(0, 1);
    shortBlock.srb.SRB_CDBLen = 6;
    // Each request is malformed in one way and must end in CHECK CONDITION with the given sense.
    // An unknown opcode, vendor group or vendor function gives invalid opcode. A bad field,
    // length, direction or control byte (bit 0 link, bit 2 NACA) gives invalid field.
    Case cases[] = {
        {"unknown opcode", Exec(0, 1, {0x28}, aspi::SRB_DIR_IN, 2048), SenseInvalidOpcode},
        {"unknown vendor function", Exec(0, 1, {0xF3, 0x0F, 0x55}, 0, 0), SenseInvalidOpcode},
        {"unknown vendor group", Exec(0, 1, {0xF3, 0x0D, 0x02}, aspi::SRB_DIR_IN, 128), SenseInvalidOpcode},
        {"INQUIRY direction out", Exec(0, 1, {0x12, 0, 0, 0, 36}, aspi::SRB_DIR_OUT, 36), SenseInvalidField},
        {"INQUIRY buffer shorter than asked", Exec(0, 1, {0x12, 0, 0, 0, 36}, aspi::SRB_DIR_IN, 20), SenseInvalidField},
        {"INQUIRY of an unsupported page", Exec(0, 1, {0x12, 1, 0x80, 0, 36}, aspi::SRB_DIR_IN, 36), SenseInvalidField},
        {"INQUIRY page without EVPD", Exec(0, 1, {0x12, 0, 0x80, 0, 36}, aspi::SRB_DIR_IN, 36), SenseInvalidField},
        {"INQUIRY with NACA", Exec(0, 1, {0x12, 0, 0, 0, 36, 0x04}, aspi::SRB_DIR_IN, 36), SenseInvalidField},
        {"WRITE BUFFER linked", Exec(0, 1, {0x3B, 1, 1, 0, 0, 0, 0, 0, 0, 0x01}, aspi::SRB_DIR_OUT, 0),
         SenseInvalidField},
        {"WRITE BUFFER with NACA", Exec(0, 1, {0x3B, 1, 1, 0, 0, 0, 0, 0, 0, 0x84}, aspi::SRB_DIR_OUT, 0),
         SenseInvalidField},
        {"commit linked", Exec(0, 1, {0xF3, 0x0F, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}, 0, 0), SenseInvalidField},
        {"REQUEST SENSE in descriptor format", Exec(0, 1, {0x03, 1, 0, 0, 18}, aspi::SRB_DIR_IN, 18),
         SenseInvalidField},
        {"command block of 6", std::move(shortBlock), SenseInvalidField},
        {"TEST UNIT READY with data", Exec(0, 1, {0x00}, aspi::SRB_DIR_IN, 4), SenseInvalidField},
        {"probe direction none", Exec(0, 1, {0xF3, 0x0F, 0x00}, 0, 0), SenseInvalidField},
        {"page 6", Exec(0, 1, {0xF3, 0x0F, 0x02, 0, 0, 0, 6, 0, 0x80}, aspi::SRB_DIR_IN, 128), SenseInvalidField},
        {"page write of 64", Exec(0, 1, {0xF3, 0x0F, 0x01, 0, 0, 0, 7, 0, 0x40}, aspi::SRB_DIR_OUT, 64),
         SenseInvalidField},
        {"block length disagrees", Exec(0, 1, {0xF3, 0x0F, 0x82, 0, 0, 0, 0, 0, 0x80, 0}, aspi::SRB_DIR_OUT, 0x4000),
         SenseInvalidField},
        {"block beyond the flash", writeBlock(0, 1, 0x1FC000, 0x8000), SenseInvalidField},
        {"commit with data direction", Exec(0, 1, {0xF3, 0x0F, 0x80, 1}, aspi::SRB_DIR_OUT, 0), SenseInvalidField},
        {"WRITE BUFFER byte 6 set", Exec(0, 1, {0x3B, 7, 0, 0, 0, 0, 1, 0, 0, 0x80}, aspi::SRB_DIR_OUT, 0),
         SenseInvalidField},
        {"WRITE BUFFER mode 5", writeBuffer(0, 1, 5, 0, 0, 0, 0), SenseInvalidField},
    };
    Emulator emulator(twoAdapters());
    for (Case& c : cases) {
        EXPECT_EQ(run(emulator, c.request), aspi::SS_ERR) << c.what;
        EXPECT_EQ(c.request.sense(), c.sense) << c.what;
    }
    // None of the rejected block writes counts, including the one ending at 0x1FC000 + 0x8000 =
    // 0x204000.
    EXPECT_EQ(emulator.driveState(0, 1)->blocksWritten, 0u);
}

TEST(EmulatorStrictness, RequestsToMissingDevicesCompleteAtOnce) {
    Emulator emulator(twoAdapters());
    // A present adapter with no drive at target 4.
    Exec missing = inquiry(0, 4);
    // Errors found at submission return at once instead of SS_PENDING.
    EXPECT_EQ(emulator.sendCommand(&missing.srb), aspi::SS_NO_DEVICE);
    EXPECT_EQ(missing.status(), aspi::SS_NO_DEVICE);
    Exec noAdapter = inquiry(5, 1);
    EXPECT_EQ(emulator.sendCommand(&noAdapter.srb), aspi::SS_INVALID_HA);
}

}  // namespace
}  // namespace tindra::sim::test
