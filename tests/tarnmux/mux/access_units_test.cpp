// Access units of a system stream's video for the decoder model: pictures with the headers in
// front of them, found however the packets cut the payload (start codes split included), timed
// from the stamped picture on by the frame rate.
#include "apps/tarnmux/mux/access_units.h"

#include <gtest/gtest.h>

#include "apps/systemstream/system_stream_parser.h"
#include "tests/systemstream/stream_builder.h"
#include "tests/tarnmux/parsers/stream_fixtures.h"

namespace tarn::tarnmux {
namespace {

namespace fixtures = tarn::tarnmux::test;

TEST(AccessUnitsTest, PicturesAreFoundAndTimedWhereverThePacketsCutThem) {
    Bytes video = fixtures::SequenceHeader();
    fixtures::Append(&video, fixtures::GopHeader(true));
    std::vector<ULONGLONG> begins = {0};
    fixtures::Append(&video, fixtures::Picture(0, 1));
    for (unsigned uRef : {1u, 2u}) {
        begins.push_back(video.size());
        fixtures::Append(&video, fixtures::Picture(uRef, 2));
    }
    begins.push_back(video.size());
    fixtures::Append(&video, fixtures::GopHeader(true));
    fixtures::Append(&video, fixtures::Picture(0, 1));

    constexpr ULONGLONG kPts = 45000;
    const size_t iPictureHeader =
        fixtures::SequenceHeader().size() + fixtures::GopHeader(true).size();
    for (size_t cbPacket : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{7}, size_t{4096}}) {
        SCOPED_TRACE(cbPacket);
        CStreamBuilder builder;
        builder.Pack(0);
        for (size_t i = 0; i < video.size(); i += cbPacket) {
            const size_t cb = std::min(cbPacket, video.size() - i);
            TestPacket packet{0xE0, Bytes(video.begin() + i, video.begin() + i + cb)};
            // The stamp goes to the packet where the first picture header begins.
            if (i <= iPictureHeader && iPictureHeader < i + cb) packet.llPts = kPts;
            builder.Packet(packet);
        }
        builder.EndCode();
        SYSTEM_STREAM_REPORT report;
        ASSERT_EQ(S_OK, ParseSystemStream(builder.Data(), {}, &report));
        const CStreamPayloadView view(builder.Data(), report, 0xE0);
        ASSERT_EQ(video.size(), view.Size());
        STREAM_ACCESS_UNITS units;
        ASSERT_EQ(S_OK, FindAccessUnits(view, 0xE0, &units));
        EXPECT_DOUBLE_EQ(3600.0, units.dUnitTicks);
        ASSERT_EQ(begins.size(), units.units.size());
        for (size_t i = 0; i < begins.size(); ++i) {
            EXPECT_EQ(begins[i], units.units[i].llBegin) << i;
            EXPECT_EQ(i + 1 < begins.size() ? begins[i + 1] : video.size(), units.units[i].llEnd);
            ASSERT_TRUE(units.units[i].dDecode) << i;
            EXPECT_DOUBLE_EQ(double(kPts + 3600 * i), *units.units[i].dDecode) << i;
        }
    }
}

}  // namespace
}  // namespace tarn::tarnmux
