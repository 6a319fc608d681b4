// The real Linux program never writes through a link or into something that is no regular file:
// `outfile` and the TINDRA_LOG file as links to other files are left alone, with a warning on
// stderr each, and the run goes on as it would without them. New files get 0644 (outfile) and
// 0600 (the command record), narrowed by the umask.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "ProgramRun.h"

namespace tindra::e2e {
namespace {

namespace fs = std::filesystem;

const std::string Program = TINDRA_PROGRAM;

std::map<std::string, std::string> withRecord(const fs::path& folder) {
    return {{"LC_ALL", "C"}, {"TINDRA_LOG", (folder / "record.jsonl").string()}};
}

TEST(WrittenFiles, LinksAreNotWrittenThroughAndTheRunGoesOnWithAWarningForEach) {
    const fs::path folder = freshFolder("written-links");
    std::ofstream(folder / "result-target") << "result target\n";
    std::ofstream(folder / "record-target") << "record target\n";
    fs::create_symlink(folder / "result-target", folder / "outfile");
    fs::create_symlink(folder / "record-target", folder / "record.jsonl");

    const RunResult run = runProgram(Program, folder, {"/lfo"}, "", withRecord(folder), 30);

    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find(">> Can't recognize device!\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.errors, "tindra: " + (folder / "record.jsonl").string() +
                              " is not written: it is a symbolic link.\n"
                              "tindra: outfile is not written: it is a symbolic link.\n");
    EXPECT_EQ(readFile(folder / "result-target"), "result target\n");
    EXPECT_EQ(readFile(folder / "record-target"), "record target\n");
    EXPECT_TRUE(fs::is_symlink(folder / "outfile"));
    EXPECT_TRUE(fs::is_symlink(folder / "record.jsonl"));
}

TEST(WrittenFiles, AFifoAsOutfileIsRefusedWithoutWaitingForAReader) {
    const fs::path folder = freshFolder("written-fifo");
    ASSERT_EQ(::mkfifo((folder / "outfile").c_str(), 0644), 0);

    const RunResult run = runProgram(Program, folder, {"/lfo"}, "", {{"LC_ALL", "C"}}, 30);

    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
    EXPECT_EQ(run.errors, "tindra: outfile is not written: it is not a regular file.\n");
}

TEST(WrittenFiles, NewFilesGetTheirAccessNarrowedByTheUmask) {
    struct Case {
        mode_t umask;
        mode_t outfile;
        mode_t record;
    };
    for (const Case c : {Case{022, 0644, 0600}, Case{002, 0644, 0600}, Case{027, 0640, 0600}}) {
        const fs::path folder = freshFolder("written-modes-" + std::to_string(c.umask));
        // The program inherits the umask of the process that starts it.
        const mode_t saved = ::umask(c.umask);
        const RunResult run = runProgram(Program, folder, {"/lfo"}, "", withRecord(folder), 30);
        ::umask(saved);

        EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
        struct stat outfile {}, record {};
        ASSERT_EQ(::stat((folder / "outfile").c_str(), &outfile), 0);
        ASSERT_EQ(::stat((folder / "record.jsonl").c_str(), &record), 0);
        EXPECT_EQ(outfile.st_mode & 07777, c.outfile) << std::oct << c.umask;
        EXPECT_EQ(record.st_mode & 07777, c.record) << std::oct << c.umask;
        EXPECT_NE(readFile(folder / "outfile").find("ErrorLevel:0 "), std::string::npos);
    }
}

}  // namespace
}  // namespace tindra::e2e
