// The fixed lists of model codes that the build's TargetModel is compared with, exactly and with
// letter case, to choose the boot-state test, the first-letter exemption and the upload family.
#pragma once

#include <string>
#include <string_view>

namespace tindra {

struct PackageState;

enum class UploadFamily {
    None,         // no upload command at all (LKM-310, LKM-320 and any unlisted model)
    VendorBlock,  // family A: vendor block writes and a commit
    Package,      // family B: as A, the image decoded from the package section of the drive's key
    TwoRegion,    // family C: upper region and main region, a commit after each
    WriteBuffer,  // SCSI WRITE BUFFER modes 1, 6 and 7
};

// The build profile's TargetModel: the text before its zero byte, at most 7 characters.
std::string targetModel(const PackageState& package);

// The drive reports "SAFE" at INQUIRY bytes 20..23 in its safe state, instead of "BOOT" at 32..35.
bool isSafeStateModel(std::string_view model);
// The first revision letters of image and drive are not compared.
bool isFirstLetterExempt(std::string_view model);
// The first list that holds the model decides.
UploadFamily uploadFamilyOf(std::string_view model);
// The model code of any list that `product` (INQUIRY product text) names as one of its blank-separated
// words; empty when it names none.
std::string listedModelNamedBy(std::string_view product);

}  // namespace tindra
