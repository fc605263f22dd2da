// Pictures of a video payload that comes packet by packet, for the decoder model: pictures with
// the headers in front of them, found however the packets cut the payload (start codes split
// included), timed from the stamped picture on by the frame rate.
#include "systemstream/model/picture_finder.h"

#include <gtest/gtest.h>

#include "systemstream/model/decode_clock.h"
#include "tests/muxing/parsers/stream_fixtures.h"

namespace tarn::tarnmux {
namespace {

namespace fixtures = tarn::tarnmux::test;
using fixtures::Bytes;

TEST(PictureFinderTest, PicturesAreFoundAndTimedWhereverThePacketsCutThem) {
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
        CPayloadPacketWindow packets;
        CAccessUnitQueue units(&packets);
        CPictureFinder finder;
        CDecodeClock clock;
        for (size_t i = 0; i < video.size(); i += cbPacket) {
            const size_t cb = std::min(cbPacket, video.size() - i);
            PAYLOAD_PACKET packet;
            packet.nOrdinal = i / cbPacket;
            packet.llBegin = i;
            packet.llPayloadOffset = 1000 + 2 * i;
            packet.cbPayload = cb;
            // The stamp goes to the packet where the first picture header begins.
            if (i <= iPictureHeader && iPictureHeader < i + cb) packet.dStamp = double(kPts);
            packet.pack = {0, 0, 1000};
            packets.Add(packet);
            finder.Feed(video.data() + i, cb, i, &units);
            units.LearnLastBytes(i + cb);
            clock.Decide(&units, finder.DurationKnown());
        }
        finder.Finish(&units);
        units.EndAt(video.size());
        clock.Finish(&units);

        ASSERT_EQ(0u, units.First());
        ASSERT_EQ(begins.size(), units.End());
        for (size_t i = 0; i < begins.size(); ++i) {
            const TIMED_UNIT& unit = units.At(i);
            const ULONGLONG llEnd = i + 1 < begins.size() ? begins[i + 1] : video.size();
            EXPECT_EQ(begins[i], unit.llBegin) << i;
            EXPECT_EQ(llEnd, unit.llEnd) << i;
            EXPECT_DOUBLE_EQ(3600.0, unit.dDuration) << i;
            ASSERT_EQ(DecodeTime::Known, unit.time) << i;
            EXPECT_DOUBLE_EQ(double(kPts + 3600 * i), unit.dDecode) << i;
            // The last byte is placed in the packet that holds it.
            const ULONGLONG llLast = llEnd - 1;
            ASSERT_TRUE(unit.bLastByteKnown) << i;
            EXPECT_EQ(1000 + 2 * (llLast / cbPacket * cbPacket) + llLast % cbPacket,
                      unit.llLastByte)
                << i;
        }
    }
}

}  // namespace
}  // namespace tarn::tarnmux
