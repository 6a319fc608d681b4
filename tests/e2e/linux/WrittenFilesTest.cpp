// The real Linux program never writes through a link or into something that is no regular file:
// `outfile` and the TINDRA_LOG file as links to other files are left alone, with a warning on
// stderr each, and the run goes on as it would without them. New files get 0644 (outfile) and
// 0600 (the command record), narrowed by the umask. Root's results never end in a file another
// user owns, and a record folder that is a link gets nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "ProgramRun.h"

namespace tindra::e2e {
namespace {

namespace fs = std::filesystem;

const std::string Program = TINDRA_PROGRAM;

// The environment for runs that also keep a command record: the C locale, so messages compare as
// written, and TINDRA_LOG naming record.jsonl in the run's folder. The expected refusal messages
// build that path the same way.
std::map<std::string, std::string> withRecord(const fs::path& folder) {
    return {{"LC_ALL", "C"}, {"TINDRA_LOG", (folder / "record.jsonl").string()}};
}

// Both files the program would write are links to ordinary files holding known text. Any write
// through a link would change a target's text, so the targets are compared afterwards and both
// links must still be links.
TEST(WrittenFiles, LinksAreNotWrittenThroughAndTheRunGoesOnWithAWarningForEach) {
    const fs::path folder = freshFolder("written-links");
    std::ofstream(folder / "result-target") << "result target\n";
    std::ofstream(folder / "record-target") << "record target\n";
    fs::create_symlink(folder / "result-target", folder / "outfile");
    fs::create_symlink(folder / "record-target", folder / "record.jsonl");

    // With "/lfo" and no drive to find, the run ends with the device message and exit 0. The two
    // refusals are the only lines on stderr.
    const RunResult run = runProgram(Program, folder, {"/lfo"}, "", withRecord(folder), 30);

    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find(">> Can't recognize device!\n"), std::string::npos) << run.output;
    // The comparison is exact, record first and outfile second, so a change in the order the
    // program handles the two files fails here too.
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
    // A writer that opens a fifo in the usual blocking way waits until a reader opens it, and none
    // ever does. The 30-second limit and the timedOut check catch a run that waits.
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
    // The modes asked for are 0644 and 0600 with the umask applied. For example, 022 and 002 leave
    // both unchanged, while 027 takes the read bit from others and turns 0644 into 0640; 0600 has
    // nothing for any of these masks to remove.
    for (const Case c : {Case{022, 0644, 0600}, Case{002, 0644, 0600}, Case{027, 0640, 0600}}) {
        const fs::path folder = freshFolder("written-modes-" + std::to_string(c.umask));
        // The program inherits the umask of the process that starts it.
        const mode_t saved = ::umask(c.umask);
        // The umask is process-wide and the child inherits it. It is put back right after the run,
        // before any ASSERT can return early and leave it set for later cases.
        const RunResult run = runProgram(Program, folder, {"/lfo"}, "", withRecord(folder), 30);
        ::umask(saved);

        EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
        struct stat outfile {}, record {};
        ASSERT_EQ(::stat((folder / "outfile").c_str(), &outfile), 0);
        ASSERT_EQ(::stat((folder / "record.jsonl").c_str(), &record), 0);
        // Masking with 07777 drops the file-type bits of st_mode and keeps the permission, setuid,
        // setgid and sticky bits for the comparison.
        EXPECT_EQ(outfile.st_mode & 07777, c.outfile) << std::oct << c.umask;
        EXPECT_EQ(record.st_mode & 07777, c.record) << std::oct << c.umask;
        EXPECT_NE(readFile(folder / "outfile").find("ErrorLevel:0 "), std::string::npos);
    }
}

// A user id no account needs to have; only root can give it a file.
constexpr uid_t OtherUser = 54321;

// lchown changes a link itself, not its target. An ASSERT failing here returns only from this
// helper, and the calling test goes on.
void giveToOtherUser(const fs::path& path) { ASSERT_EQ(::lchown(path.c_str(), OtherUser, OtherUser), 0); }

TEST(WrittenFiles, RootsResultNeverEndsInAFileAnotherUserMadeInAStickyFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
    const fs::path folder = freshFolder("written-sticky");
    // Like /var/tmp: anyone may make files, no one may rename or remove another's.
    fs::create_directory(folder / "tmp");
    ::chmod((folder / "tmp").c_str(), 01777);
    const fs::path result = folder / "tmp" / "tindra-result.json";
    std::ofstream(result) << "planted\n";
    // The planted file is another user's and writable by everyone, in a sticky folder where root
    // may still remove it.
    giveToOtherUser(result);
    ::chmod(result.c_str(), 0666);

    const RunResult run =
        runProgram(Program, folder, {"--check", "--json=" + result.string()}, "", {{"LC_ALL", "C"}}, 30);

    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
    struct stat written {};
    // lstat reports a link at the result path as the link itself, not as whatever it points to.
    ASSERT_EQ(::lstat(result.c_str(), &written), 0);
    EXPECT_EQ(written.st_uid, 0u);
    EXPECT_EQ(written.st_mode & 07777, 0644u);
    // rfind with position 0 is a starts-with test: a match may only begin at the first byte.
    EXPECT_EQ(readFile(result).rfind("{\"schema\":\"tindra-result/1\"", 0), 0u) << readFile(result);
    // A single entry in the folder means the result replaced the planted file, with no second file
    // or leftover left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "tmp"), fs::directory_iterator()), 1);
}

TEST(WrittenFiles, AnOutfileAnotherUserOwnsInRootsFolderIsReplacedByRootsOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
    const fs::path folder = freshFolder("written-foreign-outfile");
    // The planted text begins like a real outfile. Only the missing word "planted" and root's
    // ownership show that the program's own file took its place, and with no warning, unlike the
    // record below.
    std::ofstream(folder / "outfile") << "ErrorLevel:0 planted\n";
    giveToOtherUser(folder / "outfile");

    const RunResult run = runProgram(Program, folder, {"/lfo"}, "", {{"LC_ALL", "C"}}, 30);

    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
    EXPECT_EQ(run.errors, "");
    struct stat written {};
    ASSERT_EQ(::lstat((folder / "outfile").c_str(), &written), 0);
    EXPECT_EQ(written.st_uid, 0u);
    EXPECT_EQ(readFile(folder / "outfile").find("planted"), std::string::npos) << readFile(folder / "outfile");
}

TEST(WrittenFiles, ACommandRecordAnotherUserOwnsIsLeftAloneWithAWarning) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
    const fs::path folder = freshFolder("written-foreign-record");
    std::ofstream(folder / "record.jsonl") << "the other user's\n";
    giveToOtherUser(folder / "record.jsonl");

