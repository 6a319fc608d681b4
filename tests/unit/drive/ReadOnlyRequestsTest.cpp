// The check mode's list of requests: what passes is read-only by its operation code, its function
// and its data direction; everything else is refused.
#include <gtest/gtest.h>

#include <vector>

#include "drive/ReadOnlyRequests.h"
#include "support/NamedAfterCase.h"

namespace tindra {
namespace {

// Each case holds a name for the generated test name, the command bytes, the direction flags, the
// data length and the expected verdict.
struct RequestCase {
    const char* name;
    std::vector<std::uint8_t> cdb;
    std::uint8_t flags;
    std::uint32_t length;
    bool passes;
};

// Builds a zeroed record with a 12-byte command length. Command bytes that the case does not list
// stay 0.
aspi::SRB_ExecSCSICmd request(const RequestCase& c) {
    aspi::SRB_ExecSCSICmd r{};
    r.SRB_Flags = c.flags;
    r.SRB_BufLen = c.length;
    r.SRB_CDBLen = 12;
    for (std::size_t i = 0; i < c.cdb.size(); ++i) r.CDBByte[i] = c.cdb[i];
    return r;
}

class ReadOnlyRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ReadOnlyRequest, PassesOnlyWhatChangesNothing) {
    EXPECT_EQ(isReadOnlyRequest(request(GetParam())), GetParam().passes);
}

constexpr std::uint8_t In = aspi::SRB_DIR_IN;
constexpr std::uint8_t Out = aspi::SRB_DIR_OUT;

// These cases pass only read-only operations, and only with data coming in or no data at all. An
// Inquiry marked Out is refused. The F3 0F 00 probe passes with length 0 but is refused with 16
// bytes. F3 0F 02 (page read) and F3 0E 02 pass, while F3 0F 01, 80 and 82 and F3 0E 01 are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadOnlyRequest,
    ::testing::Values(RequestCase{"Inquiry", {0x12, 0, 0, 0, 0x24}, In, 36, true},
                      RequestCase{"TestUnitReady", {0x00}, 0, 0, true},
                      RequestCase{"VendorInfoRead", {0xF3, 0x0E, 0x02}, In, 128, true},
                      RequestCase{"PageRead", {0xF3, 0x0F, 0x02, 0, 0, 0, 7, 0, 0x80}, In, 128, true},
                      RequestCase{"ProbeWithoutData", {0xF3, 0x0F, 0x00}, In, 0, true},
                      RequestCase{"ProbeWithData", {0xF3, 0x0F, 0x00, 0, 0, 0, 0, 0, 0x10}, In, 16, false},
                      RequestCase{"PageWrite", {0xF3, 0x0F, 0x01, 0, 0, 0, 7, 0, 0x80}, Out, 128, false},
                      RequestCase{"Commit", {0xF3, 0x0F, 0x80}, 0, 0, false},
                      RequestCase{"Block", {0xF3, 0x0F, 0x82}, Out, 0x8000, false},
                      RequestCase{"WriteBuffer", {0x3B, 0x05}, Out, 0x8000, false},
                      RequestCase{"InquiryMarkedAsWrite", {0x12, 0, 0, 0, 0x24}, Out, 36, false},
                      RequestCase{"OtherVendorGroup", {0xF3, 0x0E, 0x01}, In, 0, false},
                      RequestCase{"ModeSelect", {0x55}, Out, 12, false}),
    NamedAfterCase());

// The text shows all 12 command bytes as uppercase two-digit hex separated by spaces, including
// the trailing zeros.
TEST(ReadOnlyRequest, TheFaultNamesTheCommandBlock) {
    const aspi::SRB_ExecSCSICmd r = request({"", {0xF3, 0x0F, 0x80, 0x01}, 0, 0, false});
    EXPECT_EQ(commandBlockText(r), "F3 0F 80 01 00 00 00 00 00 00 00 00");
}

}  // namespace
}  // namespace tindra
