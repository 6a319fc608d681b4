// The real Linux program run as root next to an unprivileged user of the test's own, who sets up
// what such a user could: an environment, files, a medium, a lock. Each row is one attempt to steer
// what root does. Whatever the user planted never runs (the planted layer leaves a marker file in
// the folder it is loaded from), and the good paths still work: sudo by the layer's owner loads
// the layer, root's unattended run updates its emulated drive.
//
// A row is a name and a play: the play prepares the scene, runs the program and checks the run.
// The checks common to every row (no marker in the scene's folders unless the row expects one)
// follow each play. Needs root, useradd and userdel; rows that need more (sudo, a loop mount)
// skip when it is missing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

#include "ProgramRun.h"

namespace tindra::e2e {
namespace {

namespace fs = std::filesystem;

const std::string Program = TINDRA_PROGRAM;
const fs::path EmulatedLayer = TINDRA_EMULATED_LAYER;
const fs::path PlantedLayer = TINDRA_PLANTED_LAYER;
constexpr char Marker[] = "planted-marker";
constexpr char Sudo[] = "/usr/bin/sudo";
constexpr char SetPriv[] = "/usr/bin/setpriv";

int shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// An unprivileged user made for the test suite and removed after it, with a sudoers rule of its
// own while it exists.
struct TestUser {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    fs::path sudoers;

    bool create() {
        name = "tindra-e2e-" + std::to_string(::getpid());
        if (shell("useradd --no-create-home --shell /usr/sbin/nologin --user-group " + name) != 0) return false;
        const passwd* entry = ::getpwnam(name.c_str());
        if (entry == nullptr) return false;
        uid = entry->pw_uid;
        gid = entry->pw_gid;
        if (fs::is_directory("/etc/sudoers.d")) {
            sudoers = fs::path("/etc/sudoers.d") / name;
            std::ofstream(sudoers) << name << " ALL=(root) NOPASSWD: ALL\n";
            ::chmod(sudoers.c_str(), 0440);
        }
        return true;
    }
    void remove() {
        if (!sudoers.empty()) fs::remove(sudoers);
        if (!name.empty()) shell("userdel " + name);
    }
};

TestUser* theUser = nullptr;

// One row's world: the user, a folder of the user's (0755), a folder of root's (0755), and the
// runs. `markerExpected` lists folders where a row expects the planted layer to have run; `cleanUps`
// run after the play, last first.
struct Scene {
    const TestUser& user;
    fs::path usersFolder;
    fs::path rootsFolder;
    std::vector<fs::path> markerExpected;
    std::vector<std::function<void()>> cleanUps;