    const RunResult run = runProgram(Program, folder, {"/lfo"}, "", withRecord(folder), 30);

    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
    EXPECT_EQ(run.errors, "tindra: " + (folder / "record.jsonl").string() +
                              " is not written: it is owned by another user (uid 54321).\n");
    // The other user's record is kept byte for byte while outfile is still written, as its
    // ErrorLevel line shows.
    EXPECT_EQ(readFile(folder / "record.jsonl"), "the other user's\n");
    EXPECT_NE(readFile(folder / "outfile").find("ErrorLevel:0 "), std::string::npos);
}

TEST(WrittenFiles, AStateFolderThatIsAnotherUsersLinkToARootOnlyFolderGetsNothing) {
    const fs::path folder = freshFolder("written-state-link");
    fs::create_directory(folder / "root-only");
    ::chmod((folder / "root-only").c_str(), 0700);
    fs::create_directory_symlink(folder / "root-only", folder / "state");
    // Without root the link stays the test user's own. The refusal is for being a symbolic link,
    // so the test runs either way.
    if (::geteuid() == 0) giveToOtherUser(folder / "state");

    const RunResult run = runProgram(Program, folder, {"--history"}, "",
                                     {{"LC_ALL", "C"}, {"TINDRA_STATE_DIR", (folder / "state").string()}}, 30);
    const RunResult check = runProgram(Program, folder, {"--check"}, "",
                                       {{"LC_ALL", "C"}, {"TINDRA_STATE_DIR", (folder / "state").string()}}, 30);

    ASSERT_FALSE(run.timedOut || check.timedOut) << run.output << check.output;
    // Both --history and --check name the same linked state folder, and both print the refusal.
    // History also reports that the record has nowhere to go.
    EXPECT_EQ(run.output, "The update record has no place on this system.\n");
    const std::string refusal = "tindra: " + (folder / "state").string() +
                                " is not used for the update record: it is a symbolic link.\n";
    EXPECT_NE(run.errors.find(refusal), std::string::npos) << run.errors;
    EXPECT_NE(check.errors.find(refusal), std::string::npos) << check.errors;
    // An empty root-only folder shows that neither run made anything through the link.
    EXPECT_TRUE(fs::is_empty(folder / "root-only"));
}

}  // namespace
}  // namespace tindra::e2e
