// The loadable layer loaded for real, by full path, through its two exported entry points.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <fstream>
#include <string>

#include "ExecRecord.h"
#include "layer/AspiRecords.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace tindra;
using SupportInfoFunction = std::uint32_t (*)();
using SendCommandFunction = std::uint32_t (*)(void*);

struct Layer {
    SupportInfoFunction supportInfo = nullptr;
    SendCommandFunction sendCommand = nullptr;
};

const std::string Folder = TINDRA_SIM_TEST_FOLDER;  // ends with the path separator
const std::string ConfigPath = Folder + "tindra-sim.ini";

void setConfigVariable() {
#if defined(_WIN32)
    SetEnvironmentVariableA("TINDRA_SIM_CONFIG", ConfigPath.c_str());
#else
    setenv("TINDRA_SIM_CONFIG", ConfigPath.c_str(), 1);
#endif
}

Layer load() {
    Layer layer;
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(TINDRA_SIM_LAYER_PATH);
    if (module == nullptr) return layer;
    layer.supportInfo = reinterpret_cast<SupportInfoFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetASPI32SupportInfo")));
    layer.sendCommand = reinterpret_cast<SendCommandFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "SendASPI32Command")));
#else
    void* module = dlopen(TINDRA_SIM_LAYER_PATH, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return layer;
    layer.supportInfo = reinterpret_cast<SupportInfoFunction>(dlsym(module, "GetASPI32SupportInfo"));
    layer.sendCommand = reinterpret_cast<SendCommandFunction>(dlsym(module, "SendASPI32Command"));
#endif
    return layer;
}

// An execute request, sent and waited for (the layer completes it on its own thread).
std::uint8_t execute(const Layer& layer, aspi::SRB_ExecSCSICmd& srb) {
    layer.sendCommand(&srb);
    // Bounded: the layer runs 10000 times faster than real time in these tests.
    for (long spins = 0; spins < 2000000000L; ++spins) {
        const std::uint8_t status = reinterpret_cast<volatile std::uint8_t&>(srb.SRB_Status);
        if (status != aspi::SS_PENDING) return status;
    }
    return aspi::SS_PENDING;
}

aspi::SRB_ExecSCSICmd request(std::uint8_t* buffer, std::uint8_t direction, std::uint32_t length,
                              std::initializer_list<std::uint8_t> cdb) {
    return test::execRecord(0, 2, direction, buffer, length, cdb);
}

class SharedLayer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::remove((Folder + "state.ini").c_str());
        std::remove((Folder + "state.ini.0-2.flash").c_str());
        std::remove((Folder + "trace.jsonl").c_str());
        std::ofstream config(ConfigPath);
        config << "[layer]\n"
                  "time_scale = 10000\n"
                  "trace = trace.jsonl\n"
                  "state = state.ini\n"
                  "[adapter 0]\n"
                  "max_targets = 4\n"
                  "[drive 0:2]\n"
                  "product = DVD-RW LHM-610\n"
                  "revision = LH10\n"
                  "new_revision = LH11\n";
        setConfigVariable();
    }
};

[[maybe_unused]] std::string revisionOf(const Layer& layer) {
    std::uint8_t buffer[36] = {};
    auto srb = request(buffer, aspi::SRB_DIR_IN, 36, {0x12, 0, 0, 0, 36});
    if (execute(layer, srb) != aspi::SS_COMP) return "failed";
    return std::string(reinterpret_cast<char*>(&buffer[32]), 4);
}

