// Holding a drive for the program through the SPTI layer: the class driver's exclusive lock taken
// and given back on the handle that carries the program's requests, the notes when the driver will
// not lock, the refusal when another program holds the lock, and the lock given back at unload.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ExclusiveLock.h"
#include "FakeDevices.h"
#include "SptiLayer.h"
#include "SptiRecords.h"
#include "layer/DriveHold.h"
#include "support/NamedAfterCase.h"

namespace tindra::spti::test {
namespace {

// Builds the drive most tests use. Its system address is port 1, yet the tests reach it as adapter
// 0, target 0, LUN 0, and UnknownAddressesHaveNoDrive finds nothing at adapter 1, so the layer
// numbers adapters itself instead of passing ports through.
FakeDrive cdRom0() {
    FakeDrive drive;
    drive.path = "\\\\.\\CdRom0";
    drive.address = scsiAddress(1, 0, 0);
    return drive;
}

// Holds what one holdDrive call gave back: its answer code, and the note the layer wrote into the
// caller's buffer, read up to the first terminator.
struct HoldAnswer {
    std::uint32_t answer = 0;
    std::string text;
};

// One drive behind the layer, discovered before the test looks at the controls.
struct Rig {
    // Immediate worker mode lets upload read the final status as soon as sendCommand returns.
    // Clearing the controls after getSupportInfo leaves only those caused by holds and requests.
    explicit Rig(FakeDrive drive = cdRom0()) : devices({std::move(drive)}) {
        devices.workerMode = WorkerMode::Immediate;
        layer = std::make_unique<SptiLayer>(devices);
        layer->getSupportInfo();
        devices.controls.clear();
    }

    // hold is 1 to take the drive and 0 to give it back. The buffer starts full of '#', so an
    // empty result.text means the layer wrote a terminator at the start.
    HoldAnswer hold(std::uint32_t hold, std::uint8_t haId = 0, std::uint8_t target = 0, std::uint8_t lun = 0) {
        std::array<char, aspi::HoldTextSize> text;
        text.fill('#');
        HoldAnswer result;
        result.answer = layer->holdDrive(haId, target, lun, hold, text.data(), static_cast<std::uint32_t>(text.size()));
        result.text = text.data();
        return result;
    }

    // A firmware block written to the drive; answers the request's final status.
    std::uint8_t upload() {
        // Sends 0x800 bytes of 0x5A outward to adapter 0, target 0, then reads the status through
        // statusOf.
        std::vector<std::uint8_t> block(0x800, 0x5A);
        auto record = execRecord(0, 0, aspi::SRB_DIR_OUT, block.data(), static_cast<std::uint32_t>(block.size()),
                                 {0x3B, 0x05, 0, 0, 0, 0, 0, 0x08, 0});
        layer->sendCommand(&record);
        return statusOf(record);
    }

    // Keeps only exclusive-access controls and drops the pass-through ones, so tests can count
    // locks and unlocks alone.
    std::vector<SeenControl> exclusiveControls() const {
        std::vector<SeenControl> seen;
        for (const SeenControl& control : devices.controls) {
            if (control.code == nt::IoctlCdromExclusiveAccess) seen.push_back(control);
        }
        return seen;
    }

