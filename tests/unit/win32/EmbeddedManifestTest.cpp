// The manifest Windows reads from tindra.exe before it starts the program: the RT_MANIFEST resource
// with the identifier CREATEPROCESS_MANIFEST_RESOURCE_ID asks for administrator rights, so Explorer
// asks for elevation rather than starting the program with a filtered token that finds no drive.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The text of one resource of `file`, read as data: nothing of the program runs.
std::optional<std::string> resourceText(const wchar_t* file, LPCWSTR type, LPCWSTR name) {
    HMODULE module = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) module = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return std::nullopt;
    std::optional<std::string> text;
    if (HRSRC found = FindResourceW(module, name, type)) {
        const DWORD size = SizeofResource(module, found);
        HGLOBAL loaded = LoadResource(module, found);
        const void* bytes = loaded ? LockResource(loaded) : nullptr;
        if (bytes) text = std::string(static_cast<const char*>(bytes), size);
    }
    FreeLibrary(module);
    return text;
}

// The value of `attribute` in the first element named `element`; nothing when either is missing.
std::optional<std::string> attributeOf(const std::string& xml, const std::string& element, const std::string& attribute) {
    const auto start = xml.find("<" + element + " ");
    if (start == std::string::npos) return std::nullopt;
    const auto end = xml.find('>', start);
    const std::string tag = xml.substr(start, end - start);
    const auto at = tag.find(" " + attribute + "=\"");
    if (at == std::string::npos) return std::nullopt;
    const auto valueStart = at + attribute.size() + 3;
    const auto valueEnd = tag.find('"', valueStart);
    if (valueEnd == std::string::npos) return std::nullopt;
    return tag.substr(valueStart, valueEnd - valueStart);
}

TEST(EmbeddedManifest, TheProgramAsksForAdministratorRightsAndNoUiAccess) {
    const auto manifest = resourceText(TINDRA_EXE_PATH, MAKEINTRESOURCEW(24) /* RT_MANIFEST */,
                                       MAKEINTRESOURCEW(1) /* CREATEPROCESS_MANIFEST_RESOURCE_ID */);
    ASSERT_TRUE(manifest.has_value()) << "no manifest resource in tindra.exe";
    // One element, as Windows takes the first.
    const auto first = manifest->find("<requestedExecutionLevel");
    ASSERT_NE(first, std::string::npos) << *manifest;
    EXPECT_EQ(manifest->find("<requestedExecutionLevel", first + 1), std::string::npos);
    EXPECT_EQ(attributeOf(*manifest, "requestedExecutionLevel", "level"), "requireAdministrator");
    EXPECT_EQ(attributeOf(*manifest, "requestedExecutionLevel", "uiAccess"), "false");
    // Still the program's own manifest: the common controls 6 and the DPI awareness it always had.
    EXPECT_NE(manifest->find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(manifest->find("<dpiAware"), std::string::npos);
}

TEST(EmbeddedManifest, TheReaderFindsNothingWhereThereIsNothing) {
    EXPECT_FALSE(resourceText(TINDRA_EXE_PATH, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(2)).has_value());
    EXPECT_FALSE(resourceText(L"Z:\\nonexistent\\tindra.exe", MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1)).has_value());
    EXPECT_EQ(attributeOf("<a level=\"x\"/>", "requestedExecutionLevel", "level"), std::nullopt);
    EXPECT_EQ(attributeOf("<requestedExecutionLevel uiAccess=\"false\"/>", "requestedExecutionLevel", "level"),
              std::nullopt);
}

}  // namespace
