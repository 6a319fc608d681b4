// Time-out records: kept per target in half-seconds and handed to the pass-through in seconds.
#include <gtest/gtest.h>

#include "FakeDevices.h"
#include "SptiLayer.h"
#include "SptiRecords.h"
#include "Timeout.h"

namespace tindra::spti::test {
namespace {

// Each count is halved and rounded up, with at least 1 second and at most 108000. For example, 0
// gives 1, 3 gives 2 and 15 gives 8, while 216001 and 0xFFFFFFFF both give 108000.
TEST(SptiTimeout, HalfSecondsBecomeWholeSecondsRoundedUp) {
    struct Case { std::uint32_t halfSeconds, seconds; };
    const Case cases[] = {{0, 1},       {1, 1},           {2, 1},           {3, 2},
                          {14, 7},      {15, 8},          {120, 60},        {215999, 108000},
                          {216000, 108000}, {216001, 108000}, {0xFFFFFFFF, 108000}};
    for (const Case& c : cases) {
        EXPECT_EQ(timeoutSeconds(c.halfSeconds), c.seconds) << c.halfSeconds;
    }
}

// Puts drive number n at system port port. The two drives below sit at ports 0 and 1 and are
// reached as adapters 0 and 1.
FakeDrive drive(unsigned number, std::uint8_t port) {
    FakeDrive fake;
    fake.path = "\\\\.\\CdRom" + std::to_string(number);
    fake.address = scsiAddress(port, 0, 0);
    return fake;
}

TEST(SptiTimeout, TimeoutRecordSetsThePassThroughTimeoutOfItsTargetOnly) {
    FakeDevices devices({drive(0, 0), drive(1, 1)});
    devices.workerMode = WorkerMode::Immediate;
    SptiLayer layer(devices);

    // The program's first request gives the first drive 7 seconds: 14 half-seconds.
    auto set = timeoutRecord(0, 0, aspi::SRB_DIR_OUT, 14);
    EXPECT_EQ(layer.sendCommand(&set), aspi::SS_COMP);
    EXPECT_EQ(set.SRB_Status, aspi::SS_COMP);
    // 121 half-seconds is 60.5 seconds, rounded up to 61 for adapter 1.
    auto odd = timeoutRecord(1, 0, aspi::SRB_DIR_OUT, 121);
    EXPECT_EQ(layer.sendCommand(&odd), aspi::SS_COMP);

    for (std::uint8_t ha = 0; ha < 3; ++ha) {
        // The third request goes back to adapter 0, which shows that setting adapter 1 left
        // adapter 0's 7 seconds alone.
        auto record = execRecord(ha == 2 ? 0 : ha, 0, 0, nullptr, 0, {0x00});
        layer.sendCommand(&record);
        EXPECT_EQ(record.SRB_Status, aspi::SS_COMP);
    }
    ASSERT_EQ(devices.calls.size(), 3u);
    EXPECT_EQ(devices.calls[0].timeoutSeconds, 7u);
    EXPECT_EQ(devices.calls[1].timeoutSeconds, 61u);
    EXPECT_EQ(devices.calls[2].timeoutSeconds, 7u);

    auto get = timeoutRecord(0, 0, aspi::SRB_DIR_IN, 0);
    EXPECT_EQ(layer.sendCommand(&get), aspi::SS_COMP);
    // Reading gives back the 14 half-seconds as stored, not a value rebuilt from the 7 seconds.
    EXPECT_EQ(std::uint32_t{get.SRB_Timeout}, 14u);
}

TEST(SptiTimeout, TargetWithoutARecordGetsTheDefault) {
    FakeDevices devices({drive(0, 0)});
    devices.workerMode = WorkerMode::Immediate;
    SptiLayer layer(devices);
    auto get = timeoutRecord(0, 0, aspi::SRB_DIR_IN, 0);
    EXPECT_EQ(layer.sendCommand(&get), aspi::SS_COMP);
    // The default is kept in seconds and reported in half-seconds, hence the doubling.
    EXPECT_EQ(std::uint32_t{get.SRB_Timeout}, DefaultTimeoutSeconds * 2);
    auto record = execRecord(0, 0, 0, nullptr, 0, {0x00});
    layer.sendCommand(&record);
    ASSERT_EQ(devices.calls.size(), 1u);
    EXPECT_EQ(devices.calls[0].timeoutSeconds, DefaultTimeoutSeconds);

    // A record of 0 half-seconds still leaves the drive one second.
    auto zero = timeoutRecord(0, 0, aspi::SRB_DIR_OUT, 0);
    EXPECT_EQ(layer.sendCommand(&zero), aspi::SS_COMP);
    layer.sendCommand(&record);
    // Zero half-seconds becomes the one-second minimum, not the default.
    EXPECT_EQ(devices.calls.at(1).timeoutSeconds, 1u);
}

// No worker mode is set here. Each refusal is both returned by sendCommand and written to
// SRB_Status.
TEST(SptiTimeout, RecordsForMissingTargetsAreRefused) {
    FakeDevices devices({drive(0, 0)});
    SptiLayer layer(devices);
    struct Case { aspi::SRB_GetSetTimeouts record; std::uint8_t status; };
    // Adapter 1 does not exist, target 3 is not on adapter 0, and flags of 0 ask neither to set
    // nor to read.
    Case cases[] = {
        {timeoutRecord(1, 0, aspi::SRB_DIR_OUT, 14), aspi::SS_INVALID_HA},
        {timeoutRecord(0, 3, aspi::SRB_DIR_OUT, 14), aspi::SS_NO_DEVICE},
        {timeoutRecord(0, 0, 0, 14), aspi::SS_INVALID_SRB},
    };
    for (Case& c : cases) {
        EXPECT_EQ(layer.sendCommand(&c.record), c.status);
        EXPECT_EQ(c.record.SRB_Status, c.status);
    }
}

}  // namespace
}  // namespace tindra::spti::test