    FakeDevices devices;
    std::unique_ptr<SptiLayer> layer;
};

// Two takes in a row are both granted with no note. The control count below shows that the second
// take does not lock again.
TEST(SptiHold, LocksTheRequestHandleAroundAnUpload) {
    Rig rig;
    for (int i = 0; i < 2; ++i) {
        const HoldAnswer held = rig.hold(1);
        EXPECT_EQ(held.answer, aspi::HoldGranted);
        EXPECT_EQ(held.text, "");
    }
    EXPECT_EQ(rig.upload(), aspi::SS_COMP);
    const HoldAnswer released = rig.hold(0);
    EXPECT_EQ(released.answer, aspi::HoldGranted);
    EXPECT_EQ(released.text, "");

    // Taken twice, locked once: lock, the write, unlock, all on the one read/write handle.
    const std::vector<SeenControl>& controls = rig.devices.controls;
    // A second lock from the repeated take would make four controls, and a missing unlock would
    // make two.
    ASSERT_EQ(controls.size(), 3u);
    const SeenControl& lock = controls[0];
    EXPECT_EQ(lock.code, nt::IoctlCdromExclusiveAccess);
    // Pins the code to its literal value as well as to its name, so a changed constant fails here.
    EXPECT_EQ(lock.code, 0x2C05Cu);
    EXPECT_TRUE(lock.readWrite);
    // The lock sends the larger CDROM_EXCLUSIVE_LOCK, which carries the caller's name. The unlock
    // below sends only CDROM_EXCLUSIVE_ACCESS.
    EXPECT_EQ(lock.inSize, sizeof(nt::CDROM_EXCLUSIVE_LOCK));
    EXPECT_EQ(lock.requestType, nt::ExclusiveAccessLockDevice);
    EXPECT_EQ(lock.flags, nt::CdromNoMediaNotifications);
    EXPECT_EQ(lock.callerName, "Tindra firmware update");
    EXPECT_EQ(controls[1].code, nt::IoctlScsiPassThroughDirect);
    // The pass-through goes over the same handle that holds the lock.
    EXPECT_EQ(controls[1].handle, lock.handle);
    const SeenControl& unlock = controls[2];
    EXPECT_EQ(unlock.code, nt::IoctlCdromExclusiveAccess);
    EXPECT_EQ(unlock.handle, lock.handle);
    EXPECT_EQ(unlock.requestType, nt::ExclusiveAccessUnlockDevice);
    EXPECT_EQ(unlock.flags, 0u);  // the system may tell others of the reloaded drive again
    EXPECT_EQ(unlock.inSize, sizeof(nt::CDROM_EXCLUSIVE_ACCESS));
    // After the release, no handle is recorded as holding drive 0.
    EXPECT_FALSE(rig.devices.lockHolder(0).has_value());
}

// Describes one drive the class driver will not lock for the program. answer and text are what the
// take must return, and requestsPass decides whether the later upload ends in SS_COMP or SS_ERR.
struct RefusedLockCase {
    std::string name;
    FakeDrive drive;
    std::uint32_t answer = aspi::HoldGranted;
    std::string text;
    bool requestsPass = true;  // the program's requests still reach the drive
};

// gtest prints a parameter through this, so a failing case is reported by its name.
void PrintTo(const RefusedLockCase& refused, std::ostream* out) { *out << refused.name; }

// Takes a plain function pointer, which the captureless lambdas in the table convert to. Each case
// starts from CdRom0 with one field changed.
FakeDrive with(void (*change)(FakeDrive&)) {
    FakeDrive drive = cdRom0();
    change(drive);
    return drive;
}

class RefusedLock : public ::testing::TestWithParam<RefusedLockCase> {};

TEST_P(RefusedLock, GoesOnWithANoteUnlessAnotherProgramHoldsTheDrive) {
    Rig rig(GetParam().drive);
    const HoldAnswer held = rig.hold(1);
    EXPECT_EQ(held.answer, GetParam().answer);
    EXPECT_EQ(held.text, GetParam().text);
    // Whatever the refusal, no lock is recorded on drive 0.
    EXPECT_FALSE(rig.devices.lockHolder(0).has_value());
    // Never taken over a mounted file system.
    for (const SeenControl& control : rig.exclusiveControls()) {
        // No exclusive control the layer sent, first try or retry, carries the flag that would
        // lock over a mounted volume.
        EXPECT_EQ(control.flags & nt::CdromLockIgnoreVolume, 0u);
    }

    // Given back with no note and no unlock, since nothing was locked.
    const std::size_t controlsBefore = rig.devices.controls.size();
    const HoldAnswer released = rig.hold(0);
    EXPECT_EQ(released.answer, aspi::HoldGranted);
    EXPECT_EQ(released.text, "");
    // No control was added, so no unlock went out for a lock that was never taken.
    EXPECT_EQ(rig.devices.controls.size(), controlsBefore);
    EXPECT_EQ(rig.upload(), GetParam().requestsPass ? aspi::SS_COMP : aspi::SS_ERR);
}

// This prefix is shared by the notes for a driver that would not lock. Each case adds the error
// number in parentheses.
const std::string NotLocked = "CdRom0 was not locked for this program's sole use";

// Each note carries the error the fake driver set: ErrorInvalidFunction reads as error 1,
// ErrorNotSupported as 50, and a mounted file system or missing read/write access as 5. A holder
// name keeps only some characters and ends at its first NUL. For example, the 18 bytes
// "Bad\x1b[2J\"\nname\0tail" lose the 0x1B byte, '[', the quote and the newline, and stop before
// "tail", giving "Bad2Jname". An empty name reads as "another program".
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedLock,
    ::testing::Values(
        RefusedLockCase{"WineHasNoSuchRequest", with([](FakeDrive& d) { d.exclusiveError = nt::ErrorInvalidFunction; }),
                        aspi::HoldGranted, NotLocked + " (error 1); other programs may still reach it"},
        RefusedLockCase{"NotSupported", with([](FakeDrive& d) { d.exclusiveError = nt::ErrorNotSupported; }),
                        aspi::HoldGranted, NotLocked + " (error 50); other programs may still reach it"},
        RefusedLockCase{"FileSystemMounted", with([](FakeDrive& d) { d.fileSystemMounted = true; }),
                        aspi::HoldGranted, NotLocked + " (error 5); other programs may still reach it"},
        RefusedLockCase{"NoReadWriteAccess", with([](FakeDrive& d) { d.readWriteAllowed = false; }),
                        aspi::HoldGranted,
                        NotLocked + " (no read/write access, error 5); other programs may still reach it", false},
        RefusedLockCase{"HeldByAnotherProgram", with([](FakeDrive& d) { d.otherHolder = "Disc Burner 9.1"; }),
                        aspi::HoldRefused,
                        "CdRom0 is locked for the sole use of \"Disc Burner 9.1\"", false},
        RefusedLockCase{"HolderNameKeepsOnlyItsAllowedCharacters",
                        with([](FakeDrive& d) { d.otherHolder = std::string("Bad\x1b[2J\"\nname\0tail", 18); }),
                        aspi::HoldRefused,
                        "CdRom0 is locked for the sole use of \"Bad2Jname\"", false},
        RefusedLockCase{"HeldByAProgramWithoutAName", with([](FakeDrive& d) { d.otherHolder = ""; }),
                        aspi::HoldRefused,
                        "CdRom0 is locked for the sole use of another program", false}),
    NamedAfterCase{});

// Two exclusive controls are sent. The first lock asks for CdromNoMediaNotifications and is
// refused; the second asks with flags 0 and succeeds, so the drive is held and no note is written.
TEST(SptiHold, ADriverThatRefusesTheNotificationFlagIsLockedWithout) {
    FakeDrive drive = cdRom0();
    drive.refuseLockFlags = true;
    Rig rig(drive);
    const HoldAnswer held = rig.hold(1);
    EXPECT_EQ(held.answer, aspi::HoldGranted);
    EXPECT_EQ(held.text, "");
    EXPECT_TRUE(rig.devices.lockHolder(0).has_value());
    const std::vector<SeenControl> controls = rig.exclusiveControls();
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0].flags, nt::CdromNoMediaNotifications);
    EXPECT_EQ(controls[1].requestType, nt::ExclusiveAccessLockDevice);
    EXPECT_EQ(controls[1].flags, 0u);
}

