#include <gtest/gtest.h>

#include <vector>

#include "systemstream/system_stream_parser.h"
#include "tests/systemstream/stream_builder.h"

namespace {

// A system header whose header_length is shorter than its own fixed fields must not send the
// reader back into them, even when a start code prefix sits there: that would report a pack
// inside the system header and swallow the real pack behind it.
TEST(SystemHeaderLength, ShortLengthDoesNotRereadTheHeadersFields) {
    CStreamBuilder b;
    b.Pack(0);
    const ULONGLONG llSystemHeader = b.Offset();
    // header_length 0; the rate_bound bytes and the flags spell 00 00 01 BA.
    b.Raw({0x00, 0x00, 0x01, 0xBB, 0x00, 0x00, 0x00, 0x00, 0x01, 0xBA, 0x21, 0xFF});
    // Two damaged bytes, so that no start code follows the fields either.
    b.Raw({0x5A, 0x5A});
    const ULONGLONG llSecondPack = b.Offset();
    b.Pack(900).EndCode();

    SYSTEM_STREAM_REPORT report;
    ASSERT_EQ(ParseSystemStream(b.Data(), SYSTEM_STREAM_PARSE_OPTIONS{}, &report), S_OK);

    std::vector<ULONGLONG> packOffsets;
    for (const PACK_INFO& pack : report.packs) packOffsets.push_back(pack.llOffset);
    EXPECT_EQ(packOffsets, (std::vector<ULONGLONG>{0, llSecondPack}));
    ASSERT_TRUE(report.packs[0].systemHeader);
    EXPECT_EQ(report.packs[0].systemHeader->llOffset, llSystemHeader);
    EXPECT_EQ(report.packs[1].llScr, 900u);
    EXPECT_TRUE(report.llEndCodeOffset);
    EXPECT_FALSE(report.IsValid());
}

}  // namespace