TEST_F(SharedLayer, DiscoveryAndInquiryThroughTheExportedEntryPoints) {
    const Layer layer = load();
    ASSERT_NE(layer.supportInfo, nullptr);
    ASSERT_NE(layer.sendCommand, nullptr);
    EXPECT_EQ(layer.supportInfo(), 0x0101u);

    aspi::SRB_HAInquiry adapter{};
    adapter.SRB_Cmd = aspi::SC_HA_INQUIRY;
    EXPECT_EQ(layer.sendCommand(&adapter), aspi::SS_COMP);
    EXPECT_EQ(adapter.HA_Unique[3], 4);

    aspi::SRB_GDEVBlock device{};
    device.SRB_Cmd = aspi::SC_GET_DEV_TYPE;
    device.SRB_Target = 2;
    EXPECT_EQ(layer.sendCommand(&device), aspi::SS_COMP);
    EXPECT_EQ(device.SRB_DeviceType, aspi::DTYPE_CDROM);

    std::uint8_t buffer[36] = {};
    auto srb = request(buffer, aspi::SRB_DIR_IN, 36, {0x12, 0, 0, 0, 36});
    EXPECT_EQ(execute(layer, srb), aspi::SS_COMP);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&buffer[8]), 28), "NORLO   DVD-RW LHM-610  LH10");

    std::ifstream trace(Folder + "trace.jsonl");
    std::string first;
    std::getline(trace, first);
    EXPECT_NE(first.find("\"request\":\"ha_inquiry\""), std::string::npos) << first;
}

#if defined(_WIN32)
// Once its requests are done the layer keeps no thread of its own: freed by the program, it
// unloads and its file can be deleted, as the program does before it restarts the computer.
TEST_F(SharedLayer, UnloadsWhenFreedAfterItsRequests) {
    const std::string copy = Folder + "unloadable-layer.dll";
    ASSERT_TRUE(CopyFileA(TINDRA_SIM_LAYER_PATH, copy.c_str(), FALSE));
    HMODULE module = LoadLibraryA(copy.c_str());
    ASSERT_NE(module, nullptr);
    Layer layer;
    layer.sendCommand = reinterpret_cast<SendCommandFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "SendASPI32Command")));
    ASSERT_NE(layer.sendCommand, nullptr);
    EXPECT_EQ(revisionOf(layer), "LH10");

    FreeLibrary(module);
    // The layer's thread lets go of the library as it ends, just after the request completed.
    for (int tries = 0; tries < 2000 && GetModuleHandleA(copy.c_str()) != nullptr; ++tries) Sleep(1);
    EXPECT_EQ(GetModuleHandleA(copy.c_str()), nullptr);
    EXPECT_TRUE(DeleteFileA(copy.c_str())) << GetLastError();
}
#endif

#if !defined(_WIN32)
// Runs one step of the test below in a fresh process of this program, which loads the layer anew.
int runStep(const char* step) {
    const pid_t child = fork();
    if (child == 0) {
        setenv("TINDRA_SIM_STEP", step, 1);
        execl("/proc/self/exe", "sim_shared_layer_test", "--gtest_filter=SharedLayerStep.Run", nullptr);
        _exit(127);
    }
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// One process commits; the next process that loads the layer meets the new revision.
TEST_F(SharedLayer, StateSurvivesIntoTheNextProcess) {
    ASSERT_EQ(runStep("commit"), 0);
    ASSERT_EQ(runStep("expect-new-revision"), 0);
    std::ifstream state(Folder + "state.ini");
    const std::string text((std::istreambuf_iterator<char>(state)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("revision = LH11"), std::string::npos) << text;
    EXPECT_NE(text.find("commits = 1"), std::string::npos) << text;
}

TEST(SharedLayerStep, Run) {
    const char* step = std::getenv("TINDRA_SIM_STEP");
    if (step == nullptr) GTEST_SKIP() << "a step of SharedLayer.StateSurvivesIntoTheNextProcess";
    const Layer layer = load();
    ASSERT_NE(layer.sendCommand, nullptr);
    if (std::string(step) == "commit") {
        EXPECT_EQ(revisionOf(layer), "LH10");
        auto commit = request(nullptr, 0, 0, {0xF3, 0x0F, 0x80, 0x01});
        EXPECT_EQ(execute(layer, commit), aspi::SS_COMP);
    } else {
        EXPECT_EQ(revisionOf(layer), "LH11");
    }
}
#endif

}  // namespace