// Adapter 1, target 1, LUN 1 and 255/255/255 each miss the one drive at 0/0/0, for taking and
// giving back alike. The note is emptied, and no control reaches the device.
TEST(SptiHold, UnknownAddressesHaveNoDrive) {
    Rig rig;
    for (const auto& [haId, target, lun] : {std::array<std::uint8_t, 3>{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {255, 255, 255}}) {
        for (std::uint32_t hold : {1u, 0u}) {
            const HoldAnswer answer = rig.hold(hold, haId, target, lun);
            EXPECT_EQ(answer.answer, aspi::HoldNoDrive) << int(haId) << ' ' << int(target) << ' ' << int(lun);
            EXPECT_EQ(answer.text, "");
        }
    }
    EXPECT_TRUE(rig.devices.controls.empty());

    // A layer over no drives, whose getSupportInfo was never called, still answers HoldNoDrive and
    // overwrites the "x" with an empty note.
    FakeDevices none({});
    SptiLayer empty(none);
    char text[8] = "x";
    EXPECT_EQ(empty.holdDrive(0, 0, 0, 1, text, sizeof(text)), aspi::HoldNoDrive);
    EXPECT_STREQ(text, "");
}

// Giving back with nothing held is granted and sends no control.
TEST(SptiHold, GivingBackTwiceOrWithoutAHoldIsHarmless) {
    Rig rig;
    EXPECT_EQ(rig.hold(0).answer, aspi::HoldGranted);
    EXPECT_TRUE(rig.devices.controls.empty());

    ASSERT_EQ(rig.hold(1).answer, aspi::HoldGranted);
    for (int i = 0; i < 2; ++i) {
        const HoldAnswer released = rig.hold(0);
        EXPECT_EQ(released.answer, aspi::HoldGranted);
        EXPECT_EQ(released.text, "");
    }
    const std::vector<SeenControl> controls = rig.exclusiveControls();
    // Only a lock and one unlock were sent, so the second give-back sent nothing.
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[1].requestType, nt::ExclusiveAccessUnlockDevice);

    // And the drive can be held again afterwards.
    EXPECT_EQ(rig.hold(1).answer, aspi::HoldGranted);
    EXPECT_TRUE(rig.devices.lockHolder(0).has_value());
}