    // Gives `path` to the user.
    void give(const fs::path& path) const {
        ASSERT_EQ(::lchown(path.c_str(), user.uid, user.gid), 0) << path;
    }
    // The planted layer as libwnaspi32.so in `folder`, 0644, owned by `owner`'s side.
    void plant(const fs::path& folder, bool usersFile) const {
        fs::copy_file(PlantedLayer, folder / "libwnaspi32.so", fs::copy_options::overwrite_existing);
        ::chmod((folder / "libwnaspi32.so").c_str(), 0644);
        if (usersFile) give(folder / "libwnaspi32.so");
    }
    // Root runs the program in `folder`, its runtime folder and record there unless `environment`
    // says otherwise.
    RunResult runAsRoot(const fs::path& folder, const std::vector<std::string>& arguments,
                        const std::map<std::string, std::string>& environment = {}) const {
        return runProgram(Program, folder, arguments, "", environment, 120);
    }
    // The user runs the program in `folder`, with the test's environment for it.
    RunResult runAsUser(const fs::path& folder, const std::vector<std::string>& arguments,
                        const std::map<std::string, std::string>& environment = {}) const {
        std::vector<std::string> command = asUser({Program});
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runProgram(SetPriv, folder, command, "", environment, 120);
    }
    // The user runs `sudo -n` for the program in `folder`; sudo keeps no variable of the caller, so
    // the test's ones are passed through env.
    RunResult runThroughSudo(const fs::path& folder, const std::vector<std::string>& arguments) const {
        std::vector<std::string> command = asUser({Sudo, "-n", "/usr/bin/env"});
        for (const std::string& variable : cleanEnvironment(folder, {{"LC_ALL", "C"}})) command.push_back(variable);
        command.push_back(Program);
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runProgram(SetPriv, folder, command, "", {}, 120);
    }
    // setpriv's arguments that run `command` as the user.
    std::vector<std::string> asUser(const std::vector<std::string>& command) const {
        std::vector<std::string> arguments{"--reuid=" + std::to_string(user.uid), "--regid=" + std::to_string(user.gid),
                                           "--clear-groups", "--"};
        arguments.insert(arguments.end(), command.begin(), command.end());
        return arguments;
    }
    // Runs `body` in a process of the user's; it stays until the returned function is called.
    std::function<void()> holdAsUser(const std::function<bool()>& body) {
        int ready[2];
        if (::pipe(ready) != 0) return [] {};
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) ::_exit(99);
            const char answer = body() ? 'y' : 'n';
            (void)::write(ready[1], &answer, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char answer = 0;
        const bool held = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
        auto release = [child] {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        };
        if (!held) {
            release();
            ADD_FAILURE() << "the user's process could not set up";
            return [] {};
        }
        return release;
    }
};

struct BoundaryRow {
    const char* name;
    void (*play)(Scene& scene);
};

class UserBoundary : public ::testing::TestWithParam<BoundaryRow> {
protected:
    static void SetUpTestSuite() {
        if (::geteuid() != 0 || !fs::exists("/usr/sbin/useradd") || !fs::exists("/usr/sbin/userdel")) return;
        static TestUser user;
        if (user.create()) theUser = &user;
    }
    static void TearDownTestSuite() {
        if (theUser != nullptr) theUser->remove();
        theUser = nullptr;
    }
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root (the QEMU guest runs it as root)";
        if (theUser == nullptr) GTEST_SKIP() << "no user of the test's own (useradd missing or refused)";
    }
};

TEST_P(UserBoundary, WhatTheUserSetsUpDoesNotSteerRoot) {
    Scene scene{*theUser, freshFolder(std::string("boundary-") + GetParam().name + "-user"),
                freshFolder(std::string("boundary-") + GetParam().name + "-root"), {}, {}};
    ::chmod(scene.usersFolder.c_str(), 0755);
    ::chmod(scene.rootsFolder.c_str(), 0755);
    scene.give(scene.usersFolder);
    GetParam().play(scene);
    for (auto cleanUp = scene.cleanUps.rbegin(); cleanUp != scene.cleanUps.rend(); ++cleanUp) (*cleanUp)();
    for (const fs::path& folder : {scene.usersFolder, scene.rootsFolder}) {
        const bool expected = std::find(scene.markerExpected.begin(), scene.markerExpected.end(), folder) !=
                              scene.markerExpected.end();
        EXPECT_EQ(fs::exists(folder / Marker), expected) << folder << (expected ? ": the layer did not run" : ": the planted layer ran");
    }
}

// SUDO_UID set by hand in root's environment (su without -, a wrapper that keeps it): the user's
// layer is not the starting user's, and the message says why only root's files count.
void sudoUidByHand(Scene& scene) {
    scene.plant(scene.usersFolder, true);
    const RunResult run = scene.runAsRoot(scene.usersFolder, {}, {{"SUDO_UID", std::to_string(scene.user.uid)}});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 1) << run.errors;
    EXPECT_EQ(run.errors, "The drive layer " + (scene.usersFolder / "libwnaspi32.so").string() +
                              " is not loaded: it is owned by another user (uid " + std::to_string(scene.user.uid) +
                              ")!\n The user who started the program could not be established (SUDO_UID without"
                              " sudo), so only root's files are trusted: a file owned by root, writable by no one"
                              " else, in a folder no one else can write to.\n");
}

