/*
 * Tests how the SG layer carries out SC_EXEC_SCSI_CMD and SC_GETSET_TIMEOUTS records on the fake
 * nodes. ExecFixture sets up one adapter with drives at targets 0 and 1 and builds records around
 * its shared buffer. It then runs them: the layer returns SS_PENDING at once, and waitForStatus
 * waits for the status byte to change. The fake's log shows what reached the node. Its handlers
 * drive the outcome: data, sense bytes, host or driver status, or an errno from the ioctl.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "ExecRecord.h"
#include "SgLayerTestSupport.h"

namespace tindra::sg {
namespace {

using namespace tindra::aspi;
using testing::answerCheckCondition;
using testing::FakeSgDevices;
using testing::SeenRequest;
using testing::answerData;
using testing::LayerFixture;
using testing::waitForStatus;

// Twenty bytes of sense, more than the 14 a record asks for, so any copy past the asked length
// would show in the sense area.
const std::vector<std::uint8_t> IllegalRequest = {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0x00,
                                                  0x00, 0x00, 0x00, 0x00, 0xAA, 0xBB};

struct ExecFixture : LayerFixture {
    // Every record built by request() points at this buffer, so tests fill or read it directly.
    std::uint8_t buffer[65536] = {};

    // Adapter 0 (host 2) with drives at target 0 (sg0) and target 1 (sg1).
    SgLayer& startWith(FakeSgDevices::Handler target0, FakeSgDevices::Handler target1 = {}) {
        // Host 2 is the only host, so it becomes adapter 0.
        sysfs.addHost(2, "virtio_scsi");
        sysfs.addDevice("2:0:0:0", 5, "sg0");
        sysfs.addDevice("2:0:1:0", 5, "sg1");
        devices.addNode(node("sg0"), std::move(target0));
        // An empty target1 handler makes target 1 answer every command as good.
        devices.addNode(node("sg1"), std::move(target1));
        return start();
    }

    // A record as the program prepares it: 12-byte block, 14 bytes of sense, the shared buffer.
    SRB_ExecSCSICmd request(std::uint8_t target, std::uint8_t flags, std::uint32_t length,
                            std::vector<std::uint8_t> cdb) {
        // Always targets adapter 0. Tests that need another adapter change SRB_HaId afterwards.
        return ::tindra::test::execRecord(0, target, flags, buffer, length, cdb);
    }

    std::uint8_t run(SRB_ExecSCSICmd& record) {
        const std::uint32_t returned = layer->sendCommand(&record);
        // Every executed record must go pending first, even one the node answers at once.
        EXPECT_EQ(returned, SS_PENDING);
        return waitForStatus(record);
    }

    std::uint8_t setTimeout(std::uint8_t target, std::uint8_t flags, std::uint32_t& halfSeconds) {
        SRB_GetSetTimeouts record{};
        record.SRB_Cmd = SC_GETSET_TIMEOUTS;
        // The direction bits choose the operation: SRB_DIR_OUT sets the time-out and SRB_DIR_IN
        // reads it back, as the tests below use them.
        record.SRB_Flags = flags;
        record.SRB_Target = target;
        record.SRB_Timeout = halfSeconds;
        const std::uint32_t returned = layer->sendCommand(&record);
        EXPECT_EQ(record.SRB_Status, returned) << "completed before it returns";
        // Read back in every case, so a get returns the stored half-seconds through halfSeconds.
        halfSeconds = record.SRB_Timeout;
        return record.SRB_Status;
    }
};

TEST(SgLayerExecTest, InquiryReadsIntoTheCallersBuffer) {
    ExecFixture f;
    std::vector<std::uint8_t> inquiry(36, ' ');
    // Byte 0 matches the device type 5 given in sysfs.
    inquiry[0] = 0x05;
    std::memcpy(&inquiry[8], "NORLO   DVD-RW VKM-310  1.02", 28);
    f.startWith(answerData(inquiry));

    auto record = f.request(0, SRB_DIR_IN, 36, {0x12, 0, 0, 0, 36});
    EXPECT_EQ(f.run(record), SS_COMP);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f.buffer) + 8, 28), "NORLO   DVD-RW VKM-310  1.02");
    EXPECT_EQ(record.SRB_BufLen, 36u) << "no residual count unless asked for";

    const auto seen = f.devices.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].node, f.node("sg0"));
    EXPECT_EQ(seen[0].cdb, (std::vector<std::uint8_t>{0x12, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0}))
        << "the block goes out with the length the caller gave";
    EXPECT_EQ(seen[0].direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(seen[0].length, 36u);
    EXPECT_EQ(seen[0].timeoutMs, 300'000u) << "the layer's default time-out";
}

TEST(SgLayerExecTest, DirectionAndLengthReachTheNode) {
    ExecFixture f;
    f.startWith({});
    struct Case {
        std::uint8_t flags;
        std::uint32_t length;
        int direction;
    };
    const Case cases[] = {
        {SRB_DIR_OUT, 128, SG_DXFER_TO_DEV},
        {SRB_DIR_IN, 128, SG_DXFER_FROM_DEV},
        {SRB_DIR_IN, 0, SG_DXFER_NONE},  // the vendor probe: direction in, no data
        {0, 0, SG_DXFER_NONE},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // A different first byte for each case proves that dataOut came from this request's buffer
        // and not an earlier one.
        f.buffer[0] = static_cast<std::uint8_t>(0xA0 + i);
        auto record = f.request(0, cases[i].flags, cases[i].length, {0xF3, 0x0F, 0x01});
        EXPECT_EQ(f.run(record), SS_COMP);
        // One request per case, in order, so the i-th logged request belongs to case i.
        const SeenRequest seen = f.devices.seen().at(i);
        EXPECT_EQ(seen.direction, cases[i].direction) << i;
        EXPECT_EQ(seen.length, cases[i].length) << i;
        if (cases[i].direction == SG_DXFER_TO_DEV) {
            EXPECT_EQ(seen.dataOut.at(0), 0xA0 + i);
        }
    }
}

TEST(SgLayerExecTest, PendingUntilTheIoctlReturns) {
    ExecFixture f;
    f.startWith({});
    // Armed before the send, so this request blocks inside the fake after it is logged.
    f.devices.holdNextRequest();
    auto record = f.request(0, 0, 0, {0x00});
    EXPECT_EQ(f.layer->sendCommand(&record), SS_PENDING);
    // The node holds the request: the status must stay pending while it does.
    while (f.devices.seen().empty()) std::this_thread::yield();
    // Another thread writes the status byte, so it is read atomically.
    EXPECT_EQ(std::atomic_ref<std::uint8_t>(record.SRB_Status).load(), SS_PENDING);
    f.devices.release();
    // After release, the empty handler answers good and the status moves to SS_COMP.
    EXPECT_EQ(waitForStatus(record), SS_COMP);
}

TEST(SgLayerExecTest, CheckConditionFillsTheSenseAreaAsAskedFor) {
    ExecFixture f;
    f.startWith(answerCheckCondition(IllegalRequest));
    auto record = f.request(0, SRB_DIR_IN, 128, {0xF3, 0x0F, 0x02, 0, 0, 0, 7, 0, 0x80});
    // 0xEE marks bytes the layer never wrote.
    std::memset(record.SenseArea, 0xEE, sizeof record.SenseArea);
    EXPECT_EQ(f.run(record), SS_ERR);
    EXPECT_EQ(record.SRB_TargStat, STATUS_CHKCOND);
    EXPECT_EQ(record.SRB_HaStat, HASTAT_OK);
    EXPECT_EQ(0, std::memcmp(record.SenseArea, IllegalRequest.data(), SENSE_LEN));
    EXPECT_EQ(record.SenseArea[2], 0x05) << "sense key ILLEGAL REQUEST";
    EXPECT_EQ(record.SenseArea[14], 0xEE) << "only the 14 bytes asked for";
    EXPECT_EQ(record.SenseArea[15], 0xEE);
}

// Callers keep the sense bytes of the last failed request: a good request leaves them alone.
TEST(SgLayerExecTest, GoodRequestLeavesTheSenseAreaAlone) {
    ExecFixture f;
    f.startWith({});
    auto record = f.request(0, 0, 0, {0x00});
    const std::uint8_t unitAttention[16] = {0x70, 0, 0x06};
    // Stale sense bytes from an earlier failure, placed before the good request runs.
    std::memcpy(record.SenseArea, unitAttention, sizeof unitAttention);
    EXPECT_EQ(f.run(record), SS_COMP);
    EXPECT_EQ(0, std::memcmp(record.SenseArea, unitAttention, sizeof unitAttention));
}

TEST(SgLayerExecTest, FailuresBelowTheDriveEndInError) {
    struct Case {
        const char* what;
        FakeSgDevices::Handler handler;
        std::uint8_t haStat;
    };
    // Errno values other than the device-gone ones, and a busy target, fail with the adapter
    // status still OK. Lost connections and vanished devices give HASTAT_SEL_TO.
    const Case cases[] = {
        {"time-out in the adapter", [](sg_io_hdr_t& r) { r.host_status = 0x03; return 0; }, HASTAT_TIMEOUT},
        {"time-out in the driver", [](sg_io_hdr_t& r) { r.driver_status = 0x06; return 0; }, HASTAT_TIMEOUT},
        {"no connection", [](sg_io_hdr_t& r) { r.host_status = 0x01; return 0; }, HASTAT_SEL_TO},
        {"ioctl fails", [](sg_io_hdr_t&) { return EIO; }, HASTAT_OK},
        {"transport gave the device up", [](sg_io_hdr_t& r) { r.host_status = 0x0F; return 0; }, HASTAT_SEL_TO},
        {"device gone (ENODEV)", [](sg_io_hdr_t&) { return ENODEV; }, HASTAT_SEL_TO},
        {"device gone (ENXIO)", [](sg_io_hdr_t&) { return ENXIO; }, HASTAT_SEL_TO},
        {"busy status", [](sg_io_hdr_t& r) { r.status = 0x08; return 0; }, HASTAT_OK},
    };
    for (const Case& c : cases) {
        // Each case needs its own fixture, since a handler is fixed when startWith adds the node.
        ExecFixture f;
        f.startWith(c.handler);
        auto record = f.request(0, 0, 0, {0x00});
        EXPECT_EQ(f.run(record), SS_ERR) << c.what;
        EXPECT_EQ(record.SRB_HaStat, c.haStat) << c.what;
    }
}

// A drive pulled during its reload: the request ends with no target status, and the sense bytes
// of the UNIT ATTENTION before it stay as they were rather than being passed off as this request's.
TEST(SgLayerExecTest, VanishedDeviceEndsWithoutStatusAndKeepsTheOldSense) {
    ExecFixture f;
    f.startWith([](sg_io_hdr_t& r) {
        r.status = STATUS_CHKCOND;  // whatever the header holds, the ioctl itself failed
        return ENODEV;
    });
    auto record = f.request(0, 0, 0, {0x00});
    // Stale sense from an earlier request, which must survive this failure.
    const std::uint8_t unitAttention[16] = {0x70, 0, 0x06, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x29};
    std::memcpy(record.SenseArea, unitAttention, sizeof unitAttention);
    EXPECT_EQ(f.run(record), SS_ERR);
    EXPECT_EQ(record.SRB_HaStat, HASTAT_SEL_TO);
    EXPECT_EQ(record.SRB_TargStat, STATUS_GOOD) << "no status came from the drive";
    EXPECT_EQ(0, std::memcmp(record.SenseArea, unitAttention, sizeof unitAttention));
}

TEST(SgLayerExecTest, CommandRefusedByTheKernelIsToldOnce) {
    ExecFixture f;
    f.startWith([](sg_io_hdr_t&) { return EPERM; });
    // Two identical refusals, so a single report shows that repeats are not told again.
    for (int i = 0; i < 2; ++i) {
        auto record = f.request(0, SRB_DIR_OUT, 128, {0xF3, 0x0F, 0x82});
        EXPECT_EQ(f.run(record), SS_ERR);
    }
    const auto reports = f.reported();
    ASSERT_EQ(reports.size(), 1u);
    // The report names the opcode in hex with an h suffix, along with the node.
    EXPECT_NE(reports[0].find("refused command F3h on " + f.node("sg0")), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find(std::strerror(EPERM)), std::string::npos);
}

TEST(SgLayerExecTest, RecordsThatCannotBeSentAreRefusedAtOnce) {
    struct Case {
        const char* what;
        std::uint8_t target, flags, cdbLength;
        std::uint32_t length;
        bool nullBuffer;
        std::uint8_t adapter;
        std::uint32_t status;
    };
    // Every case is refused before anything reaches a node: a missing target or adapter, an empty
    // or 17-byte command block, or a nonzero length without exactly one direction or without a
    // buffer. SRB_POSTING is refused too.
    const Case cases[] = {
        {"no device at target 5", 5, 0, 12, 0, false, 0, SS_NO_DEVICE},
        {"no adapter 1", 0, 0, 12, 0, false, 1, SS_INVALID_HA},
        {"empty command block", 0, 0, 0, 0, false, 0, SS_INVALID_SRB},
        {"command block too long", 0, 0, 17, 0, false, 0, SS_INVALID_SRB},
        {"data without direction", 0, 0, 12, 16, false, 0, SS_INVALID_SRB},
        {"data in both directions", 0, SRB_DIR_IN | SRB_DIR_OUT, 12, 16, false, 0, SS_INVALID_SRB},
        {"data without buffer", 0, SRB_DIR_IN, 12, 16, true, 0, SS_INVALID_SRB},
        {"posting", 0, SRB_POSTING, 12, 0, false, 0, SS_INVALID_SRB},
    };
    // One fixture serves all cases, since none should ever reach a node.
    ExecFixture f;
    f.startWith({});
    for (const Case& c : cases) {
        auto record = f.request(c.target, c.flags, c.length, {0x00});
        record.SRB_HaId = c.adapter;
        record.SRB_CDBLen = c.cdbLength;
        if (c.nullBuffer) record.SRB_BufPointer = nullptr;
        EXPECT_EQ(f.layer->sendCommand(&record), c.status) << c.what;
        EXPECT_EQ(record.SRB_Status, c.status) << c.what;
    }
    // Nothing was logged, so every refusal happened before SG_IO.
    EXPECT_TRUE(f.devices.seen().empty());
}

TEST(SgLayerExecTest, ResidualCountWhenAskedFor) {
    ExecFixture f;
    f.startWith(answerData(std::vector<std::uint8_t>(20, 1)));
    auto record = f.request(0, SRB_DIR_IN | SRB_ENABLE_RESIDUAL_COUNT, 36, {0x12, 0, 0, 0, 36});
    EXPECT_EQ(f.run(record), SS_COMP);
    // The node gives 20 of the 36 bytes. With the residual flag set, SRB_BufLen becomes the 16
    // bytes not transferred.
    EXPECT_EQ(record.SRB_BufLen, 16u);
}

TEST(SgLayerExecTest, TimeoutsAreKeptPerTargetInHalfSeconds) {
    ExecFixture f;
    f.startWith({});
    std::uint32_t halfSeconds = 14;
    // Sets 14 half-seconds on target 0 only.
    EXPECT_EQ(f.setTimeout(0, SRB_DIR_OUT, halfSeconds), SS_COMP);

    auto first = f.request(0, 0, 0, {0x00});
    auto second = f.request(1, 0, 0, {0x00});
    f.run(first);
    f.run(second);
    // 14 half-seconds is 7 seconds, which is 7000 ms.
    EXPECT_EQ(f.devices.seen().at(0).timeoutMs, 7000u);
    EXPECT_EQ(f.devices.seen().at(1).timeoutMs, 300'000u) << "the other target keeps the default";

    halfSeconds = 0;
    EXPECT_EQ(f.setTimeout(0, SRB_DIR_IN, halfSeconds), SS_COMP);
    // A get with SRB_DIR_IN hands back the stored 14.
    EXPECT_EQ(halfSeconds, 14u);

    halfSeconds = 0;  // no "for ever" in SG_IO: back to the default
    EXPECT_EQ(f.setTimeout(0, SRB_DIR_OUT, halfSeconds), SS_COMP);
    halfSeconds = 0xFFFFFFFF;  // beyond SG_IO's milliseconds: the longest it takes
    EXPECT_EQ(f.setTimeout(1, SRB_DIR_OUT, halfSeconds), SS_COMP);
    auto third = f.request(0, 0, 0, {0x00});
    auto fourth = f.request(1, 0, 0, {0x00});
    f.run(third);
    f.run(fourth);
    EXPECT_EQ(f.devices.seen().at(2).timeoutMs, 300'000u);
    // Twice 0xFFFFFFFF milliseconds does not fit 32 bits, so the node gets 0xFFFFFFFF.
    EXPECT_EQ(f.devices.seen().at(3).timeoutMs, 0xFFFFFFFFu);

    halfSeconds = 2;
    // Target 9 has no device on adapter 0.
    EXPECT_EQ(f.setTimeout(9, SRB_DIR_OUT, halfSeconds), SS_NO_DEVICE);
    EXPECT_EQ(f.setTimeout(0, 0, halfSeconds), SS_INVALID_SRB) << "neither get nor set";
}

}  // namespace
}  // namespace tindra::sg
