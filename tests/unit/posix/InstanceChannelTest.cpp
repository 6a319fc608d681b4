// Single instance on Linux: one copy per user and runtime folder, held by a lock that no one else
// can take, with a socket that answers only this user (or root).
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "platform/posix/InstanceChannel.h"

namespace tindra::posix {
namespace {

namespace fs = std::filesystem;

// Exercises InstanceChannel in a private temporary tree, where the lock and socket files are named
// after Title. openPlace picks the runtime folder or a fallback. signalRunningOrListen then either
// finds a running copy, or takes the lock and listens. Each test calls openPlace before
// signalRunningOrListen, and a copy that listens is polled with takeRaiseRequests. The folder
// cases check where the lock file lands; the peer cases use real sockets and, under root, forked
// children that become nobody, to check that neither side deals with another user.
const std::string Title = "Tindra instance test";

class InstanceFolders : public ::testing::Test {
protected:
    void SetUp() override {
        // A per-process root keeps parallel runs apart. runtime and fallback are only paths here,
        // and each test decides which of them exist and with what access.
        root = fs::temp_directory_path() / ("tindra-instance-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        fs::permissions(root, fs::perms(0755));
        runtime = root / "runtime";
        // Its folder is made with it, as /run/tindra is for root's.
        fallback = root / "run" / "fallback";
    }
    void TearDown() override { fs::remove_all(root); }

    // Which folder a copy's lock went to, after it started as the first.
    std::string placeOf(const char* runtimeDirectory) {
        InstanceChannel channel;
        std::string why;
        // A failed openPlace yields none plus its reason, so a failing expectation prints why no
        // place was found.
        if (!channel.openPlace(runtimeDirectory, fallback.string(), why)) return "none: " + why;
        if (channel.signalRunningOrListen(Title)) return "another copy";
        // The runtime folder is checked first; which folder holds the lock file is the only sign
        // of where the copy settled.
        if (fs::exists(runtime / (Title + ".lock"))) return "runtime";
        if (fs::exists(fallback / (Title + ".lock"))) return "fallback";
        return "nowhere";
    }

    fs::path root, runtime, fallback;
};

uid_t nobody() {
    const passwd* entry = ::getpwnam("nobody");
    // Falls back to 65534 when the system has no entry named nobody, so the root-only tests still
    // have a user to become.
    return entry != nullptr ? entry->pw_uid : 65534;
}

TEST_F(InstanceFolders, TheRuntimeFolderOnlyWhenItIsTheUsersOwnAndNoOneElseWritesIt) {
    struct Case {
        const char* name;
        void (*make)(const fs::path& runtime);
        const char* place;
    };
    // Modes 0700 and 0755 are accepted since only the owner writes. Mode 0770 lets the group write
    // and 01777 lets everyone write, sticky bit or not, so both fall back. A link is refused even
    // when it leads to a private folder.
    const Case cases[] = {
        {"private", [](const fs::path& r) { fs::create_directory(r); fs::permissions(r, fs::perms(0700)); }, "runtime"},
        {"readable by others", [](const fs::path& r) { fs::create_directory(r); fs::permissions(r, fs::perms(0755)); },
         "runtime"},
        {"writable by the group",
         [](const fs::path& r) { fs::create_directory(r); fs::permissions(r, fs::perms(0770)); }, "fallback"},
        {"sticky and writable by all",
         [](const fs::path& r) { fs::create_directory(r); fs::permissions(r, fs::perms(01777)); }, "fallback"},
        {"a link to a private folder",
         [](const fs::path& r) {
             fs::create_directory(r.string() + "-real");
             fs::permissions(r.string() + "-real", fs::perms(0700));
             fs::create_directory_symlink(r.string() + "-real", r);
         },
         "fallback"},
        {"missing", [](const fs::path&) {}, "fallback"},
    };
    for (const Case& c : cases) {
        fs::remove_all(runtime);
        fs::remove_all(runtime.string() + "-real");
        // The fallback's parent goes too, so every case shows that openPlace makes the fallback
        // folder afresh.
        fs::remove_all(fallback.parent_path());
        c.make(runtime);
        EXPECT_EQ(placeOf(runtime.c_str()), c.place) << c.name;
    }
    fs::remove_all(runtime);
    // A null runtime folder and a relative one both lead to the fallback.
    EXPECT_EQ(placeOf(nullptr), "fallback") << "no runtime folder";
    EXPECT_EQ(placeOf("relative"), "fallback");
    EXPECT_EQ(fs::status(fallback).permissions(), fs::perms(0700)) << "the fallback is made private";
}

TEST_F(InstanceFolders, AFallbackOthersCanWriteOrOwnIsNoPlaceAndSaysWhy) {
    fs::create_directories(fallback);
    // Mode 01777 lets every user write the fallback, which openPlace refuses even though this user
    // owns it.
    fs::permissions(fallback, fs::perms(01777));
    InstanceChannel channel;
    std::string why;
    EXPECT_FALSE(channel.openPlace(nullptr, fallback.string(), why));
    EXPECT_EQ(why, fallback.string() + " belongs to another user or others may write it");
    // Only root may give the folder to another user. chown with a group of -1 leaves the group as
    // it is, and a private folder owned by nobody must still be refused.
    if (::geteuid() == 0) {
        fs::permissions(fallback, fs::perms(0700));
        ASSERT_EQ(::chown(fallback.c_str(), nobody(), static_cast<gid_t>(-1)), 0);
        EXPECT_FALSE(channel.openPlace(nullptr, fallback.string(), why)) << "another user's folder";
    }
}

TEST_F(InstanceFolders, FallbacksAreRootsRunFolderAndAPerUserFolderInTmp) {
    // Root's fallback is a fixed folder under /run; any other user's is /tmp/tindra- followed by
    // the numeric user id, as 1000 shows.
    EXPECT_EQ(fallbackInstanceFolder(0), "/run/tindra/instance");
    EXPECT_EQ(fallbackInstanceFolder(1000), "/tmp/tindra-1000");
}

TEST_F(InstanceFolders, ASecondCopyFindsTheFirstAndRaisesItAndACopyElsewhereDoesNot) {
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms(0700));
    const fs::path other = root / "other";
    // first and same share one runtime folder. elsewhere has no runtime folder and uses other as
    // its fallback, so it has a separate scope.
    InstanceChannel first, same, elsewhere;
    std::string why;
    ASSERT_TRUE(first.openPlace(runtime.c_str(), fallback.string(), why)) << why;
    ASSERT_TRUE(same.openPlace(runtime.c_str(), fallback.string(), why)) << why;
    ASSERT_TRUE(elsewhere.openPlace(nullptr, other.string(), why)) << why;

