// Discovery through the SPTI layer: CD/DVD devices mapped to ASPI adapters (one per port) and
// targets, as the program's adapter inquiry and target scan see them.
#include <gtest/gtest.h>

#include <vector>

#include "FakeDevices.h"
#include "SptiLayer.h"
#include "SptiRecords.h"

namespace tindra::spti::test {
namespace {

// Builds a drive named \\.\CdRomN at the given SCSI address. A nullopt address stands for a drive
// whose address cannot be read. Every other field keeps its default, so read/write handles are
// allowed and no respond callback is set.
FakeDrive drive(unsigned number, std::optional<nt::SCSI_ADDRESS> address) {
    FakeDrive fake;
    fake.path = "\\\\.\\CdRom" + std::to_string(number);
    fake.address = address;
    return fake;
}

// The program's discovery: adapter inquiry for the target count, then SC_GET_DEV_TYPE over every
// adapter and target; entries hold adapter * 256 + target for each CD/DVD device.
std::vector<unsigned> scanLikeTheProgram(SptiLayer& layer) {
    // The low byte of the support word is the adapter count and the next byte is the status. For
    // example, 0x0102 means two adapters with status 01h.
    const std::uint32_t support = layer.getSupportInfo();
    const unsigned adapters = support & 0xFF;
    unsigned maxTargets = 0;
    for (unsigned ha = 0; ha < adapters; ++ha) {
        aspi::SRB_HAInquiry inquiry{};
        inquiry.SRB_Cmd = aspi::SC_HA_INQUIRY;
        inquiry.SRB_HaId = static_cast<std::uint8_t>(ha);
        if (layer.sendCommand(&inquiry) == aspi::SS_COMP) {
            // Each adapter that answers overwrites maxTargets, so the last adapter's count is used
            // to probe every adapter. A reported count of zero is treated as 8.
            maxTargets = inquiry.HA_Unique[3] != 0 ? inquiry.HA_Unique[3] : 8;
        }
    }
    std::vector<unsigned> table;
    for (unsigned ha = 0; ha < adapters; ++ha) {
        for (unsigned target = 0; target < maxTargets; ++target) {
            aspi::SRB_GDEVBlock probe{};
            probe.SRB_Cmd = aspi::SC_GET_DEV_TYPE;
            probe.SRB_HaId = static_cast<std::uint8_t>(ha);
            probe.SRB_Target = static_cast<std::uint8_t>(target);
            if (layer.sendCommand(&probe) == aspi::SS_COMP && probe.SRB_DeviceType == aspi::DTYPE_CDROM) {
                // Each entry packs adapter and target as adapter * 256 + target. For example,
                // adapter 1 target 0 becomes 0x0100.
                table.push_back(ha * 256 + target);
            }
        }
    }
    return table;
}

// Adapters are ordered by port, and targets are numbered from 0 within each adapter. So CdRom0 is
// found as adapter 1 target 0 even though its SCSI target id is 1.
TEST(SptiDiscovery, TwoDrivesOnTwoPortsBecomeTwoAdapters) {
    // CdRom0 on port 3, CdRom1 on port 1: the lower port is adapter 0.
    FakeDevices devices({drive(0, scsiAddress(3, 0, 1)), drive(1, scsiAddress(1, 0, 0))});
    SptiLayer layer(devices);

    EXPECT_EQ(layer.getSupportInfo(), 0x0102u);
    for (std::uint8_t ha = 0; ha < 2; ++ha) {
        aspi::SRB_HAInquiry inquiry{};
        inquiry.SRB_Cmd = aspi::SC_HA_INQUIRY;
        inquiry.SRB_HaId = ha;
        EXPECT_EQ(layer.sendCommand(&inquiry), aspi::SS_COMP);
        EXPECT_EQ(inquiry.SRB_Status, aspi::SS_COMP);
        EXPECT_EQ(inquiry.HA_Count, 2);
        // With a single device per adapter the layer still reports 8 targets.
        EXPECT_EQ(inquiry.HA_Unique[3], 8);
    }
    aspi::SRB_HAInquiry beyond{};
    beyond.SRB_Cmd = aspi::SC_HA_INQUIRY;
    beyond.SRB_HaId = 2;
    // An adapter index equal to the adapter count is out of range.
    EXPECT_EQ(layer.sendCommand(&beyond), aspi::SS_INVALID_HA);

    struct Probe { std::uint8_t ha, target, lun, status; };
    // Only target 0, LUN 0 of each adapter holds a device. Another target, another LUN, or a third
    // adapter must be refused without touching a drive.
    const Probe probes[] = {
        {0, 0, 0, aspi::SS_COMP},      {1, 0, 0, aspi::SS_COMP},      {0, 1, 0, aspi::SS_NO_DEVICE},
        {0, 0, 1, aspi::SS_NO_DEVICE}, {2, 0, 0, aspi::SS_INVALID_HA},
    };
    for (const Probe& probe : probes) {
        aspi::SRB_GDEVBlock record{};
        record.SRB_Cmd = aspi::SC_GET_DEV_TYPE;
        record.SRB_HaId = probe.ha;
        record.SRB_Target = probe.target;
        record.SRB_Lun = probe.lun;
        EXPECT_EQ(layer.sendCommand(&record), probe.status) << int(probe.ha) << ":" << int(probe.target);
        EXPECT_EQ(record.SRB_Status, probe.status);
        if (probe.status == aspi::SS_COMP) {
            EXPECT_EQ(record.SRB_DeviceType, aspi::DTYPE_CDROM);
        }
    }
    // The program's own scan must find exactly the two drives: 0x0000 is adapter 0 target 0 and
    // 0x0100 is adapter 1 target 0.
    EXPECT_EQ(scanLikeTheProgram(layer), (std::vector<unsigned>{0x0000, 0x0100}));

    // Adapter 0 is port 1, which is CdRom1.
    devices.workerMode = WorkerMode::Immediate;
    // In Immediate mode the worker runs inside sendCommand, so the call is already recorded when
    // it returns SS_PENDING. The command block 00h is TEST UNIT READY.
    auto record = execRecord(0, 0, 0, nullptr, 0, {0x00});
    EXPECT_EQ(layer.sendCommand(&record), aspi::SS_PENDING);
    ASSERT_EQ(devices.calls.size(), 1u);
    EXPECT_EQ(devices.calls[0].path, "\\\\.\\CdRom1");
}

TEST(SptiDiscovery, DevicesOfOnePortAreNumberedByPathAndTarget) {
    // Nine drives on one port (two channels), one drive whose address is unknown, a gap at CdRom2.
    std::vector<FakeDrive> drives;
    const nt::SCSI_ADDRESS addresses[] = {
        scsiAddress(0, 1, 0), scsiAddress(0, 0, 1), scsiAddress(0, 0, 0), scsiAddress(0, 1, 1),
        scsiAddress(0, 2, 0), scsiAddress(0, 2, 1), scsiAddress(0, 3, 0), scsiAddress(0, 3, 1),
        scsiAddress(0, 4, 0)};
    unsigned number = 0;
    for (const auto& address : addresses) {
        // Skipping number 2 leaves a gap, so the numbering runs CdRom0, 1, 3, 4 and on to CdRom9.
        if (number == 2) ++number;
        drives.push_back(drive(number++, address));
    }
    // The drive with no address gets the next number, CdRom10.
    drives.push_back(drive(number, std::nullopt));
    FakeDevices devices(std::move(drives));
    SptiLayer layer(devices);

    // Nine drives on port 0 make one adapter, and the drive without an address makes a second one.
    EXPECT_EQ(layer.getSupportInfo(), 0x0102u);
    aspi::SRB_HAInquiry inquiry{};
    inquiry.SRB_Cmd = aspi::SC_HA_INQUIRY;
    inquiry.SRB_HaId = 1;
    ASSERT_EQ(layer.sendCommand(&inquiry), aspi::SS_COMP);
    // Every adapter reports the largest count, since the program probes all with the last one's.
    EXPECT_EQ(inquiry.HA_Unique[3], 9);
    const auto table = scanLikeTheProgram(layer);
    // Nine targets on adapter 0, plus the drive without an address alone as adapter 1 target 0,
    // give ten entries. The last one is 0x0100.
    ASSERT_EQ(table.size(), 10u);
    EXPECT_EQ(table.back(), 0x0100u);

    // Target 0 of adapter 0 is path 0 target 0 (CdRom2 was skipped, so that is CdRom3).
    devices.workerMode = WorkerMode::Immediate;
    auto record = execRecord(0, 0, 0, nullptr, 0, {0x00});
    layer.sendCommand(&record);
    // Sorted by path and then target: (0,0) is CdRom3, (0,1) is CdRom1, and (1,0) is CdRom0, which
    // is therefore target 2.
    auto second = execRecord(0, 2, 0, nullptr, 0, {0x00});
    layer.sendCommand(&second);
    ASSERT_EQ(devices.calls.size(), 2u);
    EXPECT_EQ(devices.calls[0].path, "\\\\.\\CdRom3");
    EXPECT_EQ(devices.calls[1].path, "\\\\.\\CdRom0");  // path 1 target 0
}

// With no drives the adapter count is zero, and the status byte carries SS_NO_ADAPTERS. An inquiry
// on adapter 0 is refused and leaves HA_Count at 0.
TEST(SptiDiscovery, NoDeviceMeansNoAdapters) {
    FakeDevices devices({});
    SptiLayer layer(devices);
    EXPECT_EQ(layer.getSupportInfo(), std::uint32_t{aspi::SS_NO_ADAPTERS} << 8);
    aspi::SRB_HAInquiry inquiry{};
    inquiry.SRB_Cmd = aspi::SC_HA_INQUIRY;
    EXPECT_EQ(layer.sendCommand(&inquiry), aspi::SS_INVALID_HA);
    EXPECT_EQ(inquiry.HA_Count, 0);
}

// A drive that can only be opened for query is still listed, here as adapter 0 on port 2. A drive
// that cannot be opened at all is left out, so one adapter with one target remains.
TEST(SptiDiscovery, WithoutAdministratorRightsDrivesAreListedFromQueryHandles) {
    FakeDrive locked = drive(0, scsiAddress(2, 0, 0));
    locked.readWriteAllowed = false;
    FakeDrive hidden = drive(1, scsiAddress(2, 0, 1));
    hidden.readWriteAllowed = false;
    hidden.queryAllowed = false;
    FakeDevices devices({locked, hidden});
    SptiLayer layer(devices);

    EXPECT_EQ(layer.getSupportInfo(), 0x0101u);
    EXPECT_EQ(scanLikeTheProgram(layer), std::vector<unsigned>{0x0000});
    EXPECT_EQ(devices.openHandles, 0u) << "the query handle is closed after discovery";
}

// Unlike query handles, the read/write handles opened during discovery stay open while the layer
// lives. They are closed only when the layer is destroyed.
TEST(SptiDiscovery, LayerClosesItsHandles) {
    FakeDevices devices({drive(0, scsiAddress(0, 0, 0)), drive(1, scsiAddress(1, 0, 0))});
    {
        SptiLayer layer(devices);
        EXPECT_EQ(layer.getSupportInfo(), 0x0102u);
        EXPECT_EQ(devices.openHandles, 2u);
    }
    EXPECT_EQ(devices.openHandles, 0u);
}

}  // namespace
}  // namespace tindra::spti::test
