// The record's folder on Windows through the System seam: a folder the program makes gets a
// protected descriptor of its own (Administrators and SYSTEM full control, Users read, nothing
// inherited), one that lets other users write is refused with a warning, the record is written
// and replaced inside a trusted one, an existing file another user owns is refused, and a process
// counts as an administrator's running copy only when its token says so. The judgement of a
// descriptor is tested on descriptors built in memory, which Wine models fully; Wine keeps a
// file's descriptor only where the file system stores extended attributes, and makes windows only
// with a display: a case that needs what Wine did not keep is skipped, saying so.
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "platform/win32/AccountChecks.h"
#include "platform/win32/CommonStateFolder.h"
#include "platform/win32/Win32System.h"

namespace tindra::win32 {
namespace {

// Users may create files and folders, as the common application-data folder passes on.
constexpr char UsersMayWrite[] = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;CI;0x116;;;BU)";

// The process id in the name keeps two test processes running at once out of each other's folders.
std::string tempFolder(const std::string& name) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + "tindra-" + name + "-" + std::to_string(GetCurrentProcessId());
}

// Deletes only the three file names the tests create and then the folder; failures are ignored, so
// this also runs on a path that does not exist or is a plain file, and RemoveDirectoryA leaves a
// folder that still holds anything else.
void removeFolder(const std::string& folder) {
    for (const char* name : {"\\updates.jsonl", "\\updates.jsonl.new", "\\result.json"}) {
        DeleteFileA((folder + name).c_str());
    }
    RemoveDirectoryA(folder.c_str());
}

// Returns false both when the SDDL text does not parse and when the folder cannot be made, for
// instance because it already exists. The descriptor the conversion allocates is freed whether or
// not creation worked.
bool makeFolderWith(const std::string& folder, const char* text) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(text, SDDL_REVISION_1, &descriptor, nullptr)) {
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const bool made = CreateDirectoryA(folder.c_str(), &attributes) != 0;
    LocalFree(descriptor);
    return made;
}

// The folder's access list as text; empty when it cannot be read.
std::string accessText(const std::string& folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
        return {};
    }
    char* text = nullptr;
    std::string result;
    // If the conversion fails, the result stays empty, just as when the descriptor cannot be read.
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
        result = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return result;
}

// The descriptor that `text` describes, judged.
std::string judged(const std::string& text) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        return "not a descriptor: " + text;
    }
    const std::string refusal = distrustFolderDescriptor(descriptor);
    LocalFree(descriptor);
    return refusal;
}

// Owners BA and SY are accepted, while BU or no owner at all give the owner refusal. Entries that
// give BU or WD a write-type right give the access refusal, and a deny entry, read for everyone
// and an inherit-only CREATOR OWNER entry are all accepted. The "no owner" row omits "O:", so its
// descriptor carries no owner.
TEST(FolderDescriptor, OnlyTheAdministratorsMayOwnOrChangeWhatTheFolderHolds) {
    const std::string others = "its access list lets users other than the administrators write to it";
    const std::string owner = "it is owned by a user other than the administrators";
    const struct {
        const char* name;
        std::string text;
        std::string refusal;
    } cases[] = {
        {"the program's own, Administrators own it", std::string("O:BA") + ProtectedFolderDescriptor, ""},
        {"the program's own, SYSTEM owns it", std::string("O:SY") + ProtectedFolderDescriptor, ""},
        {"Users own it", std::string("O:BU") + ProtectedFolderDescriptor, owner},
        {"no owner", ProtectedFolderDescriptor, owner},
        {"Users may create files", std::string("O:BA") + UsersMayWrite, others},
        {"Users may write what is made inside", "O:BAD:(A;OICI;FA;;;BA)(A;OICIIO;0x2;;;BU)", others},
        {"Everyone may delete", "O:BAD:(A;;FA;;;BA)(A;;0x10000;;;WD)", others},
        {"Users may change the access", "O:BAD:(A;;FA;;;BA)(A;;0x40000;;;BU)", others},
        {"a denial and read access for everyone", "O:BAD:(D;;FA;;;BG)(A;OICI;FA;;;BA)(A;;0x1200a9;;;WD)", ""},
        {"CREATOR OWNER's files", "O:BAD:(A;OICIIO;FA;;;CO)(A;OICI;FA;;;BA)", ""},
    };
    // The case name is printed with a failure, so the row that failed is identified.
    for (const auto& c : cases) EXPECT_EQ(judged(c.text), c.refusal) << c.name;

    // No access list at all (Wine reads "D:NO_ACCESS_CONTROL" as an empty one): everyone may write.
    SECURITY_DESCRIPTOR open{};
    ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                         0, &administrators));
    // Administrators own this descriptor, so the DACL is the only thing left to refuse.
    ASSERT_TRUE(SetSecurityDescriptorOwner(&open, administrators, FALSE));
    // DaclPresent TRUE with a null ACL is a null DACL, which Windows reads as full access for
    // everyone; an empty DACL would instead grant nothing.
    ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
    EXPECT_EQ(distrustFolderDescriptor(&open), "its access list lets everyone write to it");
    // Only the SID was allocated; the descriptor lives on the stack and owns nothing.
    FreeSid(administrators);
}

