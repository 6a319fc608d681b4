/*
 * Tests how the SG layer turns the sysfs topology into adapters and devices. It covers the support
 * word, adapter inquiry, device types by adapter, target and LUN, and what is reported when nodes
 * cannot be opened. It also covers refusal of unknown requests and closing nodes when the layer
 * goes away. Each test fills the FakeSysfs and FakeSgDevices of a LayerFixture, then calls start()
 * to get the layer.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "SgLayerTestSupport.h"

namespace tindra::sg {
namespace {

using namespace tindra::aspi;
using testing::LayerFixture;

aspi::SRB_HAInquiry adapterInquiry(SgLayer& layer, std::uint8_t adapter, std::uint32_t& returned) {
    // Zeroed first, so any field the layer leaves unset compares as zero.
    SRB_HAInquiry record{};
    record.SRB_Cmd = SC_HA_INQUIRY;
    record.SRB_HaId = adapter;
    returned = layer.sendCommand(&record);
    return record;
}

std::uint32_t deviceType(SgLayer& layer, std::uint8_t adapter, std::uint8_t target, std::uint8_t lun,
                         std::uint8_t& type) {
    SRB_GDEVBlock record{};
    record.SRB_Cmd = SC_GET_DEV_TYPE;
    record.SRB_HaId = adapter;
    record.SRB_Target = target;
    record.SRB_Lun = lun;
    const std::uint32_t returned = layer.sendCommand(&record);
    // Both the return value and the status byte carry the result, so this helper checks on every
    // call that they match.
    EXPECT_EQ(record.SRB_Status, returned) << "status byte and return value agree";
    // Copied even on failure. Callers check it only when the status is SS_COMP.
    type = record.SRB_DeviceType;
    return returned;
}

TEST(SgLayerDiscoveryTest, SupportWordCountsHosts) {
    LayerFixture none;
    // With no hosts the word is 0xE800. With hosts, its low byte is the adapter count.
    EXPECT_EQ(none.start().getSupportInfo(), 0xE800u);

    LayerFixture two;
    two.sysfs.addHost(0, "ata_piix");
    two.sysfs.addHost(3, "virtio_scsi");
    // Hosts 0 and 3 make two adapters, giving 0x0102: the count, not the highest host number.
    EXPECT_EQ(two.start().getSupportInfo(), 0x0102u);
}

TEST(SgLayerDiscoveryTest, AdaptersAreHostsInAscendingOrder) {
    LayerFixture f;
    f.sysfs.addHost(7, "virtio_scsi");
    f.sysfs.addHost(1, "ahci");
    SgLayer& layer = f.start();

    std::uint32_t returned;
    // Adapter 0 is host 1, the lower host number, whatever the order of the addHost calls.
    SRB_HAInquiry first = adapterInquiry(layer, 0, returned);
    EXPECT_EQ(returned, SS_COMP);
    EXPECT_EQ(first.SRB_Status, SS_COMP);
    EXPECT_EQ(first.HA_Count, 2);
    // Only the first 4 bytes are compared, so any padding after the driver name does not matter.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first.HA_Identifier), 4), "ahci");
    EXPECT_EQ(first.HA_Unique[3], 8) << "targets 0 to 7 when no device has a higher ID";

    SRB_HAInquiry second = adapterInquiry(layer, 1, returned);
    EXPECT_EQ(returned, SS_COMP);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(second.HA_Identifier), 11), "virtio_scsi");

    // There are two adapters, so index 2 is past the end.
    adapterInquiry(layer, 2, returned);
    EXPECT_EQ(returned, SS_INVALID_HA);
}

// Callers probe every adapter with the count of the last adapter that answered: every adapter
// reports the same count, large enough for the highest target ID anywhere.
TEST(SgLayerDiscoveryTest, EveryAdapterReportsTheHighestTargetCount) {
    LayerFixture f;
    f.sysfs.addHost(0, "mpt");
    f.sysfs.addHost(1, "ahci");
    // Target 12 exists on host 0 only. Adapter 1, whose only device is at target 0, must still
    // report 13, one past the highest ID.
    f.sysfs.addDevice("0:0:12:0", 5, "sg0");
    f.sysfs.addDevice("1:0:0:0", 5, "sg1");
    f.devices.addNode(f.node("sg0"));
    f.devices.addNode(f.node("sg1"));
    SgLayer& layer = f.start();
    std::uint32_t returned;
    EXPECT_EQ(adapterInquiry(layer, 0, returned).HA_Unique[3], 13);
    EXPECT_EQ(adapterInquiry(layer, 1, returned).HA_Unique[3], 13);
}

TEST(SgLayerDiscoveryTest, DeviceTypesByAdapterTargetAndLun) {
    LayerFixture f;
    f.sysfs.addHost(0, "ahci");
    f.sysfs.addHost(4, "virtio_scsi");
    f.sysfs.addDevice("0:0:0:0", 0, "sg0");  // a disk
    f.sysfs.addDevice("4:0:1:0", 5, "sg1");  // a CD/DVD drive at adapter 1, target 1
    f.sysfs.addDevice("4:0:2:1", 5, "sg2");  // answers only on LUN 1
    f.sysfs.addDevice("4:1:3:0", 5, "sg3");  // channel 1: not reachable
    for (const char* name : {"sg0", "sg1", "sg2", "sg3"}) f.devices.addNode(f.node(name));
    SgLayer& layer = f.start();

    struct Case {
        std::uint8_t adapter, target, lun;
        std::uint32_t status;
        std::uint8_t type;
    };
    // Adapter 1 is host 4. LUN 0 of target 2 is empty even though LUN 1 answers, and no target
    // reaches the channel 1 device.
    const Case cases[] = {
        {0, 0, 0, SS_COMP, DTYPE_DASD},     {1, 1, 0, SS_COMP, DTYPE_CDROM},
        {1, 2, 0, SS_NO_DEVICE, 0},         {1, 2, 1, SS_COMP, DTYPE_CDROM},
        {1, 3, 0, SS_NO_DEVICE, 0},         {0, 1, 0, SS_NO_DEVICE, 0},
        {2, 0, 0, SS_INVALID_HA, 0},
    };
    for (const Case& c : cases) {
        // 0xEE is a type no case expects, so a type left unwritten on success would show.
        std::uint8_t type = 0xEE;
        EXPECT_EQ(deviceType(layer, c.adapter, c.target, c.lun, type), c.status)
            << int(c.adapter) << ":" << int(c.target) << ":" << int(c.lun);
        if (c.status == SS_COMP) {
            EXPECT_EQ(type, c.type);
        }
    }
}

TEST(SgLayerDiscoveryTest, WithoutPermissionAdaptersStayAndOneLineSaysWhatIsNeeded) {
    LayerFixture f;
    f.sysfs.addHost(0, "ahci");
    f.sysfs.addDevice("0:0:0:0", 5, "sg0");
    f.sysfs.addDevice("0:0:1:0", 5, "sg1");
    f.sysfs.addDevice("0:0:2:0", 0, "sg2");  // a disk kept from the user: not named
    f.devices.refuseOpen(f.node("sg0"), EACCES);
    f.devices.refuseOpen(f.node("sg1"), EACCES);
    f.devices.refuseOpen(f.node("sg2"), EACCES);
    SgLayer& layer = f.start();

    // Refused opens still leave the host as an adapter, so the count is 1.
    EXPECT_EQ(layer.getSupportInfo(), 0x0101u);
    std::uint32_t returned;
    adapterInquiry(layer, 0, returned);
    EXPECT_EQ(returned, SS_COMP);
    std::uint8_t type;
    // Nodes that cannot be opened are not offered as devices.
    EXPECT_EQ(deviceType(layer, 0, 0, 0, type), SS_NO_DEVICE);
    EXPECT_EQ(deviceType(layer, 0, 1, 0, type), SS_NO_DEVICE);

    const auto reports = f.reported();
    // Three refusals give one line, not one line per node.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("access to /dev/sg* is needed"), std::string::npos) << reports[0];
    // Only sg0 and sg1 are named, in that order and followed by a bracket. sg2, of type 0, is left
    // out.
    EXPECT_NE(reports[0].find(f.node("sg0") + ", " + f.node("sg1") + " ("), std::string::npos) << reports[0];
}

TEST(SgLayerDiscoveryTest, OtherOpenFailuresAndMissingNodesAreToldToo) {
    LayerFixture f;
    f.sysfs.addHost(0, "ahci");
    f.sysfs.addDevice("0:0:0:0", 5, "sg0");
    f.sysfs.addDevice("0:0:1:0", 5, "");
    f.devices.refuseOpen(f.node("sg0"), ENXIO);
    f.start().getSupportInfo();
    const auto reports = f.reported();
    // Two separate lines: first the open failure with its error text, then the device without an
    // sg node, named by its address.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find("cannot open " + f.node("sg0") + ": " + std::strerror(ENXIO)), std::string::npos);
    EXPECT_NE(reports[1].find("0:0:1:0"), std::string::npos);
    EXPECT_NE(reports[1].find("sg driver"), std::string::npos);
}

TEST(SgLayerDiscoveryTest, UnknownRequestsAreRefused) {
    LayerFixture f;
    SgLayer& layer = f.start();
    SRB_Header header{};
    header.SRB_Cmd = SC_RESET_DEV;
    // A request the layer does not handle is refused through both the return value and the status
    // byte.
    EXPECT_EQ(layer.sendCommand(&header), SS_INVALID_CMD);
    EXPECT_EQ(header.SRB_Status, SS_INVALID_CMD);
    // A null record can only be refused through the return value.
    EXPECT_EQ(layer.sendCommand(nullptr), SS_INVALID_SRB);
}

TEST(SgLayerDiscoveryTest, UnloadingClosesTheOpenNodes) {
    LayerFixture f;
    f.sysfs.addHost(0, "ahci");
    f.sysfs.addDevice("0:0:0:0", 5, "sg0");
    f.sysfs.addDevice("0:0:1:0", 5, "sg1");
    f.devices.addNode(f.node("sg0"));
    f.devices.refuseOpen(f.node("sg1"), EACCES);
    f.start().getSupportInfo();
    // Destroying the layer closes what it opened. That is sg0 only, since sg1 was refused and
    // never got a descriptor.
    f.layer.reset();
    EXPECT_EQ(f.devices.closedNodes(), std::vector<std::string>{f.node("sg0")});
}

}  // namespace
}  // namespace tindra::sg