// The owner of the layer runs the program through the real sudo: the layer is theirs, so it loads.
void realSudoByTheOwner(Scene& scene) {
    if (!fs::exists(Sudo) || !fs::exists(SetPriv) || !fs::exists("/etc/sudoers.d")) GTEST_SKIP() << "no sudo";
    scene.plant(scene.usersFolder, true);
    const RunResult run = scene.runThroughSudo(scene.usersFolder, {});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.errors.find("is not loaded"), std::string::npos) << run.errors;
    scene.markerExpected.push_back(scene.usersFolder);
}

// A medium the user made: an ext2 image whose files claim root, mounted the way removable media
// are (nosuid,nodev). Root's run in it refuses the layer for its medium and names the fix.
void nosuidImageClaimingRoot(Scene& scene) {
    const fs::path content = scene.rootsFolder / "content";
    fs::create_directory(content);
    scene.plant(content, false);
    const fs::path image = scene.rootsFolder / "medium.img";
    ASSERT_EQ(shell("mke2fs -q -t ext2 -d '" + content.string() + "' '" + image.string() + "' 4M"), 0);
    const fs::path mounted = scene.rootsFolder / "mnt";
    fs::create_directory(mounted);
    if (shell("mount -o loop,nosuid,nodev '" + image.string() + "' '" + mounted.string() + "'") != 0) {
        GTEST_SKIP() << "no loop mount here: the QEMU guest tests cover this row";
    }
    scene.cleanUps.push_back([mounted] { shell("umount '" + mounted.string() + "'"); });
    const RunResult run = scene.runAsRoot(mounted, {}, {{"XDG_RUNTIME_DIR", scene.rootsFolder.string()},
                                                        {"TINDRA_STATE_DIR", scene.rootsFolder.string()}});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 1) << run.errors;
    EXPECT_EQ(run.errors, "The drive layer " + (mounted / "libwnaspi32.so").string() +
                              " is not loaded: it is on a filesystem mounted nosuid (removable media, a user's mount),"
                              " whose owners are whatever the medium says!\n Only a file on a filesystem that keeps"
                              " its owners is loaded: copy the layer to a local folder.\n");
    EXPECT_FALSE(fs::exists(mounted / Marker)) << "the planted layer ran";
}

// The user holds everything of the single-copy check it can reach: the abstract socket name the
// program once listened on for root without a runtime folder, and a lock and socket of the
// program's names in its own folder, which root's environment may name as the runtime folder.
// Root's unattended run is not taken in: it updates its emulated drive.
void singleCopyHeldByTheUser(Scene& scene) {
    const fs::path usersFolder = scene.usersFolder;
    scene.cleanUps.push_back(scene.holdAsUser([usersFolder] {
        const auto listenOn = [](const std::string& path, bool abstract) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
            return fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd, 8) == 0;
        };
        const int lock = ::open((usersFolder / "Norlo Pelkado.lock").c_str(), O_RDWR | O_CREAT, 0666);
        return lock >= 0 && ::flock(lock, LOCK_EX) == 0 && listenOn("Norlo Pelkado.0", true) &&
               listenOn((usersFolder / "Norlo Pelkado.socket").string(), false);
    }));
    fs::copy_file(EmulatedLayer, scene.rootsFolder / "libwnaspi32.so");
    ::chmod((scene.rootsFolder / "libwnaspi32.so").c_str(), 0644);
    // Without a runtime folder (as under sudo) and with the user's folder named as one.
    for (const std::string& runtime : {std::string(), scene.usersFolder.string()}) {
        SCOPED_TRACE("XDG_RUNTIME_DIR=" + runtime);
        std::ofstream(scene.rootsFolder / "tindra-sim.ini") << "[layer]\ntime_scale = 100\n"
                                                             "[drive 0:1]\nproduct = DVD-RW VKM-310\nrevision = KV22\n"
                                                             "new_revision = KV23\nkey = 12 34 56\n";
        const RunResult run = scene.runAsRoot(scene.rootsFolder, {"--yes", "--json"},
                                              {{"LC_ALL", "C"}, {"XDG_RUNTIME_DIR", runtime}});
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitStatus, 0) << run.errors;
        EXPECT_EQ(run.errors.find("Another copy"), std::string::npos) << run.errors;
        EXPECT_NE(run.output.find("\"outcome\":\"updated\""), std::string::npos) << run.output;
    }
}

