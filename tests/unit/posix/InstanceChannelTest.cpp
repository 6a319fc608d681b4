// Single instance on Linux: one copy per user and runtime directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <string>

#include "platform/posix/InstanceChannel.h"

namespace tindra::posix {
namespace {

// Sets XDG_RUNTIME_DIR for the life of the object and puts the old value back.
class RuntimeDirectory {
public:
    explicit RuntimeDirectory(const char* value) {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
        if (value) ::setenv("XDG_RUNTIME_DIR", value, 1); else ::unsetenv("XDG_RUNTIME_DIR");
    }
    ~RuntimeDirectory() {
        if (old_.empty()) ::unsetenv("XDG_RUNTIME_DIR"); else ::setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    }

private:
    std::string old_;
};

TEST(InstanceSocketName, IsTheTitleAndUserAndOnlyScopedByARuntimeDirectoryThatIsThere) {
    EXPECT_EQ(instanceSocketName("Norlo Pelkado", 1000, nullptr), "Norlo Pelkado.1000");
    EXPECT_EQ(instanceSocketName("Norlo Pelkado", 1000, ""), "Norlo Pelkado.1000");
    const std::string a = instanceSocketName("Norlo Pelkado", 1000, "/run/user/1000");
    const std::string b = instanceSocketName("Norlo Pelkado", 1000, "/run/user/1001");
    EXPECT_EQ(a.rfind("Norlo Pelkado.1000.", 0), 0u) << a;
    EXPECT_NE(a, b);
    EXPECT_EQ(a, instanceSocketName("Norlo Pelkado", 1000, "/run/user/1000"));
    // Long directories still give a name that fits an abstract socket address.
    EXPECT_LT(instanceSocketName("Norlo Pelkado", 1000, std::string(300, 'x').c_str()).size(), 100u);
}

TEST(InstanceChannel, ASecondCopyInTheSameRuntimeDirectoryFindsTheFirstAndOthersDoNot) {
    const std::string title = "Tindra instance test " + std::to_string(::getpid());
    InstanceChannel first, sameScope, otherScope;
    {
        RuntimeDirectory scope("/tmp/tindra-instance-a");
        EXPECT_FALSE(first.signalRunningOrListen(title)) << "the first copy listens";
        EXPECT_GE(first.listeningSocket(), 0);
    }
    {
        RuntimeDirectory scope("/tmp/tindra-instance-b");
        EXPECT_FALSE(otherScope.signalRunningOrListen(title)) << "another runtime directory is another scope";
    }
    {
        RuntimeDirectory scope("/tmp/tindra-instance-a");
        // The second copy waits until the first has taken its request, as a running window does
        // from its event loop; the first answers here from the test's thread.
        auto second = std::async(std::launch::async, [&] { return sameScope.signalRunningOrListen(title); });
        bool raised = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!raised && std::chrono::steady_clock::now() < deadline) {
            raised = first.takeRaiseRequests();
            if (!raised) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(raised) << "the first copy was asked to come forward";
        EXPECT_TRUE(second.get());
        EXPECT_LT(sameScope.listeningSocket(), 0) << "a copy that found the first does not listen";
    }
    EXPECT_FALSE(otherScope.takeRaiseRequests());
}

}  // namespace
}  // namespace tindra::posix
