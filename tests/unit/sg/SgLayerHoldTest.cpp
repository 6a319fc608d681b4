// The hold of a drive in the SG_IO layer over a fake sysfs tree: the block device opened for this
// program alone and its media polling off while held, both given back; a drive someone else has
// refused with who has it; what cannot be done told as a note; a killed run's polling put back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "SgLayerTestSupport.h"
#include "layer/DriveHold.h"
#include "support/NamedAfterCase.h"

namespace tindra::sg {
namespace {

namespace fs = std::filesystem;
using testing::LayerFixture;

std::string fileText(const fs::path& path) {
    std::ifstream file(path);
    std::string text;
    std::getline(file, text);
    return text;
}

// One CD/DVD drive at adapter 0, target 1: /dev/sg0, its disk sr0 polled every two seconds.
struct HoldFixture : LayerFixture, ::testing::Test {
    HoldFixture() {
        sysfs.addHost(0, "virtio_scsi");
        sysfs.addDevice("0:0:1:0", 5, "sg0");
        sysfs.addBlockDevice("0:0:1:0", "sr0", "2000");
        devices.addNode(node("sg0"));
    }
    DriveHoldAnswer hold() { return layer->holdDrive(0, 1, 0, true); }
    DriveHoldAnswer giveBack() { return layer->holdDrive(0, 1, 0, false); }
    fs::path note() const { return notesFolder() / "sr0"; }
};

TEST_F(HoldFixture, HeldAloneWithoutPollingUntilGivenBack) {
    devices.addBlockDevice(node("sr0"));
    start();
    const DriveHoldAnswer held = hold();
    EXPECT_EQ(held.code, aspi::HoldGranted);
    EXPECT_EQ(held.text, "");
    EXPECT_EQ(devices.exclusivelyOpen(), std::vector<std::string>{node("sr0")});
    EXPECT_EQ(sysfs.pollValue("sr0"), "0");
    EXPECT_EQ(fileText(note()), "2000") << "a later start can put the polling back";
    struct stat status {};
    ASSERT_EQ(::stat(notesFolder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    EXPECT_EQ(hold().code, aspi::HoldGranted) << "held twice";
    EXPECT_EQ(devices.exclusivelyOpen().size(), 1u);

    const DriveHoldAnswer back = giveBack();
    EXPECT_EQ(back.code, aspi::HoldGranted);
    EXPECT_EQ(back.text, "");
    EXPECT_TRUE(devices.exclusivelyOpen().empty());
    EXPECT_EQ(sysfs.pollValue("sr0"), "2000");
    EXPECT_FALSE(fs::exists(note()));
    EXPECT_EQ(giveBack().code, aspi::HoldGranted) << "given back twice";
}

TEST_F(HoldFixture, UnloadingTheLayerGivesTheDriveBack) {
    devices.addBlockDevice(node("sr0"));
    start();
    ASSERT_EQ(hold().code, aspi::HoldGranted);
    layer.reset();
    EXPECT_TRUE(devices.exclusivelyOpen().empty());
    EXPECT_EQ(sysfs.pollValue("sr0"), "2000");
    EXPECT_FALSE(fs::exists(note()));
}

struct RefusalCase {
    const char* name;
    const char* mountInfo;
    const char* reason;
};

class Refusal : public HoldFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, SomeoneElseHasTheDrive) {
    std::ofstream(sysfs.root() / "mountinfo") << GetParam().mountInfo;
    devices.addBlockDevice(node("sr0"), EBUSY);
    start();
    const DriveHoldAnswer answer = hold();
    EXPECT_EQ(answer.code, aspi::HoldRefused);
    EXPECT_EQ(answer.text, node("sr0") + GetParam().reason);
    EXPECT_EQ(sysfs.pollValue("sr0"), "2000") << "nothing changed";
    EXPECT_FALSE(fs::exists(note()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Refusal,
    ::testing::Values(
        RefusalCase{"Mounted",
                    "22 1 0:21 / /proc rw - proc proc rw\n"
                    "97 29 11:0 / /media/user/My\\040Disc ro,nosuid - udf /dev/sr0 ro\n",
                    " is mounted on /media/user/My Disc"},
        RefusalCase{"AnotherDiskMounted", "97 29 11:1 / /media/other ro - udf /dev/sr1 ro\n",
                    " is held open exclusively by another program"},
        RefusalCase{"HeldByAProgram", "", " is held open exclusively by another program"}),
    NamedAfterCase());

TEST_F(HoldFixture, WhatCannotBeDoneIsToldAndTheHoldGoesOn) {
    sysfs.addDevice("0:0:2:0", 5, "sg1");
    devices.addNode(node("sg1"));
    devices.addBlockDevice(node("sr0"), EACCES);
    start();

    const DriveHoldAnswer withoutDisk = layer->holdDrive(0, 2, 0, true);
    EXPECT_EQ(withoutDisk.code, aspi::HoldGranted);
    EXPECT_NE(withoutDisk.text.find("0:0:2:0 has no block device"), std::string::npos) << withoutDisk.text;

    const DriveHoldAnswer unopened = hold();
    EXPECT_EQ(unopened.code, aspi::HoldGranted);
    EXPECT_NE(unopened.text.find("cannot open " + node("sr0") + " for this program alone (" + std::strerror(EACCES)),
              std::string::npos)
        << unopened.text;
    EXPECT_EQ(sysfs.pollValue("sr0"), "0") << "the polling is turned off all the same";
    giveBack();
    EXPECT_EQ(sysfs.pollValue("sr0"), "2000");

    EXPECT_EQ(layer->holdDrive(0, 5, 0, true).code, aspi::HoldNoDrive);
}

// Notes in a folder others may write could name any value for the kernel: no note is kept there
// and none is read from it.
TEST_F(HoldFixture, AFolderOthersMayWriteKeepsNoNote) {
    devices.addBlockDevice(node("sr0"));
    fs::create_directories(notesFolder());
    ::chmod(notesFolder().c_str(), 0777);
    std::ofstream(note()) << "1\n";
    sysfs.addBlockDevice("0:0:1:0", "sr0", "0");
    start();
    EXPECT_EQ(sysfs.pollValue("sr0"), "0") << "the planted note was not followed";
    sysfs.addBlockDevice("0:0:1:0", "sr0", "2000");
    const DriveHoldAnswer answer = hold();
    EXPECT_EQ(answer.code, aspi::HoldGranted);
    EXPECT_NE(answer.text.find("is off but not noted"), std::string::npos) << answer.text;
    EXPECT_EQ(fileText(note()), "1") << "nothing written there";
}

struct LeftoverCase {
    const char* name;
    const char* noteName;
    const char* noteText;
    const char* pollAfterStart;
};

class Leftover : public HoldFixture, public ::testing::WithParamInterface<LeftoverCase> {};

// A run killed while it held sr0 left its polling at 0 and its note behind.
TEST_P(Leftover, TheNextStartPutsBackOnlyWhatANoteMayHold) {
    fs::create_directories(notesFolder());
    ::chmod(notesFolder().c_str(), 0700);
    std::ofstream(notesFolder() / GetParam().noteName) << GetParam().noteText;
    sysfs.addBlockDevice("0:0:1:0", "sr0", "0");
    start();
    layer->getSupportInfo();
    EXPECT_EQ(sysfs.pollValue("sr0"), GetParam().pollAfterStart);
    EXPECT_FALSE(fs::exists(notesFolder() / GetParam().noteName)) << "the note is gone either way";
}

// The program keeps its single-copy lock in a folder beside the notes: a start that clears what
// is no note leaves that folder and its lock alone.
TEST_F(HoldFixture, AStartLeavesTheFolderOfTheSingleCopyLockBesideTheNotes) {
    fs::create_directories(notesFolder() / "instance");
    ::chmod(notesFolder().c_str(), 0700);
    std::ofstream(notesFolder() / "instance" / "Norlo Pelkado.lock");
    std::ofstream(notesFolder() / "sda") << "2000\n";
    sysfs.addBlockDevice("0:0:1:0", "sr0", "0");
    start();
    layer->getSupportInfo();
    EXPECT_FALSE(fs::exists(notesFolder() / "sda"));
    EXPECT_TRUE(fs::exists(notesFolder() / "instance" / "Norlo Pelkado.lock"));
}

INSTANTIATE_TEST_SUITE_P(Table, Leftover,
                         ::testing::Values(LeftoverCase{"Value", "sr0", "2000\n", "2000"},
                                           LeftoverCase{"SystemDefault", "sr0", "-1\n", "-1"},
                                           LeftoverCase{"NotANumber", "sr0", "2000; reboot\n", "0"},
                                           LeftoverCase{"TooLong", "sr0", "20000000000000000000\n", "0"},
                                           LeftoverCase{"NotADisk", "sda", "2000\n", "0"},
                                           LeftoverCase{"DiskGoneSince", "sr7", "2000\n", "0"}),
                         NamedAfterCase());

}  // namespace
}  // namespace tindra::sg
