// A tiny ASPI layer for the engine's unit tests: one adapter, a few CD/DVD drives whose answers are
// set per test, and a log of every command in readable form ("d1 readConfigPage 7"). Each command
// takes `latencyMs` of the virtual clock, so the reload wait's time bound can be reached.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fakes/VirtualSystem.h"
#include "layer/Aspi.h"

namespace tindra::testing {

struct ScriptedDrive {
    std::array<std::uint8_t, 36> inquiryData{};
    std::array<std::uint8_t, 128> vendorInfo{};
    std::array<std::uint8_t, 128> page7{};
    bool answersInquiry = true;
    // INQUIRY commands (counted from 1) that go unanswered, and the one from which none is answered.
    std::set<int> unansweredInquiries;
    int silentFromInquiry = 0;
    int inquiries = 0;
    bool vendorInfoReadable = true;
    bool acceptsVendorCommands = true;
    bool acceptsProbe = true;
    bool pageReadable = true;
    // Page reads that succeed before every further one fails (-1: no limit).
    int pageReadsBeforeFailure = -1;
    bool commitSucceeds = true;
    // Sense keys of the next TEST UNIT READY answers (0: ready); ready once they run out.
    std::deque<std::uint8_t> unitReadyAnswers;
    bool unitAttentionForever = false;
    // Once the scripted answers have run out, TEST UNIT READY goes unanswered (no new sense bytes).
    bool silentAfterAnswers = false;
    // The revision INQUIRY reports after a good commit ("" keeps it).
    std::string revisionAfterCommit;

    // vendor 8..15, product 16..31, revision 32..35, each padded with blanks.
    void setIdentity(const std::string& vendor, const std::string& product, const std::string& revision);
    void setRevision(const std::string& revision);
    void setKey(std::uint8_t k0, std::uint8_t k1, std::uint8_t k2);
};

class ScriptedDrives {
public:
    explicit ScriptedDrives(fakes::VirtualSystem& system) : system_(system) {}

    // Adds drive number `drives.size()` at target of the same number, with a plain identity.
    ScriptedDrive& add(const std::string& revision = "KV20");
    // The layer the VirtualSystem hands out; it forwards to this object.
    std::unique_ptr<Aspi> attach();

    std::uint32_t getSupportInfo() const;
    std::uint32_t sendCommand(void* request);

    std::vector<ScriptedDrive> drives;
    // Every SCSI command, "d<target> <command>", in order.
    std::vector<std::string> log;
    std::uint64_t latencyMs = 1;
    // Lines of `log` for one drive, without the prefix.
    std::vector<std::string> commandsOf(std::size_t drive) const;

private:
    std::uint32_t execute(void* request);
    fakes::VirtualSystem& system_;
};

}  // namespace tindra::testing
