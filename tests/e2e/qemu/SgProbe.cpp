// A small ASPI client for the guest: loads a layer, runs the discovery that the program runs
// (adapters, then targets of every adapter), and sends a few commands to each CD/DVD drive.
// One line per fact, for the host side to compare:
//   support 0102
//   adapter 0 virtio_scsi targets 8
//   table 0000 0100
//   inquiry 0000 "NORLO   DVD-RW VKM-310  1.02"
//   command 0000 F3 status 04 sense 05/20/00
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ExecRecord.h"
#include "layer/AspiRecords.h"

using namespace tindra::aspi;

namespace {

using GetSupportInfo = std::uint32_t (*)();
using SendCommand = std::uint32_t (*)(void*);

// Set once in main from the loaded layer before any command is sent.
SendCommand send = nullptr;
// One data buffer shared by every command, so each command's data replaces the last; the inquiry
// text is printed before the next command overwrites it.
std::uint8_t buffer[65536];

// Sends an execute record and polls its status, as the program does, for at most 30 seconds.
std::uint8_t execute(std::uint8_t adapter, std::uint8_t target, std::uint8_t flags, std::uint32_t length,
                     std::initializer_list<std::uint8_t> cdb, SRB_ExecSCSICmd& record) {
    // Assigning a fresh record drops the status and sense left in the same variable by the
    // previous command.
    record = ::tindra::test::execRecord(adapter, target, flags, buffer, length, cdb);
    send(&record);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::uint8_t status;
    // The layer may complete the request on another thread, so the status is read through an
    // atomic reference on every pass. After 30 seconds the loop stops, and the caller gets
    // whatever status is there, which may still be SS_PENDING.
    while ((status = std::atomic_ref<std::uint8_t>(record.SRB_Status).load()) == SS_PENDING &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return status;
}

void reportCommand(unsigned entry, const char* name, std::uint8_t status, const SRB_ExecSCSICmd& record) {
    std::printf("command %04X %s status %02X", entry, name, status);
    // Sense bytes only mean something after CHECK CONDITION. They are read in the fixed sense
    // layout: the key in the low four bits of byte 2, then the additional code and qualifier in
    // bytes 12 and 13.
    if (status == SS_ERR && record.SRB_TargStat == STATUS_CHKCOND) {
        std::printf(" sense %02X/%02X/%02X", record.SenseArea[2] & 0x0F, record.SenseArea[12], record.SenseArea[13]);
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LAYER.so\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW);
    if (!library) {
        std::printf("load failed: %s\n", dlerror());
        return 1;
    }
    auto getSupportInfo = reinterpret_cast<GetSupportInfo>(dlsym(library, "GetASPI32SupportInfo"));
    send = reinterpret_cast<SendCommand>(dlsym(library, "SendASPI32Command"));
    if (!getSupportInfo || !send) {
        std::printf("entry points missing\n");
        return 1;
    }

    const std::uint32_t support = getSupportInfo();
    std::printf("support %04X\n", support & 0xFFFF);
    // The low byte is the adapter count: for 0102 the probe walks adapters 0 and 1.
    const unsigned adapters = support & 0xFF;

    // One value for all adapters: the table loop uses the count of the last adapter that answered,
    // or 8 if none did, and a zero in HA_Unique[3] also means 8.
    unsigned maxTargets = 8;
    for (unsigned adapter = 0; adapter < adapters; ++adapter) {
        SRB_HAInquiry inquiry{};
        inquiry.SRB_Cmd = SC_HA_INQUIRY;
        inquiry.SRB_HaId = static_cast<std::uint8_t>(adapter);
        if (send(&inquiry) != SS_COMP) continue;
        maxTargets = inquiry.HA_Unique[3] ? inquiry.HA_Unique[3] : 8;
        std::string name(reinterpret_cast<char*>(inquiry.HA_Identifier), sizeof inquiry.HA_Identifier);
        // Cuts the padding spaces; an identifier of only spaces gives npos, and npos + 1 wraps to
        // 0, leaving an empty name.
        name.erase(name.find_last_not_of(' ') + 1);
        std::printf("adapter %u %s targets %u\n", adapter, name.c_str(), maxTargets);
    }

    std::vector<unsigned> table;
    for (unsigned adapter = 0; adapter < adapters; ++adapter) {
        for (unsigned target = 0; target < maxTargets; ++target) {
            SRB_GDEVBlock device{};
            device.SRB_Cmd = SC_GET_DEV_TYPE;
            device.SRB_HaId = static_cast<std::uint8_t>(adapter);
            device.SRB_Target = static_cast<std::uint8_t>(target);
            if (send(&device) == SS_COMP && device.SRB_DeviceType == DTYPE_CDROM) {
                // Adapter in the high byte, target in the low: adapter 1, target 0 gives 0100,
                // split back below with >> 8 and & 0xFF.
                table.push_back(adapter * 256 + target);
            }
        }
    }
    std::printf("table");
    for (unsigned entry : table) std::printf(" %04X", entry);
    std::printf("\n");

    for (unsigned entry : table) {
        const auto adapter = static_cast<std::uint8_t>(entry >> 8);
        const auto target = static_cast<std::uint8_t>(entry & 0xFF);
        SRB_ExecSCSICmd record;
        // Zeroed so a drive that returns fewer than 36 bytes leaves NULs, which end the %.28s text
        // early instead of showing older data.
        std::memset(buffer, 0, 36);
        const std::uint8_t status = execute(adapter, target, SRB_DIR_IN, 36, {0x12, 0, 0, 0, 36}, record);
        // Bytes 8 to 35 of standard inquiry data are vendor, product and revision, 28 characters
        // in all.
        std::printf("inquiry %04X status %02X \"%.28s\"\n", entry, status, reinterpret_cast<char*>(buffer + 8));
        reportCommand(entry, "00", execute(adapter, target, 0, 0, {0x00}, record), record);
        reportCommand(entry, "F3", execute(adapter, target, SRB_DIR_IN, 0, {0xF3, 0x0F, 0x00}, record), record);
        reportCommand(entry, "3B",
                      execute(adapter, target, SRB_DIR_OUT, 0, {0x3B, 0x07, 0, 0, 0, 0, 0, 0, 0, 0x80}, record),
                      record);
    }
    dlclose(library);
    return 0;
}
