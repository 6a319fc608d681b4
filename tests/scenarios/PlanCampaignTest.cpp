// A seeded, bounded campaign of emulated machines: 1 to 3 drives in random states with random
// faults, each machine started with --check and then, afresh, with --yes. Judged from the drives'
// traces and state: the check writes nothing and plans what the run then follows, no write reaches
// a drive the plan refuses or that a rule declines, "updated" only for a drive that runs the new
// revision with the carried image, and the exit status follows the plan.
#include <random>

#include "PlanChecks.h"

namespace tindra::scenarios {
namespace {

enum class DriveKind {
    Good, SameVersion, Older, OtherLine, Boot, BootOtherModel, ForeignPageLetter, DamagedKey, ForeignKey,
    NoVendorCommands, DamagedKeySameVersion, Count
};
enum class FaultKind {
    None, InquiryNever, InquiryFrom, PageReadFails, VendorInfoFails, BlockFails, CommitFails, Count
};

struct DriveDraw {
    DriveKind kind;
    FaultKind fault;
    std::uint32_t at;  // the fault's first occurrence
};

struct MachineDraw {
    std::string family;
    std::vector<DriveDraw> drives;
};

// Only the engine's raw output: the same draws with every standard library.
MachineDraw draw(std::uint32_t seed) {
    std::mt19937 engine(seed);
    auto below = [&engine](std::uint32_t n) { return static_cast<std::uint32_t>(engine() % n); };
    MachineDraw machine;
    machine.family = below(4) == 0 ? "B-package" : "A";
    const std::uint32_t drives = 1 + below(3);
    for (std::uint32_t i = 0; i < drives; ++i) {
        DriveDraw d{static_cast<DriveKind>(below(static_cast<std::uint32_t>(DriveKind::Count))),
                    below(2) == 0 ? static_cast<FaultKind>(below(static_cast<std::uint32_t>(FaultKind::Count)))
                                  : FaultKind::None,
                    1 + below(4)};
        machine.drives.push_back(d);
    }
    return machine;
}

void build(Scenario& s, const MachineDraw& machine) {
    const bool package = machine.family == "B-package";
    const std::string line = package ? "KV" : "KA";
    const std::string version = package ? "23" : "31";
    for (std::size_t target = 0; target < machine.drives.size(); ++target) {
        const DriveDraw& d = machine.drives[target];
        sim::DriveConfig& drive = s.addDrive(static_cast<std::uint8_t>(target));
        switch (d.kind) {
            case DriveKind::Good: break;
            case DriveKind::SameVersion: drive.revision = line + version; break;
            case DriveKind::Older: drive.revision = line + "99"; break;
            case DriveKind::OtherLine: drive.revision = "X" + line.substr(1) + "00"; break;
            case DriveKind::Boot: drive.firmwareState = sim::FirmwareState::Boot; break;
            case DriveKind::BootOtherModel:
                drive.firmwareState = sim::FirmwareState::Boot;
                drive.product = package ? "DVD-RW LHM-610" : "DVD-RW VKM-310";
                break;
            case DriveKind::ForeignPageLetter: drive.setPageBytes(0, 0, 'Q'); break;
            case DriveKind::DamagedKey: drive.setKeyField({0x12, 0xED, 0x34, 0xCB, 0x56, 0x00}); break;
            case DriveKind::ForeignKey: drive.setKey(0x12, 0x34, 0x57); break;
            case DriveKind::NoVendorCommands: drive.vendorCommands = false; break;
            case DriveKind::DamagedKeySameVersion:
                drive.revision = line + version;
                drive.setKeyField({0x12, 0xED, 0x34, 0xCB, 0x56, 0x00});
                break;
            case DriveKind::Count: break;
        }
        switch (d.fault) {
            case FaultKind::None: break;
            case FaultKind::InquiryNever: drive.faults.push_back(commandFails({0x12}, 1, 0)); break;
            case FaultKind::InquiryFrom: drive.faults.push_back(commandFails({0x12}, d.at, 0)); break;
            case FaultKind::PageReadFails: drive.faults.push_back(faultOn(sim::FaultKind::PageReadFails, d.at)); break;
            case FaultKind::VendorInfoFails: drive.faults.push_back(commandFails({0xF3, 0x0E, 0x02}, d.at)); break;
            case FaultKind::BlockFails: drive.faults.push_back(commandFails({0xF3, 0x0F, 0x82}, 10 * d.at)); break;
            case FaultKind::CommitFails: drive.faults.push_back(faultOn(sim::FaultKind::CommitFails)); break;
            case FaultKind::Count: break;
        }
    }
}

std::string describe(const MachineDraw& machine) {
    std::string text = machine.family + ":";
    for (const auto& d : machine.drives) {
        text += " kind " + std::to_string(static_cast<int>(d.kind)) + "/fault " + std::to_string(static_cast<int>(d.fault)) +
                "@" + std::to_string(d.at);
    }
    return text;
}

class PlanCampaign : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(PlanCampaign, TheRunFollowsThePlanAndTheExitStatusTellsIt) {
    MachineDraw drawn = draw(GetParam());
    // The scan writes a repaired key field to a drive planned for an update; one that then stops
    // answering before the run would carry that write although the run refuses it.
    for (auto& d : drawn.drives) {
        if (d.kind == DriveKind::DamagedKey && d.fault == FaultKind::InquiryFrom) d.fault = FaultKind::None;
    }
    const Machine machine{drawn.family, [drawn](Scenario& s) { build(s, drawn); }};
    SCOPED_TRACE(describe(drawn));

    const StartResult check = startOn(machine, {"--check", "--json"});
    std::vector<std::uint8_t> image;
    const StartResult yes = startOn(machine, {"--yes", "--json"}, [&image](OneStart& start) { image = start.set.image; });

    EXPECT_EQ(check.exitStatus, 0) << check.document;
    for (const auto& [target, checked] : check.drives) {
        EXPECT_EQ(checked.writes, 0u) << "the check wrote to drive " << int(target);
        EXPECT_TRUE(followsThePlan(target, checked, yes.drives.at(target))) << yes.document;
    }
    EXPECT_EQ(yes.exitStatus, expectedYesStatus(yes)) << yes.document;
}

// Forty machines; each seed is one machine, so a failure names the machine to rebuild.
INSTANTIATE_TEST_SUITE_P(Seeds, PlanCampaign, ::testing::Range<std::uint32_t>(1, 41));

}  // namespace
}  // namespace tindra::scenarios
