// The real Linux program with a libwnaspi32.so in its folder that is no loadable library: a FIFO
// (the loader would wait for a writer for ever) or a truncated copy of the emulated layer (the
// loader would map it and fault). Either way the program shows the no-device notice at once and
// ends with 0 and its result log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "ProgramRun.h"
#include "ElfLoadEnd.h"

namespace tindra::e2e {
namespace {

const std::string Program = TINDRA_PROGRAM;
const std::filesystem::path EmulatedLayer = TINDRA_EMULATED_LAYER;
const std::map<std::string, std::string> CLocale{{"LC_ALL", "C"}};

// The emulated layer cut `missing` bytes before the end of what the loader maps (half of that when 0).
void truncatedCopy(const std::filesystem::path& to, std::size_t missing) {
    const std::string whole = readFile(EmulatedLayer);
    const std::size_t loadEnd = testsupport::elfLoadEnd(whole);
    ASSERT_GT(loadEnd, 8192u);
    std::ofstream(to, std::ios::binary) << whole.substr(0, missing == 0 ? loadEnd / 2 : loadEnd - missing);
}

struct LayerCase {
    const char* name;
    void (*make)(const std::filesystem::path& layer);
};

class LayerFile : public ::testing::TestWithParam<LayerCase> {};

TEST_P(LayerFile, IsNoLayerAndTheProgramReportsNoDevice) {
    const auto folder = freshFolder(std::string("layer-") + GetParam().name);
    GetParam().make(folder / "libwnaspi32.so");
    // The emulated drives would answer if the layer were loaded.
    std::ofstream(folder / "tindra-sim.ini") << "[drive 0:1]\n";

    const RunResult run = runProgram(Program, folder, {"/lfo"}, "\n", CLocale, 30);

    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("No device is recognized!"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(">> Can't recognize device!\n"), std::string::npos) << run.output;
    EXPECT_TRUE(std::regex_match(readFile(folder / "outfile"),
                                 std::regex("ErrorLevel:0 [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\n")));
}

INSTANTIATE_TEST_SUITE_P(
    Files, LayerFile,
    ::testing::Values(
        LayerCase{"Fifo", [](const std::filesystem::path& layer) { ASSERT_EQ(::mkfifo(layer.c_str(), 0600), 0); }},
        // The ELF header and program headers whole, the segments cut short.
        LayerCase{"CutInTheMiddle", [](const std::filesystem::path& layer) { truncatedCopy(layer, 0); }},
        LayerCase{"LastPageMissing", [](const std::filesystem::path& layer) { truncatedCopy(layer, 4096); }},
        LayerCase{"Directory",
                  [](const std::filesystem::path& layer) { ASSERT_TRUE(std::filesystem::create_directory(layer)); }}),
    [](const ::testing::TestParamInfo<LayerCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tindra::e2e