// The unlock fails with ErrorInvalidFunction. The note gives error 1 and leaves the lock to be
// dropped when the handle closes.
TEST(SptiHold, AnUnlockTheDriverRefusesIsNotedAndLeftToTheHandle) {
    FakeDrive drive = cdRom0();
    drive.unlockError = nt::ErrorInvalidFunction;
    Rig rig(drive);
    ASSERT_EQ(rig.hold(1).answer, aspi::HoldGranted);
    const HoldAnswer released = rig.hold(0);
    EXPECT_EQ(released.answer, aspi::HoldGranted);
    EXPECT_EQ(released.text, "CdRom0 could not be unlocked (error 1); it is unlocked when the program ends");
    // The layer forgets the hold even though the unlock failed, so a second give-back finds
    // nothing held and writes no note.
    EXPECT_EQ(rig.hold(0).text, "");
}

// Resetting the layer runs its destructor while the lock is held.
TEST(SptiHold, UnloadingTheLayerGivesTheLockBack) {
    Rig rig;
    ASSERT_EQ(rig.hold(1).answer, aspi::HoldGranted);
    const DeviceHandle holder = rig.devices.lockHolder(0).value();
    rig.layer.reset();

    const std::vector<SeenControl> controls = rig.exclusiveControls();
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[1].requestType, nt::ExclusiveAccessUnlockDevice);
    EXPECT_EQ(controls[1].handle, holder);
    EXPECT_FALSE(rig.devices.lockHolder(0).has_value());
    // The destructor sent an unlock on the holding handle before closing it. No lock was dropped
    // by a close, and no handle is left open.
    EXPECT_EQ(rig.devices.locksDroppedByClose, 0u);
    EXPECT_EQ(rig.devices.openHandles, 0u);
}

// ErrorNotSupported makes every take answer HoldGranted with a note beginning "CdRom0 was not
// locked", which these calls cut to their room.
TEST(SptiHold, TheTextIsCutToItsRoomAndAlwaysEnds) {
    FakeDrive drive = cdRom0();
    drive.exclusiveError = nt::ErrorNotSupported;
    Rig rig(drive);
    std::array<char, 12> text;
    text.fill('#');
    EXPECT_EQ(rig.layer->holdDrive(0, 0, 0, 1, text.data(), 10), aspi::HoldGranted);
    // A room of 10 holds 9 characters and the terminator: "CdRom0 wa".
    EXPECT_STREQ(text.data(), "CdRom0 wa");
    // Byte 10 lies outside the stated room and keeps its '#'.
    EXPECT_EQ(text[10], '#');

    text.fill('#');
    // A room of 0 leaves the buffer untouched, not even a terminator is written.
    EXPECT_EQ(rig.layer->holdDrive(0, 0, 0, 1, text.data(), 0), aspi::HoldGranted);
    EXPECT_EQ(text[0], '#');
    // A null buffer is accepted with any size, and the take still answers HoldGranted.
    EXPECT_EQ(rig.layer->holdDrive(0, 0, 0, 1, nullptr, 512), aspi::HoldGranted);
}

}  // namespace
}  // namespace tindra::spti::test
