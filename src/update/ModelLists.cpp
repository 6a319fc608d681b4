/*
 * Holds fixed lists of model codes and answers, by exact case-sensitive comparison, which lists a
 * model belongs to: the safe-state test, the first-letter exemption and the upload family.
 * targetModel reads the code from the build profile, and listedModelNamedBy looks for a listed
 * code among the blank-separated words of an INQUIRY product text. One code, PRV-550, sits in both
 * the exemption list and the write-buffer list.
 */
#include "update/ModelLists.h"

#include <algorithm>
#include <array>

#include "package/PackageState.h"

namespace tindra {

namespace {

constexpr std::array<std::string_view, 2> SafeStateModels{"LKM-310", "LKM-320"};
constexpr std::array<std::string_view, 1> FirstLetterExemptModels{"PRV-550"};

constexpr std::array<std::string_view, 6> VendorBlockModels{"LHM-610", "LHM-630", "LHN-640",
                                                            "LHN-65B", "LHM-660", "LHN-67C"};
constexpr std::array<std::string_view, 6> PackageModels{"LKM-350", "LKM-360", "LKM-370",
                                                        "VKM-310", "VKN-310", "LKM-380"};
constexpr std::array<std::string_view, 4> TwoRegionModels{"LGM-740", "LGN-740", "VGM-740", "VGN-740"};
constexpr std::array<std::string_view, 1> WriteBufferModels{"PRV-550"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view model) {
    return std::find(list.begin(), list.end(), model) != list.end();
}

template <std::size_t N>
std::string_view wordOf(const std::array<std::string_view, N>& list, std::string_view word) {
    const auto found = std::find(list.begin(), list.end(), word);
    // Returns the list's own element rather than `word`, so the view refers to the constexpr
    // list's static text and stays valid after the caller's string is gone.
    return found == list.end() ? std::string_view() : *found;
}

std::string_view listedModel(std::string_view word) {
    // Looks through every list in turn. A code that sits in two lists gives the same text from
    // either, so the order of the lists here does not change the result.
    for (std::string_view found : {wordOf(SafeStateModels, word), wordOf(FirstLetterExemptModels, word),
                                   wordOf(VendorBlockModels, word), wordOf(PackageModels, word),
                                   wordOf(TwoRegionModels, word), wordOf(WriteBufferModels, word)}) {
        if (!found.empty()) return found;
    }
    return {};
}

}  // namespace

std::string listedModelNamedBy(std::string_view product) {
    std::size_t from = 0;
    // Splits at each single blank. With product "XYZ LKM-320 A", the word "XYZ" (0..3) matches
    // nothing; then from = 4 and end = 11 give "LKM-320", which is returned. Two blanks in a row
    // give an empty word, which no list holds.
    while (from < product.size()) {
        // find gives npos for the last word, and min turns that into the size, so from becomes
        // size + 1 and the loop ends.
        const std::size_t end = std::min(product.find(' ', from), product.size());
        const std::string_view model = listedModel(product.substr(from, end - from));
        if (!model.empty()) return std::string(model);
        from = end + 1;
    }
    return {};
}

std::string targetModel(const PackageState& package) {
    const auto& field = package.slot->TargetModel;
    // Seven characters and a zero byte; a field without its zero byte still ends at seven.
    const char* end = std::find(field, field + sizeof field - 1, '\0');
    return std::string(field, end);
}

bool isSafeStateModel(std::string_view model) { return listed(SafeStateModels, model); }

bool isFirstLetterExempt(std::string_view model) { return listed(FirstLetterExemptModels, model); }

UploadFamily uploadFamilyOf(std::string_view model) {
    // The four family lists hold no code in common, so each listed model gets exactly one family.
    // LKM-310 and LKM-320 are in none of them and give None.
    if (listed(VendorBlockModels, model)) return UploadFamily::VendorBlock;
    if (listed(PackageModels, model)) return UploadFamily::Package;
    if (listed(TwoRegionModels, model)) return UploadFamily::TwoRegion;
    if (listed(WriteBufferModels, model)) return UploadFamily::WriteBuffer;
    return UploadFamily::None;
}

}  // namespace tindra