    EXPECT_FALSE(first.signalRunningOrListen(Title)) << "the first copy takes the lock";
    EXPECT_GE(first.listeningSocket(), 0);
    EXPECT_EQ(fs::status(runtime / (Title + ".lock")).permissions(), fs::perms(0600));
    EXPECT_EQ(fs::status(runtime / (Title + ".socket")).permissions() & fs::perms(0077), fs::perms::none)
        << "no one else may connect";
    EXPECT_FALSE(elsewhere.signalRunningOrListen(Title)) << "another runtime folder is another scope";

    // The second copy waits until the first has taken its request, as a running window does from
    // its event loop; the first answers here from the test's thread.
    auto second = std::async(std::launch::async, [&] { return same.signalRunningOrListen(Title); });
    // The first copy polls for up to five seconds, sleeping a millisecond between tries, while the
    // second blocks in signalRunningOrListen on another thread.
    bool raised = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!raised && std::chrono::steady_clock::now() < deadline) {
        raised = first.takeRaiseRequests();
        if (!raised) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(raised) << "the first copy was asked to come forward";
    // True means the second found a running copy; get also waits for the thread to finish before
    // the channels go out of scope.
    EXPECT_TRUE(second.get());
    EXPECT_LT(same.listeningSocket(), 0) << "a copy that found the first does not listen";
    EXPECT_FALSE(elsewhere.takeRaiseRequests());
}

TEST_F(InstanceFolders, TheLockGoesWithItsCopyAndALeftSocketOrForeignLockFileDoesNotCount) {
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms(0700));
    std::string why;
    {
        // The inner scope ends this channel, and the next copy must then get the lock, so a held
        // lock does not outlive its channel.
        InstanceChannel crashed;
        ASSERT_TRUE(crashed.openPlace(runtime.c_str(), fallback.string(), why));
        ASSERT_FALSE(crashed.signalRunningOrListen(Title));
    }
    // What a crash leaves: the lock file, and a socket no one listens on.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (runtime / (Title + ".socket")).string();
    // The address is zeroed and strncpy copies at most one byte short of sun_path, so the path
    // stays terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    // bind succeeds only when nothing exists at the path, so the ended copy left no socket file.
    // Closing this one leaves a socket file with no listener.
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    // A lock file anyone may open (and so lock) is replaced by one of ours.
    fs::permissions(runtime / (Title + ".lock"), fs::perms(0666));