// The SE_DACL_PROTECTED control bit is the flag that appears as "P" in the string form checked
// below.
TEST(FolderDescriptor, TheProgramsDescriptorIsProtectedAndGivesUsersReadOnly) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(ProtectedFolderDescriptor, SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "nothing inherited from the common folder";
    char* text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1,
                                                                     DACL_SECURITY_INFORMATION, &text, nullptr));
    EXPECT_STREQ(text, "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)");
    LocalFree(text);
    LocalFree(descriptor);
}

// The sink is installed in SetUp, before any test touches the system. Every folder handed out is
// listed in `made`, so TearDown removes it even when a test skips or stops at a failed ASSERT.
struct StateFolderSeam : ::testing::Test {
    void SetUp() override {
        system.setWarningSink([this](const std::string& line) { warnings.push_back(line); });
    }
    void TearDown() override {
        for (const std::string& folder : made) removeFolder(folder);
    }
    // Any leftovers from an earlier run under the same process id are cleared first, and only then
    // is the path recorded for cleanup.
    std::string folderNamed(const std::string& name) {
        const std::string folder = tempFolder(name);
        removeFolder(folder);
        made.push_back(folder);
        return folder;
    }
    Win32System system{[] { return HWND{}; }};
    std::vector<std::string> warnings;
    std::vector<std::string> made;
};

TEST_F(StateFolderSeam, AFolderTheProgramMakesIsProtectedAndKeepsTheRecord) {
    const std::string folder = folderNamed("protected");
    ASSERT_TRUE(createProtectedFolder(folder));
    const std::string access = accessText(folder);
    // rfind with position 0 is a prefix test: a DACL without "D:P" means Wine dropped the
    // descriptor, and the test skips rather than fails.
    if (access.rfind("D:P", 0) != 0) GTEST_SKIP() << "Wine kept no descriptor for the folder: " << access;
    EXPECT_EQ(access, "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)");

    const StateFolderVerdict verdict = judgeStateFolder(folder);
    EXPECT_TRUE(verdict.present);
    EXPECT_EQ(verdict.refusal, "");

    // openStateFolder returns null when it refuses and reports the reason through the warning
    // sink; the first warning is printed in the assertion message.
    auto trusted = system.openStateFolder(folder);
    ASSERT_NE(trusted, nullptr) << (warnings.empty() ? "" : warnings[0]);
    EXPECT_EQ(trusted->pathOf("updates.jsonl"), folder + "\\updates.jsonl");
    auto record = trusted->openFile("updates.jsonl.new", "w");
    ASSERT_NE(record, nullptr);
    record->write("kept\n");
    record->close();
    // replace puts the .new file in place of updates.jsonl; the next line checks that the source
    // name no longer exists.
    EXPECT_TRUE(trusted->replace("updates.jsonl.new", "updates.jsonl"));
    EXPECT_EQ(GetFileAttributesA((folder + "\\updates.jsonl.new").c_str()), INVALID_FILE_ATTRIBUTES);
    // A name that climbs out with "..\" is refused, so files opened through the folder stay inside
    // it.
    EXPECT_EQ(trusted->openFile("..\\elsewhere", "w"), nullptr) << "names in the folder only";
    // The whole sequence, from opening the folder to replacing the record, raised no warning.
    EXPECT_TRUE(warnings.empty());
}

TEST_F(StateFolderSeam, AFolderThatLetsUsersWriteIsRefusedWithAWarning) {
    const std::string folder = folderNamed("users-write");
    ASSERT_TRUE(makeFolderWith(folder, UsersMayWrite));
    // The test only goes on if BU shows up in the DACL read back, which means Wine stored the
    // descriptor that was set.
    if (accessText(folder).find("BU") == std::string::npos) GTEST_SKIP() << "Wine kept no descriptor for the folder";
    EXPECT_EQ(judgeStateFolder(folder).refusal, "its access list lets users other than the administrators write to it");
    EXPECT_EQ(system.openStateFolder(folder), nullptr);
    // The warning is the folder path, then " is not used for the update record: ", then the
    // refusal text and a full stop.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], folder + " is not used for the update record: its access list lets users other than the"
                                    " administrators write to it.");
    // A refused folder gets no record written into it.
    EXPECT_EQ(GetFileAttributesA((folder + "\\updates.jsonl").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A plain file at the path is refused with a "not a folder" warning, while a path that does not
// exist returns null with no warning, which leaves the count at one.
TEST_F(StateFolderSeam, AFileIsNoFolderAndAMissingFolderIsNoWarning) {
    const std::string file = folderNamed("plain-file");
    HANDLE handle = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    CloseHandle(handle);
    EXPECT_EQ(system.openStateFolder(file), nullptr);
    // The test deletes the file itself because removeFolder only removes folders and the record
    // names.
    DeleteFileA(file.c_str());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], file + " is not used for the update record: it is not a folder.");
    // folderNamed clears the path first, so this call sees no folder at all.
    EXPECT_EQ(system.openStateFolder(folderNamed("missing")), nullptr);
    EXPECT_EQ(warnings.size(), 1u);
}

