// wnaspi32.dll as the program meets it under Wine, where no CD/DVD device exists: loaded by path,
// its entry points found by name, no adapters and no drive to hold; and the real worker start of
// the layer.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>

#include "WinDeviceIo.h"
#include "layer/AspiRecords.h"
#include "layer/DriveHold.h"

namespace tindra::spti::test {
namespace {

using GetSupportInfo = DWORD(__cdecl*)(void);
using SendCommand = DWORD(__cdecl*)(void*);

TEST(SptiDll, ExportsBothEntryPointsAndReportsNoAdaptersWithoutDrives) {
    // SPTI_DLL_PATH comes from the build and names the DLL under test.
    HMODULE module = LoadLibraryA(SPTI_DLL_PATH);
    ASSERT_NE(module, nullptr) << SPTI_DLL_PATH;
    // GetProcAddress returns a generic function pointer, so it is cast through void* to the typed
    // cdecl signature.
    auto getSupportInfo = reinterpret_cast<GetSupportInfo>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetASPI32SupportInfo")));
    auto sendCommand = reinterpret_cast<SendCommand>(
        reinterpret_cast<void*>(GetProcAddress(module, "SendASPI32Command")));
    ASSERT_NE(getSupportInfo, nullptr);
    ASSERT_NE(sendCommand, nullptr);

    // No adapters: the count byte is zero and the status byte is SS_NO_ADAPTERS.
    EXPECT_EQ(getSupportInfo(), DWORD{aspi::SS_NO_ADAPTERS} << 8);
    aspi::SRB_HAInquiry inquiry{};
    inquiry.SRB_Cmd = aspi::SC_HA_INQUIRY;
    EXPECT_EQ(sendCommand(&inquiry), aspi::SS_INVALID_HA);
    aspi::SRB_ExecSCSICmd request{};
    request.SRB_Cmd = aspi::SC_EXEC_SCSI_CMD;
    request.SRB_CDBLen = 12;
    // An execute request for adapter 0 fails both as the return value and in SRB_Status, because
    // no adapter exists.
    EXPECT_EQ(sendCommand(&request), aspi::SS_INVALID_HA);
    EXPECT_EQ(request.SRB_Status, aspi::SS_INVALID_HA);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(SptiDll, ExportsTheHoldAndHasNoDriveToHoldWithoutDrives) {
    HMODULE module = LoadLibraryA(SPTI_DLL_PATH);
    ASSERT_NE(module, nullptr) << SPTI_DLL_PATH;
    auto holdDrive = reinterpret_cast<aspi::HoldDriveFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, aspi::HoldDriveExportName)));
    ASSERT_NE(holdDrive, nullptr);

    char text[aspi::HoldTextSize];
    // The first byte is set to '#' before each call, so the empty-string check proves the hold
    // wrote an empty string rather than leaving the buffer as it was.
    text[0] = '#';
    EXPECT_EQ(holdDrive(0, 0, 0, 1, text, sizeof(text)), aspi::HoldNoDrive);
    EXPECT_STREQ(text, "");
    text[0] = '#';
    EXPECT_EQ(holdDrive(0, 0, 0, 0, text, sizeof(text)), aspi::HoldNoDrive);
    EXPECT_STREQ(text, "");
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(SptiWindowsCalls, MissingDeviceDoesNotOpen) {
    WinDeviceIo io;
    std::uint32_t error = 0;
    // CdRom31 is not expected to exist. The open fails with NoDevice and sets a nonzero error
    // code.
    EXPECT_EQ(io.open("\\\\.\\CdRom31", DeviceAccess::QueryOnly, error), NoDevice);
    EXPECT_NE(error, 0u);
}

TEST(SptiWindowsCalls, WorkerRunsOnAThreadOfItsOwn) {
    WinDeviceIo io;
    std::atomic<DWORD> workerThread{0};
    ASSERT_TRUE(io.startWorker([&workerThread] { workerThread.store(GetCurrentThreadId()); }));
    // Waits up to about 10000 one-millisecond sleeps for the job to store its thread id. That id
    // must differ from the test thread's id.
    for (int i = 0; i < 10000 && workerThread.load() == 0; ++i) Sleep(1);
    EXPECT_NE(workerThread.load(), 0u);
    EXPECT_NE(workerThread.load(), GetCurrentThreadId());
}

}  // namespace
}  // namespace tindra::spti::test