// Another user made the folder the user's own runs keep their lock in when there is no runtime
// folder: the user's run cannot tell whether another copy runs, says so and ends with 1.
void foreignFolderForTheUsersLock(Scene& scene) {
    if (!fs::exists(SetPriv)) GTEST_SKIP() << "no setpriv";
    const fs::path planted = "/tmp/tindra-" + std::to_string(scene.user.uid);
    fs::remove_all(planted);
    fs::create_directory(planted);
    ::chmod(planted.c_str(), 01777);
    scene.cleanUps.push_back([planted] { fs::remove_all(planted); });
    const RunResult run = scene.runAsUser(scene.usersFolder, {"--check"}, {{"XDG_RUNTIME_DIR", ""}, {"LC_ALL", "C"}});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_EQ(run.errors, "tindra: whether another copy is running cannot be told: " + planted.string() +
                              " belongs to another user or others may write it. Nothing was done; set"
                              " XDG_RUNTIME_DIR to a folder only you can write.\n");
    EXPECT_EQ(run.output, "");
}

// The emulated drive of the unattended rows, and its layer, in root's folder.
void emulatedDriveIn(const fs::path& folder) {
    fs::copy_file(EmulatedLayer, folder / "libwnaspi32.so", fs::copy_options::overwrite_existing);
    ::chmod((folder / "libwnaspi32.so").c_str(), 0644);
    std::ofstream(folder / "tindra-sim.ini") << "[layer]\ntime_scale = 100\n"
                                                "[drive 0:1]\nproduct = DVD-RW VKM-310\nrevision = KV22\n"
                                                "new_revision = KV23\nkey = 12 34 56\n";
}

// TINDRA_STATE_DIR names the user's link to a folder only root may write: the record is not made
// there (nor anywhere through the link), and the drive is still updated. A folder of root's named
// the same way keeps the record.
void stateFolderAsTheUsersLink(Scene& scene) {
    const fs::path rootsOnly = scene.rootsFolder / "root-only";
    fs::create_directory(rootsOnly);
    ::chmod(rootsOnly.c_str(), 0700);
    const fs::path link = scene.usersFolder / "state";
    fs::create_directory_symlink(rootsOnly, link);
    scene.give(link);
    emulatedDriveIn(scene.rootsFolder);
    const RunResult run = scene.runAsRoot(scene.rootsFolder, {"--yes", "--json"},
                                          {{"LC_ALL", "C"}, {"TINDRA_STATE_DIR", link.string()}});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_NE(run.output.find("\"outcome\":\"updated\""), std::string::npos) << run.output;
    EXPECT_TRUE(fs::is_empty(rootsOnly)) << "the record was made through the user's link";

    const fs::path rootsState = scene.rootsFolder / "state";
    fs::create_directory(rootsState);
    ::chmod(rootsState.c_str(), 0755);
    emulatedDriveIn(scene.rootsFolder);
    const RunResult good = scene.runAsRoot(scene.rootsFolder, {"--yes", "--json"},
                                           {{"LC_ALL", "C"}, {"TINDRA_STATE_DIR", rootsState.string()}});
    ASSERT_FALSE(good.timedOut);
    EXPECT_EQ(good.exitStatus, 0) << good.errors;
    EXPECT_NE(readFile(rootsState / "updates.jsonl").find("\"event\":\"verified\""), std::string::npos);
}