    InstanceChannel next;
    ASSERT_TRUE(next.openPlace(runtime.c_str(), fallback.string(), why));
    // Neither the unlistened socket nor the 0666 lock file stops the next copy from taking the
    // lock and listening, and the lock file is 0600 again.
    EXPECT_FALSE(next.signalRunningOrListen(Title)) << "a crashed copy holds nothing";
    EXPECT_GE(next.listeningSocket(), 0);
    EXPECT_EQ(fs::status(runtime / (Title + ".lock")).permissions(), fs::perms(0600));
}

// Runs `body` in a child process that has become the user nobody; its exit status.
template <typename Body>
int asNobody(Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        // setgid comes before setuid because after giving up root the process may no longer change
        // its group. 99 marks a failed switch, distinct from the body's codes.
        if (::setgid(nobody()) != 0 || ::setuid(nobody()) != 0) ::_exit(99);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(InstanceFolders, NeitherSideActsOnAPeerOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    fs::create_directory(runtime);
    // 0755 lets nobody enter the runtime folder and reach the socket path, so only the socket's
    // own access stands in the way.
    fs::permissions(runtime, fs::perms(0755));
    std::string why;
    InstanceChannel first;
    ASSERT_TRUE(first.openPlace(runtime.c_str(), fallback.string(), why));
    ASSERT_FALSE(first.signalRunningOrListen(Title));
    const std::string socketPath = (runtime / (Title + ".socket")).string();
    // The lambda returns 1 when connect fails, 2 when the request is not sent whole, and 0 when
    // all six bytes went out. MSG_NOSIGNAL keeps a closed peer from killing the child with
    // SIGPIPE.
    const auto connectAndAsk = [&socketPath] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
        return ::send(fd, "raise\n", 6, MSG_NOSIGNAL) == 6 ? 0 : 2;
    };
    EXPECT_EQ(asNobody(connectAndAsk), 1) << "the socket is the user's alone";

    // Even a socket another user can reach: the listener asks who connected.
    ASSERT_EQ(::chmod(socketPath.c_str(), 0666), 0);
    // With the socket open to all, nobody connects and sends. The false from takeRaiseRequests
    // below therefore comes from the listener itself, not from the file's access.
    EXPECT_EQ(asNobody(connectAndAsk), 0);
    EXPECT_FALSE(first.takeRaiseRequests()) << "a request from another user";

    // And a second copy asks who listens before it says anything: another user's listener in the
    // first's place hears nothing, while the lock still tells that a copy runs.
    ASSERT_EQ(::unlink(socketPath.c_str()), 0);
    // 0777 lets nobody make its socket in the runtime folder. 0755 is restored before the second
    // copy opens its place, since a folder others may write would send it to the fallback.
    ASSERT_EQ(::chmod(runtime.c_str(), 0777), 0);
    // ready tells the parent the foreign listener is bound; heard carries y if it read any bytes
    // and n otherwise.
    int ready[2], heard[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(heard), 0);
    const pid_t listener = ::fork();
    if (listener == 0) {
        if (::setgid(nobody()) != 0 || ::setuid(nobody()) != 0) ::_exit(99);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        ::umask(0);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) ::_exit(98);
        (void)::write(ready[1], "r", 1);
        // accept returns on a connection or an error; either way one byte goes back on heard.
        const int client = ::accept(fd, nullptr, nullptr);
        char got[8] = {};
        const ssize_t length = client >= 0 ? ::read(client, got, sizeof got) : -1;
        (void)::write(heard[1], length > 0 ? "y" : "n", 1);
        ::_exit(0);
    }
    char signal = 0;
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    ASSERT_EQ(::chmod(runtime.c_str(), 0755), 0);
    InstanceChannel second;
    ASSERT_TRUE(second.openPlace(runtime.c_str(), fallback.string(), why)) << why;
    // The second copy reports a running copy from the lock alone, and the foreign listener must
    // have read nothing from it.
    EXPECT_TRUE(second.signalRunningOrListen(Title)) << "the lock is held by the first copy";
    char answer = 0;
    EXPECT_EQ(::read(heard[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'n') << "the request went to another user";
    int status = 0;
    ::waitpid(listener, &status, 0);
    for (int fd : {ready[0], ready[1], heard[0], heard[1]}) ::close(fd);
}

}  // namespace
}  // namespace tindra::posix
