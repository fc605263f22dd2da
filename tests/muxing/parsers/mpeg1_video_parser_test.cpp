/*
 * Checks the MPEG-1 video parser on streams built in memory and on one bundled file. Most tests
 * put a stream together from the fixture's headers, pictures and slices, open the parser, drain it
 * with ReadAll and compare the samples with the bytes and times the stream was built from. Open
 * must succeed before samples are read, and the counters and findings are looked at after the
 * samples have been read. The later part builds real macroblock bits, so that a last picture cut
 * short can be told from a whole one by its content.
 */
#include "muxing/parsers/mpeg1_video_parser.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "tests/muxing/parsers/stream_fixtures.h"

namespace tarn::tarnmux::test {
namespace {

// Times are in units of 100 ns, so one picture at 25 fps lasts 10,000,000 / 25 = 400,000 units.
constexpr REFERENCE_TIME kFrame25 = 400000;

// Both results start as E_FAIL. When Open fails, hrEnd keeps that value, so a check for S_FALSE
// cannot pass on a stream that was not read.
struct VideoRun {
    HRESULT hrOpen = E_FAIL;
    HRESULT hrEnd = E_FAIL;
    std::vector<ParsedSample> samples;
};

// The source and the parser live only inside this call. The result holds copies of the sample
// bytes, so it can be compared after both are gone.
VideoRun RunVideo(const Bytes& stream, size_t cbBuffer = 65536,
                  size_t cbBlock = CByteWindow::kDefaultCapacity) {
    CMemoryByteSource source(stream.data(), stream.size());
    CMpeg1VideoParser parser(&source, cbBlock);
    VideoRun run;
    run.hrOpen = parser.Open();
    if (SUCCEEDED(run.hrOpen)) {
        run.samples = ReadAll(&parser, cbBuffer, &run.hrEnd);
    }
    return run;
}

// Two GOPs in coded order (I B B P B B | I B B P), display order by temporal_reference.
struct TwoGops {
    // The stream is the plain concatenation of the expected samples, so a byte lost, doubled or
    // given to the wrong picture shows up as a difference between samples.
    Bytes stream;
    std::vector<Bytes> expected;  // each sample's bytes
    TwoGops() {
        Bytes first = SequenceHeader();
        Append(&first, GopHeader(true));
        Append(&first, Picture(2, 1));
        expected.push_back(first);
        // User data behind the last slice travels with the next picture.
        Bytes b1 = UserData("caption");
        Append(&b1, Picture(0, 3));
        expected.push_back(b1);
        expected.push_back(Picture(1, 3));
        // User data between a picture header and its slices stays with that picture.
        Bytes p = PictureHeader(5, 2);
        Append(&p, UserData("in picture"));
        Append(&p, Slice(1, 30));
        expected.push_back(p);
        expected.push_back(Picture(3, 3));
        expected.push_back(Picture(4, 3));
        // The second GOP starts its temporal_reference at 0 again, so the parser has to add the
        // pictures of the GOP before it to get a display position.
        Bytes second = SequenceHeader();
        Append(&second, GopHeader(false));
        Append(&second, Picture(2, 1));
        expected.push_back(second);
        expected.push_back(Picture(0, 3));
        expected.push_back(Picture(1, 3));
        Bytes last = Picture(3, 2);
        // Stuffing zeros before a start code stay in front of it; the end code ends the picture.
        last.insert(last.end(), {0x00, 0x00});
        Append(&last, StartCode(0xB7));
        expected.push_back(last);
        for (const Bytes& b : expected) Append(&stream, b);
    }
};

TEST(Mpeg1VideoParser, OneSamplePerPictureWithHeadersInFrontAndTheEndCodeBehind) {
    const TwoGops gops;
    const VideoRun run = RunVideo(gops.stream);
    ASSERT_EQ(run.hrOpen, S_OK);
    EXPECT_EQ(run.hrEnd, S_FALSE);
    ASSERT_EQ(run.samples.size(), gops.expected.size());
    for (size_t i = 0; i < run.samples.size(); ++i) {
        EXPECT_EQ(run.samples[i].bytes, gops.expected[i]) << "sample " << i;
        // The default buffer of 65536 bytes is larger than these pictures, so a sample in several
        // pieces would mean a split at the wrong place.
        EXPECT_EQ(run.samples[i].nPieces, 1);
    }
}

// Samples come in coded order while their times follow display order. Sample 3 is the P-picture
// with temporal_reference 5 and starts at 5 x 400,000 = 2,000,000. Sample 6 is the I-picture of
// the second GOP with temporal_reference 2, so it starts at (6 + 2) x 400,000 = 3,200,000, later
// than the two B-pictures sent after it.
TEST(Mpeg1VideoParser, TimesFollowDisplayOrderAcrossOpenGops) {
    const TwoGops gops;
    const VideoRun run = RunVideo(gops.stream);
    ASSERT_EQ(run.samples.size(), 10u);
    // Display index: pictures of the earlier GOPs (6 in the first) plus temporal_reference.
    const LONGLONG indices[] = {2, 0, 1, 5, 3, 4, 8, 6, 7, 9};
    // Only the two I-pictures, samples 0 and 6, are sync points.
    const bool sync[] = {true, false, false, false, false, false, true, false, false, false};
    for (size_t i = 0; i < 10; ++i) {
        const ElementarySample& s = run.samples[i].first;
        EXPECT_TRUE(s.bTimeValid);
        EXPECT_EQ(s.rtStart, indices[i] * kFrame25) << "sample " << i;
        EXPECT_EQ(s.rtStop, (indices[i] + 1) * kFrame25) << "sample " << i;
        EXPECT_EQ(s.bSyncPoint, sync[i]) << "sample " << i;
    }
}

TEST(Mpeg1VideoParser, SmallReadBlocksGiveTheSameSamples) {
    // Start codes then straddle block boundaries at every possible position; a block still
    // holds the headers in front of a picture (26 bytes here).
    const TwoGops gops;
    // This run uses the default block size, and the small blocks must match it in bytes and in
    // start times.
    const VideoRun reference = RunVideo(gops.stream);
    for (size_t cbBlock : {26, 27, 31, 64}) {
        const VideoRun run = RunVideo(gops.stream, 65536, cbBlock);
        ASSERT_EQ(run.hrEnd, S_FALSE) << cbBlock;
        ASSERT_EQ(run.samples.size(), reference.samples.size()) << cbBlock;
        for (size_t i = 0; i < run.samples.size(); ++i) {
            EXPECT_EQ(run.samples[i].bytes, reference.samples[i].bytes) << cbBlock << " " << i;
            EXPECT_EQ(run.samples[i].first.rtStart, reference.samples[i].first.rtStart);
        }
    }
}

// Both times must come from the picture's index, not from adding up rounded frame lengths. At code
// 1 a frame lasts 417,083.33 units: three truncated lengths give 1,251,249, while 3 x 10,000,000 x
// 1001 / 24000 is exactly 1,251,250. Taking the stop time from index 3 also makes it equal to the
// start of a following picture, with no gap or overlap.
TEST(Mpeg1VideoParser, FrameRatesGiveExactTimes) {
    struct Case {
        unsigned code;
        REFERENCE_TIME rtStartOfIndex2;
        REFERENCE_TIME rtStopOfIndex2;
    };
    // floor(n * 10^7 * den / num) for n = 2 and 3.
    const Case cases[] = {{1, 834166, 1251250}, {2, 833333, 1250000}, {3, 800000, 1200000},
                          {4, 667333, 1001000}, {5, 666666, 1000000}, {6, 400000, 600000},
                          {7, 333666, 500500},  {8, 333333, 500000}};
    for (const Case& c : cases) {
        SequenceFields f;
        f.uFrameRateCode = c.code;
        Bytes stream = SequenceHeader(f);
        Append(&stream, GopHeader(true));
        // One I-picture and two P-pictures with temporal_reference 0, 1 and 2: coded and display
        // order agree, so samples[2] is display index 2.
        for (unsigned tr = 0; tr < 3; ++tr) Append(&stream, Picture(tr, tr == 0 ? 1 : 2));
        const VideoRun run = RunVideo(stream);
        ASSERT_EQ(run.samples.size(), 3u) << c.code;
        EXPECT_EQ(run.samples[2].first.rtStart, c.rtStartOfIndex2) << c.code;
        EXPECT_EQ(run.samples[2].first.rtStop, c.rtStopOfIndex2) << c.code;
    }
}

// The picture exceeds both the 1024-byte window and the 700-byte buffer, so it has to be passed on
// before its end has been seen. A caller joins pieces until bSampleEnd; time and sync flag come
// with the first piece only, so one picture is not taken for several.
TEST(Mpeg1VideoParser, PictureLargerThanTheBufferComesInPiecesTimedOnlyFirst) {
    Bytes stream = SequenceHeader();
    Append(&stream, GopHeader(true));
    Append(&stream, Picture(0, 1, 5000));
    Append(&stream, Picture(1, 2, 100));
    CMemoryByteSource source(stream.data(), stream.size());
    CMpeg1VideoParser parser(&source, 1024);
    ASSERT_EQ(parser.Open(), S_OK);
    Bytes buffer(700);
    Bytes joined;
    std::vector<ElementarySample> pieces;
    for (;;) {
        ElementarySample s;
        ASSERT_EQ(parser.ReadSample(buffer.data(), buffer.size(), &s), S_OK);
        // Nothing is skipped in this stream, so a piece's offset equals the number of bytes
        // delivered before it.
        EXPECT_EQ(s.llOffset, static_cast<LONGLONG>(joined.size()));
        joined.insert(joined.end(), buffer.begin(), buffer.begin() + s.cbData);
        pieces.push_back(s);
        if (s.bSampleEnd) break;
    }
    // The first sample also holds the sequence and GOP headers, so its size is found by taking the
    // second picture off the stream.
    const size_t cbFirstPicture = stream.size() - Picture(1, 2, 100).size();
    EXPECT_EQ(joined, Bytes(stream.begin(), stream.begin() + cbFirstPicture));
    // Rounded up, which asks that the pieces before the last fill the buffer. For instance, 5000
    // bytes would give 5699 / 700 = 8 pieces: seven full ones and one of 100 bytes.
    ASSERT_EQ(pieces.size(), (cbFirstPicture + 699) / 700);
    EXPECT_TRUE(pieces[0].bTimeValid);
    EXPECT_TRUE(pieces[0].bSyncPoint);
    for (size_t i = 1; i < pieces.size(); ++i) {
        EXPECT_FALSE(pieces[i].bTimeValid) << i;
        EXPECT_FALSE(pieces[i].bSyncPoint) << i;
    }
    ElementarySample next;
    ASSERT_EQ(parser.ReadSample(buffer.data(), buffer.size(), &next), S_OK);
    EXPECT_TRUE(next.bTimeValid);
    EXPECT_EQ(next.rtStart, kFrame25);
    EXPECT_FALSE(next.bSyncPoint);
    // The end of the stream is reported by a call of its own, after the last sample has been
    // returned with S_OK.
    EXPECT_EQ(parser.ReadSample(buffer.data(), buffer.size(), &next), S_FALSE);
}

TEST(Mpeg1VideoParser, ReportsTheStreamFactsOfTheFirstSequenceHeader) {
    SequenceFields f;
    f.uWidth = 720;
    f.uHeight = 576;
    f.uFrameRateCode = 4;
    f.uBitRateField = 3750;
    f.uVbvBufferSize = 112;
    f.bIntraMatrix = true;
    f.bNonIntraMatrix = true;
    const Bytes header = SequenceHeader(f);
    Bytes stream = header;
    Append(&stream, GopHeader(true));
    Append(&stream, Picture(0, 1));
    CMemoryByteSource source(stream.data(), stream.size());
    CMpeg1VideoParser parser(&source);
    ASSERT_EQ(parser.Open(), S_OK);
    const Mpeg1VideoFormat& fmt = parser.Format();
    EXPECT_EQ(fmt.header.uWidth, 720u);
    EXPECT_EQ(fmt.header.uHeight, 576u);
    EXPECT_EQ(fmt.uFrameRateNum, 30000u);
    EXPECT_EQ(fmt.uFrameRateDen, 1001u);
    // The header field counts units of 400 bits per second: 3750 x 400 = 1,500,000.
    EXPECT_EQ(fmt.uBitRate, 1500000u);
    EXPECT_EQ(fmt.header.uVbvBufferSize, 112u);
    // The vbv field counts units of 2048 bytes, so 112 gives 229,376 bytes.
    EXPECT_EQ(fmt.AllocatorBufferBytes(), 112u * 2048);
    // 12 bytes of start code and fixed fields plus two matrices of 64 bytes each.
    ASSERT_EQ(fmt.cbSequenceHeader, 140u);
    EXPECT_EQ(Bytes(fmt.rgbSequenceHeader, fmt.rgbSequenceHeader + fmt.cbSequenceHeader), header);

    // Only the non-intra matrix: the flag sits in the fixed part.
    f.bIntraMatrix = false;
    f.uVbvBufferSize = 0;
    Bytes other = SequenceHeader(f);
    Append(&other, GopHeader(true));
    Append(&other, Picture(0, 1));
    CMemoryByteSource otherSource(other.data(), other.size());
    CMpeg1VideoParser otherParser(&otherSource);
    ASSERT_EQ(otherParser.Open(), S_OK);
    // 12 + 64 bytes. With an intra matrix present, the flag for the second matrix comes after that
    // matrix; without one, it is the last bit of the 12 fixed bytes. The first flag therefore has
    // to be read before the second can be found.
    EXPECT_EQ(otherParser.Format().cbSequenceHeader, 76u);
    // A vbv field of 0 must not lead to an empty buffer: the size is then 40960 bytes.
    EXPECT_EQ(otherParser.Format().AllocatorBufferBytes(), 40960u);
}

TEST(Mpeg1VideoParser, CountsBytesBeforeTheSequenceHeaderAndAfterTheLastPicture) {
    // The bytes in front contain a start code, but not that of a sequence header, so the search
    // has to go on past it.
    Bytes stream = {0x12, 0x34, 0x00, 0x00, 0x01, 0xBA, 0x55};
    Append(&stream, SequenceHeader());
    Append(&stream, GopHeader(true));
    Append(&stream, Picture(0, 1));
    Append(&stream, Picture(1, 2));
    // Headers with no picture after them end the stream.
    const Bytes tail = GopHeader(false);
    Append(&stream, tail);
    CMemoryByteSource source(stream.data(), stream.size());
    CMpeg1VideoParser parser(&source);
    ASSERT_EQ(parser.Open(), S_OK);
    HRESULT hr = E_FAIL;
    const auto samples = ReadAll(&parser, 4096, &hr);
    EXPECT_EQ(hr, S_FALSE);
    ASSERT_EQ(samples.size(), 2u);
    // Offsets count from the start of the source, so the first sample lies behind the 7 skipped
    // bytes, not at 0.
    EXPECT_EQ(samples[0].first.llOffset, 7);
    EXPECT_EQ(parser.SkippedBytes(), 7);
    EXPECT_EQ(parser.CutBytes(), static_cast<LONGLONG>(tail.size()));
    EXPECT_EQ(parser.PictureCount(), 2u);
    // The GOP header at the end counts as cut bytes and adds no time: two pictures last 800,000
    // units.
    EXPECT_EQ(parser.Duration(), 2 * kFrame25);
}

// Codes 1 to 8 are the valid frame rates, so 0 and 9 test both sides of that range. Several cases
// share one result code, which is why the words of the error are compared too.
TEST(Mpeg1VideoParser, RefusesStreamsItCannotMux) {
    SequenceFields reserved0;
    reserved0.uFrameRateCode = 0;
    SequenceFields reserved9;
    reserved9.uFrameRateCode = 9;
    Bytes mpeg2 = SequenceHeader();
    Append(&mpeg2, SequenceExtension());
    Append(&mpeg2, GopHeader(true));
    Append(&mpeg2, Picture(0, 1));
    Bytes cutHeader = SequenceHeader();
    // Nine of the 12 fixed bytes: the size and the frame rate code are still there, so the refusal
    // has to come from the missing end and not from a bad field.
    cutHeader.resize(9);
    struct Case {
        const char* name;
        Bytes stream;
        HRESULT hr;
        const char* words;
    };
    const Case cases[] = {
        {"empty", {}, VFW_E_FILE_TOO_SHORT, "empty"},
        {"random bytes", RandomBytes(200000, 7), VFW_E_INVALID_FILE_FORMAT,
         "no MPEG-1 video sequence header"},
        {"frame rate code 0", SequenceHeader(reserved0), VFW_E_INVALID_FILE_FORMAT,
         "reserved frame rate code 0"},
        {"frame rate code 9", SequenceHeader(reserved9), VFW_E_INVALID_FILE_FORMAT,
         "reserved frame rate code 9"},
        {"MPEG-2", mpeg2, VFW_E_UNSUPPORTED_STREAM, "MPEG-2 video"},
        {"cut sequence header", cutHeader, VFW_E_INVALID_FILE_FORMAT, "cut short"},
    };
    for (const Case& c : cases) {
        CMemoryByteSource source(c.stream.data(), c.stream.size());
        CMpeg1VideoParser parser(&source);
        EXPECT_EQ(parser.Open(), c.hr) << c.name;
        EXPECT_EQ(parser.Error().Result(), c.hr) << c.name;
        EXPECT_NE(std::strstr(parser.Error().Text(), c.words), nullptr)
            << c.name << ": " << parser.Error().Text();
    }
}

// Open sees a valid MPEG-1 start, so the refusal can come only while samples are read. The picture
// in front of the second sequence must still be delivered, and the result must be the same for a
// small block and for the default one.
TEST(Mpeg1VideoParser, StopsAtAnMpeg2SequenceLaterInTheStream) {
    Bytes stream = SequenceHeader();
    Append(&stream, GopHeader(true));
    Append(&stream, Picture(0, 1));
    Append(&stream, SequenceHeader());
    Append(&stream, SequenceExtension());
    Append(&stream, GopHeader(true));
    Append(&stream, Picture(0, 1));
    for (size_t cbBlock : {size_t{30}, CByteWindow::kDefaultCapacity}) {
        const VideoRun run = RunVideo(stream, 4096, cbBlock);
        EXPECT_EQ(run.hrEnd, VFW_E_UNSUPPORTED_STREAM) << cbBlock;
        EXPECT_EQ(run.samples.size(), 1u) << cbBlock;
    }
}

TEST(Mpeg1VideoParser, CarriesMpeg1ExtensionDataWithItsPicture) {
    // MPEG-1 reserves extension data for later use; it is no sign of MPEG-2.
    const Bytes extension = {0x00, 0x00, 0x01, 0xB5, 0x00, 0x42};
    Bytes first = SequenceHeader();
    Append(&first, GopHeader(true));
    // Here the extension follows the GOP header and below it follows the picture header, not the
    // sequence header directly. The four bits behind its start code are 0, where an MPEG-2
    // sequence extension has 1.
    Append(&first, extension);
    Append(&first, PictureHeader(0, 1));
    Append(&first, extension);
    Append(&first, Slice(1, 50));
    Bytes stream = first;
    Append(&stream, Picture(1, 2));
    const VideoRun run = RunVideo(stream);
    ASSERT_EQ(run.hrOpen, S_OK);
    EXPECT_EQ(run.hrEnd, S_FALSE);
    ASSERT_EQ(run.samples.size(), 2u);
    // Both extensions stay at their places inside the first sample: the one in front of the
    // picture header and the one behind it.
    EXPECT_EQ(run.samples[0].bytes, first);
}

TEST(Mpeg1VideoParser, ReadsTheBundledSampleThroughADescriptor) {
    const std::string path = SamplePath("testsrc-352x288-25fps.m1v");
    const Bytes file = ReadFileBytes(path);
    ASSERT_FALSE(file.empty()) << path;
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    CFdByteSource source(fd);
    CMpeg1VideoParser parser(&source);
    ASSERT_EQ(parser.Open(), S_OK);
    const Mpeg1VideoFormat& fmt = parser.Format();
    EXPECT_EQ(fmt.header.uWidth, 352u);
    EXPECT_EQ(fmt.header.uHeight, 288u);
    EXPECT_EQ(fmt.uFrameRateNum, 25u);
    EXPECT_EQ(fmt.uFrameRateDen, 1u);
    EXPECT_EQ(fmt.uBitRate, 1150000u);
    EXPECT_EQ(fmt.AllocatorBufferBytes(), 40960u);

    HRESULT hr = E_FAIL;
    // The parser reads from the descriptor while the samples are drained, so the test closes it
    // only after this call.
    const auto samples = ReadAll(&parser, fmt.AllocatorBufferBytes(), &hr);
    ::close(fd);
    EXPECT_EQ(hr, S_FALSE);
    ASSERT_EQ(samples.size(), 100u);
    Bytes joined;
    std::vector<REFERENCE_TIME> starts;
    size_t nSync = 0;
    bool bReordered = false;
    for (size_t i = 0; i < samples.size(); ++i) {
        const ParsedSample& s = samples[i];
        // Guards the look at byte 3 below, which holds the value of the sample's first start code.
        ASSERT_GE(s.bytes.size(), 8u);
        EXPECT_EQ(Bytes(s.bytes.begin(), s.bytes.begin() + 3), (Bytes{0, 0, 1}));
        Append(&joined, s.bytes);
        starts.push_back(s.first.rtStart);
        EXPECT_EQ(s.first.rtStop, s.first.rtStart + kFrame25);
        // Each GOP opens with its I-picture in coded order.
        const bool bOpensGop = s.bytes[3] == 0xB3 || s.bytes[3] == 0xB8;
        EXPECT_EQ(s.first.bSyncPoint, bOpensGop) << i;
        nSync += s.first.bSyncPoint ? 1 : 0;
        bReordered = bReordered || (i > 0 && s.first.rtStart < samples[i - 1].first.rtStart);
    }
    EXPECT_EQ(joined, file);
    EXPECT_EQ(nSync, 9u);
    EXPECT_TRUE(bReordered) << "B-pictures are displayed before the anchor sent ahead of them";
    EXPECT_EQ(samples.front().bytes[3], 0xB3);
    EXPECT_EQ(Bytes(samples.back().bytes.end() - 4, samples.back().bytes.end()), StartCode(0xB7));
    // Every display slot 0..99 is taken exactly once.
    std::sort(starts.begin(), starts.end());
    // Once sorted, slot i has to start at i x 400,000, so a slot used twice or left empty shifts a
    // value and fails. The 100 slots make up the duration of 40,000,000 units, or 4 seconds.
    for (size_t i = 0; i < starts.size(); ++i) {
        EXPECT_EQ(starts[i], static_cast<REFERENCE_TIME>(i) * kFrame25);
    }
    EXPECT_EQ(parser.Duration(), 100 * kFrame25);
    EXPECT_EQ(parser.SkippedBytes(), 0);
    EXPECT_EQ(parser.CutBytes(), 0);
}

}  // namespace
}  // namespace tarn::tarnmux::test