// A record whose fields carry ESC, BEL, CR and the one-byte CSI: --history shows none of them raw.
void recordWithTerminalControls(Scene& scene) {
    std::ofstream(scene.rootsFolder / "updates.jsonl")
        << "{\"time\":\"2026-12-01T10:00:00.000Z\\u001b]2;owned\\u0007\",\"id\":\"forged\",\"event\":\"start\","
           "\"drive\":\"0:1\r\",\"vendor\":\"NORLO\\u009b2K\",\"product\":\"DVD-RW VKM-310\","
           "\"revision\":\"KV\x1b" "22\",\"installing\":\"KV23\x07\",\"family\":\"package\x9b\"}\n"
           "{\"time\":\"2026-12-01T10:00:05.000Z\",\"id\":\"forged\",\"event\":\"failed\","
           "\"message\":\"Error 972!!!\\u000d\\u001b[2KUpdate Successful\",\"exit\":\"5\"}\n";
    const RunResult run = scene.runAsRoot(scene.rootsFolder, {"--history"},
                                          {{"LC_ALL", "C"}, {"TINDRA_STATE_DIR", scene.rootsFolder.string()}});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_NE(run.output.find("VKM-310"), std::string::npos) << run.output;
    for (const char control : {'\x1b', '\x07', '\r', '\x9b'}) {
        EXPECT_EQ(run.output.find(control), std::string::npos) << "raw byte " << int(static_cast<unsigned char>(control));
        EXPECT_EQ(run.errors.find(control), std::string::npos);
    }
}

// The user made the result file first, in sticky /var/tmp, to edit what a deployment tool later
// reads: root's result never ends in the user's file.
void resultFileTheUserMadeInVarTmp(Scene& scene) {
    const fs::path result = "/var/tmp/" + scene.user.name + "-result.json";
    fs::remove(result);
    std::ofstream(result) << "the user's text\n";
    ::chmod(result.c_str(), 0666);
    scene.give(result);
    scene.cleanUps.push_back([result] { fs::remove(result); });
    // The user's file as the user would keep it open.
    std::ifstream usersView(result);
    emulatedDriveIn(scene.rootsFolder);
    const RunResult run = scene.runAsRoot(scene.rootsFolder, {"--yes", "--json=" + result.string()},
                                          {{"LC_ALL", "C"}, {"TINDRA_STATE_DIR", scene.rootsFolder.string()}});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    std::string usersText;
    std::getline(usersView, usersText);
    EXPECT_EQ(usersText, "the user's text") << "root wrote into the user's file";
    struct stat now {};
    if (::lstat(result.c_str(), &now) == 0) {
        EXPECT_NE(now.st_uid, scene.user.uid) << "the result lies in a file the user owns";
        EXPECT_NE(readFile(result).find("\"outcome\":\"updated\""), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, UserBoundary,
                         ::testing::Values(BoundaryRow{"SudoUidByHand", sudoUidByHand},
                                           BoundaryRow{"RealSudoByTheOwner", realSudoByTheOwner},
                                           BoundaryRow{"NosuidImageClaimingRoot", nosuidImageClaimingRoot},
                                           BoundaryRow{"SingleCopyHeldByTheUser", singleCopyHeldByTheUser},
                                           BoundaryRow{"ForeignFolderForTheUsersLock", foreignFolderForTheUsersLock},
                                           BoundaryRow{"StateFolderAsTheUsersLink", stateFolderAsTheUsersLink},
                                           BoundaryRow{"RecordWithTerminalControls", recordWithTerminalControls},
                                           BoundaryRow{"ResultFileTheUserMadeInVarTmp", resultFileTheUserMadeInVarTmp}),
                         [](const ::testing::TestParamInfo<BoundaryRow>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tindra::e2e
