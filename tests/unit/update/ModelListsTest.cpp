// The model lists compare TargetModel exactly: whole text, letter case, no blanks.
#include <gtest/gtest.h>

#include "update/ModelLists.h"

namespace tindra {
namespace {

// A TargetModel text and the upload family that uploadFamilyOf should give for it.
struct FamilyCase {
    const char* model;
    UploadFamily family;
};

class FamilyOfModel : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(FamilyOfModel, ExactMatchOnly) { EXPECT_EQ(uploadFamilyOf(GetParam().model), GetParam().family); }

// Only exact matches count: lower case, a trailing blank, a shortened model or an empty text all
// give None. LKM-310 and LKM-320 also give None, since they are on no upload list.
INSTANTIATE_TEST_SUITE_P(
    Models, FamilyOfModel,
    ::testing::Values(FamilyCase{"LHM-610", UploadFamily::VendorBlock}, FamilyCase{"LHN-67C", UploadFamily::VendorBlock},
                      FamilyCase{"LHN-65B", UploadFamily::VendorBlock}, FamilyCase{"VKM-310", UploadFamily::Package},
                      FamilyCase{"LKM-380", UploadFamily::Package}, FamilyCase{"VGN-740", UploadFamily::TwoRegion},
                      FamilyCase{"LGM-740", UploadFamily::TwoRegion}, FamilyCase{"PRV-550", UploadFamily::WriteBuffer},
                      FamilyCase{"LKM-310", UploadFamily::None}, FamilyCase{"LKM-320", UploadFamily::None},
                      FamilyCase{"lhm-610", UploadFamily::None}, FamilyCase{"LHM-610 ", UploadFamily::None},
                      FamilyCase{"LHM-61", UploadFamily::None}, FamilyCase{"", UploadFamily::None}));

// The safe-state list holds LKM-310 and LKM-320 but not LKM-350, and the first-letter exemption
// matches PRV-550 only in upper case.
TEST(ModelLists, SafeStateAndExemptionLists) {
    EXPECT_TRUE(isSafeStateModel("LKM-310"));
    EXPECT_TRUE(isSafeStateModel("LKM-320"));
    EXPECT_FALSE(isSafeStateModel("LKM-350"));
    EXPECT_TRUE(isFirstLetterExempt("PRV-550"));
    EXPECT_FALSE(isFirstLetterExempt("prv-550"));
}

}  // namespace
}  // namespace tindra
