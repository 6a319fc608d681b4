/*
 * Checks the sysfs topology reader against FakeSysfs trees: address parsing, the ordering of hosts
 * and devices, and the result for a missing tree.
 */
#include <gtest/gtest.h>

#include "FakeSysfs.h"
#include "ScsiTopology.h"

namespace tindra::sg {
namespace {

using testing::FakeSysfs;

TEST(ScsiTopologyTest, ParsesOnlyFourFieldAddresses) {
    struct Case {
        const char* text;
        bool valid;
        ScsiAddress address;
    };
    // Valid text has exactly four colon-separated decimal fields. Empty fields, a minus sign,
    // letters and the host and target entry names all fail.
    const Case cases[] = {
        {"0:0:0:0", true, {0, 0, 0, 0}},
        {"12:1:300:7", true, {12, 1, 300, 7}},
        {"0:0:0", false, {}},
        {"0:0:0:0:0", false, {}},
        {"0:0::0", false, {}},
        {"0:0:0:", false, {}},
        {"host0", false, {}},
        {"target0:0:0", false, {}},
        {"-1:0:0:0", false, {}},
        {"a:0:0:0", false, {}},
    };
    for (const Case& c : cases) {
        ScsiAddress address;
        EXPECT_EQ(parseScsiAddress(c.text, address), c.valid) << c.text;
        if (c.valid) {
            // The parsed value is compared only for valid text, since a failed parse makes no
            // promise about address.
            EXPECT_EQ(address, c.address) << c.text;
        }
    }
}

TEST(ScsiTopologyTest, ListsHostsByNumberAndDevicesByAddress) {
    FakeSysfs sysfs;
    // Hosts and devices are added out of order, and host 10 comes before 2, so sorting by text
    // instead of by number would fail.
    sysfs.addHost(10, "usb-storage");
    sysfs.addHost(2, "ahci");
    sysfs.addHost(0, "virtio_scsi");
    sysfs.addDevice("10:0:0:0", 5, "sg3");
    sysfs.addDevice("0:0:1:0", 0, "sg1");
    sysfs.addDevice("0:0:0:0", 5, "sg0");
    // Host 2's device has no sg node. It is still listed, with an empty node.
    sysfs.addDevice("2:0:0:0", 5, "");
    // These names in the devices folder are not addresses and must not appear among the devices.
    sysfs.addOtherEntry("host0");
    sysfs.addOtherEntry("target0:0:0");

    // The dev root given here is joined with each sg node name, as in /dev/sg0.
    const ScsiTopology topology = readScsiTopology(sysfs.root(), "/dev");

    ASSERT_EQ(topology.hosts.size(), 3u);
    EXPECT_EQ(topology.hosts[0].number, 0u);
    EXPECT_EQ(topology.hosts[0].driverName, "virtio_scsi");
    EXPECT_EQ(topology.hosts[1].number, 2u);
    EXPECT_EQ(topology.hosts[2].number, 10u);

    // Four devices: the two other entries were skipped, and devices are ordered numerically by
    // host, then by target.
    ASSERT_EQ(topology.devices.size(), 4u);
    EXPECT_EQ(topology.devices[0].address, (ScsiAddress{0, 0, 0, 0}));
    EXPECT_EQ(topology.devices[0].node, "/dev/sg0");
    EXPECT_EQ(topology.devices[0].deviceType, 5);
    EXPECT_EQ(topology.devices[1].address, (ScsiAddress{0, 0, 1, 0}));
    EXPECT_EQ(topology.devices[1].deviceType, 0);
    EXPECT_EQ(topology.devices[2].address, (ScsiAddress{2, 0, 0, 0}));
    EXPECT_EQ(topology.devices[2].node, "");
    EXPECT_EQ(topology.devices[3].address, (ScsiAddress{10, 0, 0, 0}));
    EXPECT_EQ(topology.devices[3].node, "/dev/sg3");
}

TEST(ScsiTopologyTest, MissingTreeGivesNothing) {
    // A root that does not exist yields empty lists rather than an exception.
    const ScsiTopology topology = readScsiTopology("/nonexistent/tindra", "/dev");
    EXPECT_TRUE(topology.hosts.empty());
    EXPECT_TRUE(topology.devices.empty());
}

}  // namespace
}  // namespace tindra::sg
