// SC_EXEC_SCSI_CMD through the SPTI layer: completion on a worker through SRB_Status, the direct
// call with an aligned buffer, the buffered fallback, sense data, and requests that cannot be sent.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

#include "FakeDevices.h"
#include "PassThrough.h"
#include "SptiLayer.h"
#include "SptiRecords.h"

namespace tindra::spti::test {
namespace {

// This is a 36-byte INQUIRY answer. Byte 0 is 05h, the CD/DVD peripheral type. The 28 identity
// characters fill bytes 8 to 35 without their NUL.
const std::vector<std::uint8_t> InquiryData = [] {
    std::vector<std::uint8_t> data(36, 0);
    const char identity[] = "NORLO   DVD-RW XR-7060  1.02";
    std::memcpy(data.data() + 8, identity, 28);
    data[0] = 0x05;
    return data;
}();

// Fixed-format sense: UNIT ATTENTION, additional sense code 28h.
const std::vector<std::uint8_t> UnitAttention = {0x70, 0, 0x06, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x28, 0x00, 0, 0, 0, 0};

// The drive is the only one, on port 1, so it is adapter 0 target 0. It answers INQUIRY (12h) with
// InquiryData, and any other command with good status and no data.
FakeDrive answeringDrive() {
    FakeDrive drive;
    drive.path = "\\\\.\\CdRom0";
    drive.address = scsiAddress(1, 0, 0);
    drive.respond = [](const SeenCall& call) {
        DriveReply reply;
        if (call.cdb.at(0) == 0x12) reply.dataIn = InquiryData;
        return reply;
    };
    return drive;
}

// One drive behind the layer.
struct Rig {
    // The layer is built from devices, so devices must be declared before it. Immediate mode is
    // the default, so jobs run inside sendCommand.
    explicit Rig(FakeDrive drive = answeringDrive(), WorkerMode mode = WorkerMode::Immediate)
        : devices({std::move(drive)}) {
        devices.workerMode = mode;
    }
    FakeDevices devices;
    SptiLayer layer{devices};
    // The buffer is 64-byte aligned and has 64 spare bytes past 64 KiB, so tests can offset into
    // it (+1, +3) and still fit a full 64 KiB transfer.
    alignas(64) std::array<std::uint8_t, 65536 + 64> transfer{};
};

TEST(SptiExecute, InquiryStaysPendingUntilTheWorkerHasSentIt) {
    Rig rig(answeringDrive(), WorkerMode::Deferred);
    auto record = execRecord(0, 0, aspi::SRB_DIR_IN, rig.transfer.data(), 36, {0x12, 0, 0, 0, 36, 0});
    // In Deferred mode nothing reaches the drive until runWorkers, so the record must still read
    // SS_PENDING.
    EXPECT_EQ(rig.layer.sendCommand(&record), aspi::SS_PENDING);
    EXPECT_EQ(statusOf(record), aspi::SS_PENDING);
    EXPECT_TRUE(rig.devices.calls.empty());

    EXPECT_EQ(rig.devices.runWorkers(), 1u);
    EXPECT_EQ(statusOf(record), aspi::SS_COMP);
    EXPECT_EQ(record.SRB_TargStat, aspi::STATUS_GOOD);
    EXPECT_TRUE(std::equal(InquiryData.begin(), InquiryData.end(), rig.transfer.begin()));
    ASSERT_EQ(rig.devices.calls.size(), 1u);
    const SeenCall& call = rig.devices.calls[0];
    EXPECT_EQ(call.code, nt::IoctlScsiPassThroughDirect);
    // The six-byte command block reaches the drive padded with zeros to 12 bytes.
    EXPECT_EQ(call.cdb, (std::vector<std::uint8_t>{0x12, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(call.dataIn, nt::ScsiIoctlDataIn);
    EXPECT_EQ(call.length, 36u);
    // The drive needs no alignment (mask 0), so the direct call transfers straight into the
    // caller's buffer.
    EXPECT_EQ(call.dataAddress, reinterpret_cast<std::uintptr_t>(rig.transfer.data()));
}

TEST(SptiExecute, CheckConditionFillsTheSenseAreaAndAGoodRequestLeavesIt) {
    bool attention = true;
    FakeDrive drive = answeringDrive();
    // The first call answers CHECK CONDITION with UnitAttention sense. Every later call answers
    // good status.
    drive.respond = [&attention](const SeenCall&) {
        DriveReply reply;
        if (std::exchange(attention, false)) {
            reply.scsiStatus = aspi::STATUS_CHKCOND;
            reply.sense = UnitAttention;
        }
        return reply;
    };
    Rig rig(drive);

    auto record = execRecord(0, 0, 0, rig.transfer.data(), 0, {0x00});
    // Filling the sense area with 0xEE shows which bytes the layer writes.
    std::memset(record.SenseArea, 0xEE, sizeof(record.SenseArea));
    EXPECT_EQ(rig.layer.sendCommand(&record), aspi::SS_PENDING);
    EXPECT_EQ(statusOf(record), aspi::SS_ERR);
    EXPECT_EQ(record.SRB_TargStat, aspi::STATUS_CHKCOND);
    EXPECT_EQ(record.SRB_HaStat, aspi::HASTAT_OK);
    EXPECT_TRUE(std::equal(record.SenseArea, record.SenseArea + 14, UnitAttention.begin()));
    // Only the 14 bytes asked for are written.
    EXPECT_EQ(record.SenseArea[14], 0xEE);
    EXPECT_EQ(record.SenseArea[15], 0xEE);
    // Direction 0 with no data length is sent as an unspecified data direction.
    EXPECT_EQ(rig.devices.calls.at(0).dataIn, nt::ScsiIoctlDataUnspecified);

    // The program does not clear the sense area between requests; a good one leaves it alone.
    EXPECT_EQ(rig.layer.sendCommand(&record), aspi::SS_PENDING);
    EXPECT_EQ(statusOf(record), aspi::SS_COMP);
    // Byte 2 still holds the sense key 06h from the earlier check condition.
    EXPECT_EQ(record.SenseArea[2], 0x06);
}

TEST(SptiExecute, MisalignedBuffersTravelThroughAnAlignedCopy) {
    FakeDrive drive = answeringDrive();
    // A mask of 3 requires 4-byte alignment, so a buffer at offset +1 cannot be handed to the
    // direct call as is.
    drive.alignmentMask = 3;
    Rig rig(drive);

    std::uint8_t* odd = rig.transfer.data() + 1;
    auto inquiry = execRecord(0, 0, aspi::SRB_DIR_IN, odd, 36, {0x12, 0, 0, 0, 36, 0});
    rig.layer.sendCommand(&inquiry);
    EXPECT_EQ(statusOf(inquiry), aspi::SS_COMP);
    // Read data comes back through the aligned copy into the caller's misaligned buffer.
    EXPECT_TRUE(std::equal(InquiryData.begin(), InquiryData.end(), odd));

    // Filling the buffer with 1 to 128 lets the check below confirm every byte was copied out in
    // order.
    std::iota(odd, odd + 128, std::uint8_t{1});
    auto page = execRecord(0, 0, aspi::SRB_DIR_OUT, odd, 128, {0xF3, 0x0F, 0x01, 0, 0, 0, 7, 0, 0x80});
    rig.layer.sendCommand(&page);
    EXPECT_EQ(statusOf(page), aspi::SS_COMP);

    ASSERT_EQ(rig.devices.calls.size(), 2u);
    for (const SeenCall& call : rig.devices.calls) {
        EXPECT_EQ(call.code, nt::IoctlScsiPassThroughDirect);
        EXPECT_EQ(call.dataAddress & 3, 0u);
        EXPECT_NE(call.dataAddress, reinterpret_cast<std::uintptr_t>(odd));
    }
    EXPECT_EQ(rig.devices.calls[1].dataOut, std::vector<std::uint8_t>(odd, odd + 128));
}

TEST(SptiExecute, ThirtyTwoKiBBlockRefusedByTheDirectCallGoesBuffered) {
    FakeDrive drive = answeringDrive();
    // The direct call fails with ErrorIoDevice for exactly 0x8000 bytes. The layer must then
    // repeat the request with the buffered call.
    drive.refuseDirect = [](std::uint32_t length) { return length == 0x8000; };
    Rig rig(drive);
    auto& transfer = rig.transfer;

    // This pattern varies across 256-byte boundaries too, so a shifted or truncated copy would not
    // compare equal.
    for (std::size_t i = 0; i < 0x8000; ++i) transfer[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    const std::vector<std::uint8_t> block(transfer.begin(), transfer.begin() + 0x8000);
    const std::initializer_list<std::uint8_t> writeBlock = {0xF3, 0x0F, 0x82, 0, 0, 0x01, 0x80, 0, 0x80, 0};
    auto record = execRecord(0, 0, aspi::SRB_DIR_OUT, transfer.data(), 0x8000, writeBlock);
    EXPECT_EQ(rig.layer.sendCommand(&record), aspi::SS_PENDING);
    EXPECT_EQ(statusOf(record), aspi::SS_COMP);

    ASSERT_EQ(rig.devices.calls.size(), 2u);
    EXPECT_EQ(rig.devices.calls[0].code, nt::IoctlScsiPassThroughDirect);
    const SeenCall& carried = rig.devices.calls[1];
    EXPECT_EQ(carried.code, nt::IoctlScsiPassThrough);
    EXPECT_EQ(carried.cdb, (std::vector<std::uint8_t>{0xF3, 0x0F, 0x82, 0, 0, 0x01, 0x80, 0, 0x80, 0, 0, 0}));
    EXPECT_EQ(carried.dataIn, nt::ScsiIoctlDataOut);
    EXPECT_EQ(carried.length, 0x8000u);
    EXPECT_EQ(carried.dataOut, block);

    // Other sizes keep the direct call.
    auto small = execRecord(0, 0, aspi::SRB_DIR_OUT, transfer.data(), 0x800, writeBlock);
    rig.layer.sendCommand(&small);
    EXPECT_EQ(statusOf(small), aspi::SS_COMP);
    ASSERT_EQ(rig.devices.calls.size(), 3u);
    EXPECT_EQ(rig.devices.calls[2].code, nt::IoctlScsiPassThroughDirect);
}

TEST(SptiExecute, BufferedFallbackReturnsReadData) {
    FakeDrive drive = answeringDrive();
    // Every direct call is refused, so the inquiry at offset +3 needs the buffered call, whose
    // data must be copied back to that offset.
    drive.refuseDirect = [](std::uint32_t) { return true; };
    Rig rig(drive);

    auto record = execRecord(0, 0, aspi::SRB_DIR_IN, rig.transfer.data() + 3, 36, {0x12, 0, 0, 0, 36, 0});
    rig.layer.sendCommand(&record);
    EXPECT_EQ(statusOf(record), aspi::SS_COMP);
    EXPECT_TRUE(std::equal(InquiryData.begin(), InquiryData.end(), rig.transfer.data() + 3));
    ASSERT_EQ(rig.devices.calls.size(), 2u);
    EXPECT_EQ(rig.devices.calls[1].code, nt::IoctlScsiPassThrough);
}

struct FailureCase {
    const char* name;
    std::uint32_t error;
    std::size_t callsExpected;  // a timed-out request may have reached the drive: never sent twice
    std::uint8_t haStat;
};

class FailedCallTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailedCallTest, EndsWithAnErrorStatus) {
    const FailureCase& failure = GetParam();
    FakeDrive drive = answeringDrive();
    // Every call fails with the case's error code, including any retry.
    drive.respond = [&](const SeenCall&) {
        DriveReply reply;
        reply.fail = true;
        reply.error = failure.error;
        return reply;
    };
    Rig rig(drive);
    auto record = execRecord(0, 0, aspi::SRB_DIR_IN, rig.transfer.data(), 36, {0x12, 0, 0, 0, 36, 0});
    EXPECT_EQ(rig.layer.sendCommand(&record), aspi::SS_PENDING);
    EXPECT_EQ(statusOf(record), aspi::SS_ERR);
    EXPECT_EQ(record.SRB_HaStat, failure.haStat);
    EXPECT_EQ(rig.devices.calls.size(), failure.callsExpected);
}

// Timeouts are sent once and end with HASTAT_COMMAND_TIMEOUT. An I/O or invalid-parameter error
// gets a second call and ends with HASTAT_OK. All four end in SS_ERR.
INSTANTIATE_TEST_SUITE_P(
    SptiExecute, FailedCallTest,
    ::testing::Values(FailureCase{"DeviceTimeout", nt::ErrorSemTimeout, 1, HASTAT_COMMAND_TIMEOUT},
                      FailureCase{"Timeout", nt::ErrorTimeout, 1, HASTAT_COMMAND_TIMEOUT},
                      FailureCase{"IoErrorTwice", nt::ErrorIoDevice, 2, aspi::HASTAT_OK},
                      FailureCase{"InvalidParameterTwice", nt::ErrorInvalidParameter, 2, aspi::HASTAT_OK}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SptiExecute, DeviceThatCannotBeOpenedEndsAtOnceWithAnError) {
    FakeDrive drive = answeringDrive();
    // No read/write handle can be opened, so sendCommand fails with SS_ERR at once instead of
    // returning SS_PENDING.
    drive.readWriteAllowed = false;
    FakeDevices devices({drive});
    SptiLayer layer(devices);
    std::uint8_t buffer[36] = {};
    auto record = execRecord(0, 0, aspi::SRB_DIR_IN, buffer, 36, {0x12, 0, 0, 0, 36, 0});
    EXPECT_EQ(layer.sendCommand(&record), aspi::SS_ERR);
    EXPECT_EQ(statusOf(record), aspi::SS_ERR);
    // The mode is Deferred, so a queued job would show up here. A count of 0 proves none was
    // started.
    EXPECT_EQ(devices.runWorkers(), 0u) << "no worker for a request that cannot be sent";
    EXPECT_TRUE(devices.calls.empty());
}

TEST(SptiExecute, WorkerThatCannotStartEndsTheRequestWithAnError) {
    FakeDevices devices({answeringDrive()});
    // In Refuse mode startWorker returns false, and the layer must report SS_ERR both as the
    // return value and in the record.
    devices.workerMode = WorkerMode::Refuse;
    SptiLayer layer(devices);
    auto record = execRecord(0, 0, 0, nullptr, 0, {0x00});
    EXPECT_EQ(layer.sendCommand(&record), aspi::SS_ERR);
    EXPECT_EQ(statusOf(record), aspi::SS_ERR);
}

TEST(SptiExecute, MalformedRequestsAreRefused) {
    FakeDevices devices({answeringDrive()});
    devices.workerMode = WorkerMode::Immediate;
    SptiLayer layer(devices);
    std::uint8_t buffer[16] = {};
    struct Case { const char* name; aspi::SRB_ExecSCSICmd record; std::uint8_t status; };
    Case cases[] = {
        {"no command block", execRecord(0, 0, 0, nullptr, 0, {}), aspi::SS_INVALID_SRB},
        {"command block of 17 bytes", execRecord(0, 0, 0, nullptr, 0, {}), aspi::SS_INVALID_SRB},
        {"data without a buffer", execRecord(0, 0, aspi::SRB_DIR_IN, nullptr, 16, {0x12}), aspi::SS_INVALID_SRB},
        {"unknown adapter", execRecord(1, 0, 0, buffer, 0, {0x00}), aspi::SS_INVALID_HA},
        {"unknown target", execRecord(0, 1, 0, buffer, 0, {0x00}), aspi::SS_NO_DEVICE},
        {"logical unit 1", execRecord(0, 0, 0, buffer, 0, {0x00}), aspi::SS_NO_DEVICE},
    };
    // Command block lengths of 0 and 17 are set after building the records, and both are refused.
    // LUN 1 addresses a unit that does not exist.
    cases[0].record.SRB_CDBLen = 0;
    cases[1].record.SRB_CDBLen = 17;
    cases[5].record.SRB_Lun = 1;
    for (Case& c : cases) {
        EXPECT_EQ(layer.sendCommand(&c.record), c.status) << c.name;
        EXPECT_EQ(statusOf(c.record), c.status) << c.name;
    }
    // None of the malformed requests reaches the drive.
    EXPECT_TRUE(devices.calls.empty());

    EXPECT_EQ(layer.sendCommand(nullptr), aspi::SS_INVALID_SRB);
    aspi::SRB_GDEVBlock unknown{};
    // 05h is not a command the layer handles, so it answers SS_INVALID_CMD.
    unknown.SRB_Cmd = 0x05;
    EXPECT_EQ(layer.sendCommand(&unknown), aspi::SS_INVALID_CMD);
}

TEST(SptiExecute, CompletesFromARealWorkerThread) {
    FakeDevices devices({answeringDrive()});
    devices.workerMode = WorkerMode::Thread;
    SptiLayer layer(devices);
    std::uint8_t buffer[36] = {};
    auto record = execRecord(0, 0, aspi::SRB_DIR_IN, buffer, 36, {0x12, 0, 0, 0, 36, 0});
    EXPECT_EQ(layer.sendCommand(&record), aspi::SS_PENDING);
    // Polls the status byte the way the program does, bounded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (statusOf(record) == aspi::SS_PENDING && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(statusOf(record), aspi::SS_COMP);
    EXPECT_TRUE(std::equal(InquiryData.begin(), InquiryData.end(), buffer));
    // Waits for the worker thread to end before record and buffer go out of scope.
    devices.joinThreads();
}

}  // namespace
}  // namespace tindra::spti::test