TEST_F(StateFolderSeam, AnExistingFileOfAnotherUserIsRefused) {
    const std::string folder = folderNamed("owners");
    ASSERT_TRUE(createProtectedFolder(folder));
    const std::string file = folder + "\\result.json";
    HANDLE handle = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    // This known content is read back at the end to show that the refused opens did not truncate
    // or append to the file.
    WriteFile(handle, "planted\n", 8, &written, nullptr);
    CloseHandle(handle);

    // Our own file is written.
    EXPECT_NE(system.openFile(file, "a"), nullptr);

    // The BUILTIN\Users SID is built here to become the file's owner, so the file looks like
    // another user's.
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID users = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0,
                                         &users));
    // SetNamedSecurityInfoA takes a non-const name, which is why the const_cast is needed; only
    // the owner is changed.
    const DWORD set = SetNamedSecurityInfoA(const_cast<char*>(file.c_str()), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                            users, nullptr, nullptr, nullptr);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The owner counts as kept only if setting it worked, reading it back worked and the read-back
    // SID is Users. Short-circuit evaluation means the descriptor is allocated only when the read
    // actually ran.
    const bool kept = set == ERROR_SUCCESS &&
                      GetNamedSecurityInfoA(file.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                            nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
                      EqualSid(owner, users);
    // `owner` points into `descriptor`, so the descriptor is freed only after EqualSid has used
    // it.
    if (descriptor != nullptr) LocalFree(descriptor);
    FreeSid(users);
    // The skip comes after the frees, so skipping leaks nothing.
    if (!kept) GTEST_SKIP() << "Wine did not give the file another owner (" << set << ")";

    for (const char* mode : {"w", "a"}) {
        EXPECT_EQ(system.openFile(file, mode), nullptr) << mode;
    }
    // Each refused mode adds its own warning, and both have the same text, so only the first is
    // checked.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], file + " is not written: it is owned by another user.");
    // The zeroed 16-byte buffer takes at most 15 bytes, so the text stays NUL-terminated; getting
    // back "planted\n" (8 bytes) shows the file is unchanged.
    char text[16] = {};
    handle = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ReadFile(handle, text, sizeof text - 1, &written, nullptr);
    CloseHandle(handle);
    EXPECT_STREQ(text, "planted\n");
}

// Default processing is enough here, because the window exists only so that its title can be
// found.
LRESULT CALLBACK plainWindow(HWND window, UINT message, WPARAM w, LPARAM l) {
    return DefWindowProcA(window, message, w, l);
}

TEST(RunningCopy, AWindowCountsForAnAdministratorOnlyWhenItsProcessRunsAsOne) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = plainWindow;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "TindraRunningCopyTest";
    RegisterClassA(&windowClass);
    // The process id in the title means the search can match only this test's window.
    const std::string title = "Tindra running copy " + std::to_string(GetCurrentProcessId());
    HWND window = CreateWindowExA(0, windowClass.lpszClassName, title.c_str(), WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                  nullptr, windowClass.hInstance, nullptr);
    // The test's own process: an administrator's exactly when this process runs as one.
    EXPECT_EQ(processRunsAsAdministrator(GetCurrentProcessId()), runsAsAdministrator());
    // Process id 0 and a null window both answer false.
    EXPECT_FALSE(processRunsAsAdministrator(0)) << "no process, nothing to believe";
    EXPECT_FALSE(windowOfAdministrator(nullptr)) << "no window, no process to believe";
    // The skip comes after the checks that need no window, so those checks still run without a
    // display.
    if (window == nullptr) GTEST_SKIP() << "Wine without a display makes no windows";
    EXPECT_EQ(windowOfAdministrator(window), runsAsAdministrator());
    Win32System system([] { return HWND{}; });
    std::vector<std::string> warnings;
    system.setWarningSink([&warnings](const std::string& line) { warnings.push_back(line); });
    // The window is found by its title: true while it exists, false after DestroyWindow, and no
    // warning is raised for a window whose process matches.
    EXPECT_TRUE(system.activateRunningInstance(title));
    EXPECT_TRUE(warnings.empty());
    DestroyWindow(window);
    EXPECT_FALSE(system.activateRunningInstance(title));
}

}  // namespace
}  // namespace tindra::win32