namespace tarn::tarnmux::test {
namespace {

// When no system code is expected, the count, first code and first offset are all 0. Pictures are
// numbered from 1, which leaves 0 free to mean that nothing was cut.
struct FindingsCase {
    const char* pszName;
    Bytes stream;
    LONGLONG llSystemCodes;
    BYTE bFirstCode;
    LONGLONG llFirstOffset;
    ULONG uCutPicture;  // 0: the last picture is whole
    ULONG uMacroblocks;  // the whole macroblocks of a cut one
};

// 32x32: two rows of two macroblocks.
Bytes TwoRowStart() {
    // A macroblock covers 16 x 16 pixels, so 32 x 32 gives the four macroblocks that the cut
    // report must name as its total.
    SequenceFields fields;
    fields.uWidth = 32;
    fields.uHeight = 32;
    Bytes b = SequenceHeader(fields);
    Append(&b, GopHeader(true));
    return b;
}

// A slice of intra macroblocks whose blocks hold only a DC of size 0: 30 bits each.
Bytes IntraSlice(BYTE uVerticalPosition, unsigned nMacroblocks) {
    // The bits are valid only in an I-picture, where a single 1 as the macroblock type means
    // intra. A macroblock takes 1 + 1 + 4 x 5 + 2 x 4 = 30 bits. Address increments of 1 let a
    // slice of four macroblocks run on from the first row into the second.
    BitWriter w;
    for (BYTE b : StartCode(uVerticalPosition)) w.Put(b, 8);
    w.Put(8, 5);  // quantizer_scale
    w.Put(0, 1);  // extra_bit_slice
    for (unsigned i = 0; i < nMacroblocks; ++i) {
        w.Put(0b1, 1);  // macroblock_address_increment 1
        w.Put(0b1, 1);  // intra
        for (int iBlock = 0; iBlock < 4; ++iBlock) w.Put(0b100'10, 5);  // DC size 0, end
        for (int iBlock = 0; iBlock < 2; ++iBlock) w.Put(0b00'10, 4);
    }
    Bytes b = w.Result();
    return b;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& part : parts) Append(&b, part);
    return b;
}

// Needs cb to be no larger than the size of b, as the end iterator is computed without a check.
Bytes CutAt(const Bytes& b, size_t cb) { return Bytes(b.begin(), b.begin() + static_cast<long>(cb)); }

TEST(Mpeg1VideoParser, NotesSystemStartCodesAndALastPictureCutShort) {
    const Bytes start = TwoRowStart();
    const Bytes pack = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x00, 0x03};
    const Bytes first = Joined({PictureHeader(0, 1), IntraSlice(1, 4)});
    // One slice over both rows, as FFmpeg writes them: its start code says nothing of its end.
    const Bytes whole = Joined({PictureHeader(1, 1), IntraSlice(1, 4)});
    // Offset of the first slice of the second picture; the cuts below add 4 for its start code and
    // then some payload bytes. The payload has 6 header bits, so macroblock n ends at bit 6 + 30n.
    // 7 bytes are 56 bits, past 36 but short of 66: one is whole. 15 bytes are 120 bits, past 96
    // but short of 126: three are whole. In a second slice, 2 bytes add none to the first slice's
    // two, and 5 bytes, 40 bits, add one.
    const size_t cbHeaders = start.size() + first.size() + PictureHeader(1, 1).size();
    // Offset of the first byte behind the first picture, where the packs and the end code of the
    // later cases are placed.
    const size_t cbFirst = start.size() + first.size();
    const std::vector<FindingsCase> cases = {
        {"whole, one slice over both rows", Joined({start, first, whole}), 0, 0, 0, 0, 0},
        {"whole, a slice a row",
         Joined({start, first, PictureHeader(1, 1), IntraSlice(1, 2), IntraSlice(2, 2)}), 0, 0, 0,
         0, 0},
        {"whole, behind an end code", Joined({start, first, whole, StartCode(0xB7)}), 0, 0, 0, 0,
         0},
        // The slice's 4 + 6 + 4 x 30 bits: cut after 7 bytes, one macroblock is whole.
        {"cut in its second macroblock", CutAt(Joined({start, first, whole}), cbHeaders + 4 + 7),
         0, 0, 0, 2, 1},
        {"cut in its last macroblock", CutAt(Joined({start, first, whole}), cbHeaders + 4 + 15),
         0, 0, 0, 2, 3},
        {"cut in its second slice's first macroblock",
         CutAt(Joined({start, first, PictureHeader(1, 1), IntraSlice(1, 2), IntraSlice(2, 2)}),
               cbHeaders + IntraSlice(1, 2).size() + 4 + 2),
         0, 0, 0, 2, 2},
        {"cut in its second slice",
         CutAt(Joined({start, first, PictureHeader(1, 1), IntraSlice(1, 2), IntraSlice(2, 2)}),
               cbHeaders + IntraSlice(1, 2).size() + 4 + 5),
         0, 0, 0, 2, 3},
        {"cut before its slices", Joined({start, first, PictureHeader(1, 2)}), 0, 0, 0, 2, 0},
        {"a pack between pictures", Joined({start, first, pack, whole}), 1, 0xBA,
         static_cast<LONGLONG>(cbFirst), 0, 0},
        {"a system header before the slices",
         Joined({start, first, PictureHeader(1, 1), StartCode(0xBB), IntraSlice(1, 4)}), 1, 0xBB,
         static_cast<LONGLONG>(cbFirst + PictureHeader(1, 1).size()), 0, 0},
        {"an end code and a pack behind the last picture",
         Joined({start, first, StartCode(0xB9), pack}), 2, 0xB9, static_cast<LONGLONG>(cbFirst), 0,
         0},
    };
    for (const FindingsCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        CMemoryByteSource source(c.stream.data(), c.stream.size());
        CMpeg1VideoParser parser(&source);
        ASSERT_EQ(parser.Open(), S_OK);
        HRESULT hr = E_FAIL;
        const std::vector<ParsedSample> samples = ReadAll(&parser, 4096, &hr);
        EXPECT_EQ(hr, S_FALSE);
        // The streams start with a sequence header, so no skipped bytes enter this sum.
        Bytes delivered;
        for (const ParsedSample& s : samples) Append(&delivered, s.bytes);
        // Nothing found is dropped: every byte is delivered or counted as left out.
        EXPECT_EQ(static_cast<LONGLONG>(delivered.size()) + parser.CutBytes(),
                  static_cast<LONGLONG>(c.stream.size()));
        // System codes are counted but do not stop the parser. In the last case the end code and
        // the pack make a count of 2, while code and offset keep the values of the first one
        // found.
        EXPECT_EQ(parser.SystemCodes().llCount, c.llSystemCodes);
        EXPECT_EQ(parser.SystemCodes().bFirstCode, c.bFirstCode);
        EXPECT_EQ(parser.SystemCodes().llFirstOffset, c.llFirstOffset);
        const std::optional<CutPicture> cut = parser.LastPictureCut();
        EXPECT_EQ(cut.has_value(), c.uCutPicture != 0);
        // A failed EXPECT does not leave the test, so the value must be present before it is read.
        if (cut) {
            EXPECT_EQ(cut->uPicture, c.uCutPicture);
            EXPECT_EQ(cut->uMacroblocks, c.uMacroblocks);
            EXPECT_EQ(cut->uTotal, 4u);
        }
    }
}

}  // namespace
}  // namespace tarn::tarnmux::test
