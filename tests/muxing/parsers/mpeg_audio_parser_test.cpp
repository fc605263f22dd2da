/*
 * Checks the MPEG audio header decoder and the parser that uses it, on streams put together in
 * memory and on two bundled samples. A stream is assembled from frames, tags and junk; RunAudio
 * opens a parser over it and reads to the end, and ExpectFrames compares the samples, bytes and
 * times, with the frames that went in. The counters for junk, cut frames and tags are checked
 * beside them, so bytes left out of the samples must show up in the right counter. A successful
 * Open comes before any read, and the counters are taken after the last one.
 */
#include "muxing/parsers/mpeg_audio_parser.h"

#include <gtest/gtest.h>

#include <cstring>

#include "muxing/parsers/encoder_header_frame.h"
#include "tests/muxing/parsers/stream_fixtures.h"

namespace tarn::tarnmux::test {
namespace {

// MPEG-1 layer II, 48 kHz, 192 kb/s: 576-byte frames of 1152 samples, 24 ms each.
constexpr size_t kFrame = 576;
// REFERENCE_TIME counts units of 100 ns: 1152 samples * 10,000,000 / 48,000 Hz = 240,000.
constexpr REFERENCE_TIME kFrameTime = 240000;

// The defaults are values a good run cannot leave behind: E_FAIL and -1 make a result that was
// never filled in fail its check, where a 0 could pass for "nothing skipped". After a failed Open,
// hrEnd stays E_FAIL and samples stays empty.
struct AudioRun {
    HRESULT hrOpen = E_FAIL;
    HRESULT hrEnd = E_FAIL;
    std::vector<ParsedSample> samples;
    LONGLONG llSkipped = -1;
    LONGLONG llCut = -1;
    LONGLONG llTags = -1;
    MpegAudioFormat format;
    REFERENCE_TIME rtDuration = -1;
};

// cbBuffer limits one ReadSample and cbBlock is the parser's block size. The default buffer of
// 4096 bytes is larger than the frames used with it here, so each sample arrives in one piece and
// can be compared with a frame directly.
AudioRun RunAudio(const Bytes& stream, size_t cbBuffer = 4096,
                  size_t cbBlock = CByteWindow::kDefaultCapacity) {
    CMemoryByteSource source(stream.data(), stream.size());
    CMpegAudioParser parser(&source, cbBlock);
    AudioRun run;
    run.hrOpen = parser.Open();
    if (SUCCEEDED(run.hrOpen)) {
        run.samples = ReadAll(&parser, cbBuffer, &run.hrEnd);
        run.format = parser.Format();
    }
    // Taken after the stream is drained, because trailing junk, a cut last frame or a tag at the
    // end is met only on the way there.
    run.llSkipped = parser.SkippedBytes();
    run.llCut = parser.CutBytes();
    run.llTags = parser.TagBytes();
    run.rtDuration = parser.Duration();
    return run;
}

// cb has to equal the length that the fields in f encode, or the next header is not where the
// current one points: 144 * 192,000 / 48,000 = 576 for the defaults. Free format encodes no
// length, so there the caller picks one.
std::vector<Bytes> Frames(int n, const AudioFields& f = {}, size_t cb = kFrame) {
    std::vector<Bytes> frames;
    for (int i = 0; i < n; ++i) frames.push_back(AudioFrame(f, cb, static_cast<BYTE>(i)));
    return frames;
}

Bytes Join(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& p : parts) Append(&all, p);
    return all;
}

// The size field holds four groups of 7 bits, high group first, and counts the body without the
// 10-byte header or footer. A body of 300 is written as 0, 0, 2, 44 (2 * 128 + 44), and one of
// 20000 as 0, 1, 28, 32. With a footer the latter tag takes 20020 bytes in the stream.
Bytes Id3v2Tag(size_t cbBody, bool bFooter) {
    Bytes tag = {'I',
                 'D',
                 '3',
                 4,
                 0,
                 static_cast<BYTE>(bFooter ? 0x10 : 0),
                 static_cast<BYTE>((cbBody >> 21) & 0x7F),
                 static_cast<BYTE>((cbBody >> 14) & 0x7F),
                 static_cast<BYTE>((cbBody >> 7) & 0x7F),
                 static_cast<BYTE>(cbBody & 0x7F)};
    // Tag bodies may hold anything, frame sync included.
    for (size_t i = 0; i < cbBody; ++i) tag.push_back(i % 3 == 0 ? 0xFF : 0xFB);
    // The footer repeats the header's ten bytes with the identifier reversed. Its presence shows
    // only in flag 0x10, so a reader that goes by the size field alone stops ten bytes short.
    if (bFooter) {
        Bytes footer(tag.begin(), tag.begin() + 10);
        footer[0] = '3';
        footer[1] = 'D';
        footer[2] = 'I';
        Append(&tag, footer);
    }
    return tag;
}

// An ID3v1 tag has a fixed length of 128 bytes and no size field. It is filled with 0xFF, the byte
// a frame sync begins with.
Bytes Id3v1Tag() {
    Bytes tag = {'T', 'A', 'G'};
    tag.resize(128, 0xFF);
    return tag;
}

// Works only for streams with 24 ms frames, as the expected times are multiples of kFrameTime. The
// count is asserted before the loop so that indexing run.samples stays in range; that assertion
// leaves this helper but not the calling test. S_FALSE is the normal end of the stream.
void ExpectFrames(const AudioRun& run, const std::vector<Bytes>& frames, const char* what) {
    EXPECT_EQ(run.hrOpen, S_OK) << what;
    EXPECT_EQ(run.hrEnd, S_FALSE) << what;
    ASSERT_EQ(run.samples.size(), frames.size()) << what;
    for (size_t i = 0; i < frames.size(); ++i) {
        const ElementarySample& s = run.samples[i].first;
        EXPECT_EQ(run.samples[i].bytes, frames[i]) << what << " frame " << i;
        EXPECT_TRUE(s.bTimeValid && s.bSyncPoint) << what << " frame " << i;
        EXPECT_EQ(s.rtStart, static_cast<REFERENCE_TIME>(i) * kFrameTime) << what << " " << i;
        EXPECT_EQ(s.rtStop, static_cast<REFERENCE_TIME>(i + 1) * kFrameTime) << what << " " << i;
    }
}

TEST(MpegAudioHeader, DecodesLengthsAndSampleCountsOfEveryVersionAndLayer) {
    struct Case {
        AudioFields f;
        MpegAudioVersion version;
        unsigned layer;
        ULONG rate;
        ULONG bitRate;
        size_t cbFrame;
        unsigned samples;
    };
    const Case cases[] = {
        {{3, 3, 1, 0, true, 0}, MpegAudioVersion::Mpeg1, 1, 44100, 32000, 36, 384},
        {{3, 2, 10, 1, false, 0}, MpegAudioVersion::Mpeg1, 2, 48000, 192000, 576, 1152},
        {{3, 1, 9, 0, true, 1}, MpegAudioVersion::Mpeg1, 3, 44100, 128000, 418, 1152},
        {{2, 1, 8, 0, false, 3}, MpegAudioVersion::Mpeg2, 3, 22050, 64000, 208, 576},
        {{2, 3, 1, 2, false, 3}, MpegAudioVersion::Mpeg2, 1, 16000, 32000, 96, 384},
        {{2, 2, 14, 1, false, 0}, MpegAudioVersion::Mpeg2, 2, 24000, 160000, 960, 1152},
        {{0, 1, 1, 2, false, 3}, MpegAudioVersion::Mpeg25, 3, 8000, 8000, 72, 576},
        {{0, 2, 14, 2, true, 0}, MpegAudioVersion::Mpeg25, 2, 8000, 160000, 2881, 1152},
    };
    for (const Case& c : cases) {
        const Bytes b = AudioHeaderBytes(c.f);
        MpegAudioHeader h;
        ASSERT_TRUE(ParseAudioHeader(b.data(), &h)) << c.cbFrame;
        EXPECT_EQ(h.version, c.version) << c.cbFrame;
        EXPECT_EQ(h.uLayer, c.layer) << c.cbFrame;
        EXPECT_EQ(h.uSampleRate, c.rate) << c.cbFrame;
        EXPECT_EQ(h.uBitRate, c.bitRate) << c.cbFrame;
        EXPECT_EQ(h.cbFrame, c.cbFrame);
        EXPECT_EQ(h.uSamplesPerFrame, c.samples) << c.cbFrame;
        EXPECT_EQ(h.Channels(), c.f.uMode == 3 ? 1u : 2u) << c.cbFrame;
    }
    // A4 is bit rate index 10 with sample rate index 1, a valid third byte, so the rows that keep
    // it must be refused for their second byte alone.
    const Bytes invalid[] = {
        {0xFF, 0xEB, 0xA4, 0x00},  // reserved version
        {0xFF, 0xF9, 0xA4, 0x00},  // reserved layer
        {0xFF, 0xFD, 0xF4, 0x00},  // bit rate index 15
        {0xFF, 0xFD, 0xAC, 0x00},  // reserved sample rate
        {0xFF, 0x1D, 0xA4, 0x00},  // no frame sync
    };
    for (const Bytes& b : invalid) {
        MpegAudioHeader h;
        EXPECT_FALSE(ParseAudioHeader(b.data(), &h)) << int(b[1]) << " " << int(b[2]);
    }
}

TEST(MpegAudioParser, ReadsTheBundledLayerIIStream) {
    const Bytes file = ReadFileBytes(SamplePath("sine-48k-stereo-192k.mp2"));
    // Asserted first because the slices below rely on 167 whole frames of equal length.
    ASSERT_EQ(file.size(), 167 * kFrame);
    const AudioRun run = RunAudio(file);
    std::vector<Bytes> frames;
    for (size_t i = 0; i < 167; ++i) {
        frames.emplace_back(file.begin() + i * kFrame, file.begin() + (i + 1) * kFrame);
    }
    ExpectFrames(run, frames, "mp2");
    const MpegAudioHeader& h = run.format.header;
    EXPECT_EQ(h.uLayer, 2u);
    EXPECT_EQ(h.version, MpegAudioVersion::Mpeg1);
    EXPECT_EQ(h.uSampleRate, 48000u);
    EXPECT_EQ(h.uBitRate, 192000u);
    EXPECT_EQ(h.Channels(), 2u);
    EXPECT_EQ(h.uSamplesPerFrame, 1152u);
    // rgbHeader keeps the four header bytes as they stand in the stream, beside the decoded
    // fields.
    EXPECT_EQ(Bytes(run.format.rgbHeader, run.format.rgbHeader + 4),
              Bytes(file.begin(), file.begin() + 4));
    EXPECT_EQ(run.rtDuration, 167 * kFrameTime);
}

TEST(MpegAudioParser, ReadsTheBundledLayerIIIStream) {
    const Bytes file = ReadFileBytes(SamplePath("sine-44k1-stereo-128k.mp3"));
    ASSERT_FALSE(file.empty());
    // Frames here are 417 or 418 bytes long, so blocks of 1000 bytes do not end on frame
    // boundaries and frames are cut across reads.
    const AudioRun run = RunAudio(file, 4096, 1000);
    EXPECT_EQ(run.hrEnd, S_FALSE);
    // ffprobe -count_frames reads 155 frames.
    ASSERT_EQ(run.samples.size(), 155u);
    Bytes joined;
    for (size_t i = 0; i < run.samples.size(); ++i) {
        Append(&joined, run.samples[i].bytes);
        // The time comes from the frame's index, not from adding up rounded durations. One frame
        // lasts 261224.49 units; frame 3 starts at 783673, while three rounded steps would give
        // 783672, and the error would grow along the stream.
        EXPECT_EQ(run.samples[i].first.rtStart,
                  static_cast<REFERENCE_TIME>(i) * 1152 * 10000000 / 44100);
    }
    EXPECT_EQ(joined, file);
    EXPECT_EQ(run.format.header.uLayer, 3u);
    EXPECT_EQ(run.format.header.uSampleRate, 44100u);
    EXPECT_EQ(run.format.header.uBitRate, 128000u);
    EXPECT_EQ(run.format.header.Channels(), 2u);
    EXPECT_EQ(run.llSkipped + run.llCut + run.llTags, 0);
}

TEST(MpegAudioParser, SkipsId3TagsWithoutCountingThemAsJunk) {
    const std::vector<Bytes> frames = Frames(5);
    struct Case {
        const char* name;
        Bytes front;
        Bytes back;
        size_t cbBlock;
    };
    // The 20020-byte tag does not fit in a block of 8192, so it has to be skipped across several
    // reads. Two tags in a row show that the parser looks for another one after the first.
    const Case cases[] = {
        {"ID3v2", Id3v2Tag(300, false), {}, CByteWindow::kDefaultCapacity},
        {"ID3v1", {}, Id3v1Tag(), CByteWindow::kDefaultCapacity},
        {"both", Id3v2Tag(300, false), Id3v1Tag(), CByteWindow::kDefaultCapacity},
        {"ID3v2 with footer, larger than a block", Id3v2Tag(20000, true), Id3v1Tag(), 8192},
        {"two ID3v2 tags", Join({Id3v2Tag(10, false), Id3v2Tag(20, false)}), {}, 8192},
    };
    for (const Case& c : cases) {
        Bytes stream = c.front;
        Append(&stream, Join(frames));
        Append(&stream, c.back);
        const AudioRun run = RunAudio(stream, 4096, c.cbBlock);
        ExpectFrames(run, frames, c.name);
        EXPECT_EQ(run.llSkipped, 0) << c.name;
        EXPECT_EQ(run.llCut, 0) << c.name;
        EXPECT_EQ(run.llTags, static_cast<LONGLONG>(c.front.size() + c.back.size())) << c.name;
    }
}

TEST(MpegAudioParser, SkipsAndCountsJunkBetweenFrames) {
    const std::vector<Bytes> frames = Frames(6);
    // A lone header of this very stream among the junk: its frame is not followed by another.
    Bytes junk = {0x11, 0x22, 0xFF, 0xFD, 0xA4, 0x00, 0x33};
    // The header at offset 2 of the junk claims 576 bytes, so its successor would have to be at
    // 578. The next real frames start at 37 and 613, which puts 578 inside a frame's body, and the
    // false header is dropped.
    junk.resize(37, 0x44);
    const Bytes leading = {0x00, 0xFF, 0x01};
    Bytes stream = leading;
    for (size_t i = 0; i < frames.size(); ++i) {
        Append(&stream, frames[i]);
        if (i == 2) Append(&stream, junk);
    }
    Append(&stream, Bytes(5, 0x66));  // trailing junk
    const AudioRun run = RunAudio(stream);
    // Junk takes no time: the frame after it still starts at 3 * 240,000.
    ExpectFrames(run, frames, "junk");
    // 3 leading, 37 middle and 5 trailing bytes make 45. The trailing ones hold no header, so they
    // count as skipped and not as a cut frame.
    EXPECT_EQ(run.llSkipped, static_cast<LONGLONG>(leading.size() + junk.size() + 5));
    EXPECT_EQ(run.llCut, 0);
}

TEST(MpegAudioParser, CutsATruncatedLastFrame) {
    std::vector<Bytes> frames = Frames(5);
    // Copied before pop_back destroys the frame it is taken from.
    const Bytes partial(frames.back().begin(), frames.back().begin() + 200);
    frames.pop_back();
    for (bool bTag : {false, true}) {
        Bytes stream = Join(frames);
        Append(&stream, partial);
        // The last header claims 576 bytes but only 200 + 128 are left. The tag lies within the
        // claimed length and must still be split off: 200 bytes cut, 128 bytes of tag.
        if (bTag) Append(&stream, Id3v1Tag());
        const AudioRun run = RunAudio(stream);
        ExpectFrames(run, frames, bTag ? "cut, tag" : "cut");
        EXPECT_EQ(run.llCut, 200);
        EXPECT_EQ(run.llSkipped, 0);
        EXPECT_EQ(run.llTags, bTag ? 128 : 0);
        EXPECT_EQ(run.rtDuration, 4 * kFrameTime);
    }
}

TEST(MpegAudioParser, FrameLargerThanTheBufferComesInPiecesTimedOnlyFirst) {
    const std::vector<Bytes> frames = Frames(2);
    const Bytes stream = Join(frames);
    CMemoryByteSource source(stream.data(), stream.size());
    CMpegAudioParser parser(&source);
    ASSERT_EQ(parser.Open(), S_OK);
    Bytes buffer(100);
    Bytes joined;
    int nPieces = 0;
    for (;;) {
        ElementarySample s;
        ASSERT_EQ(parser.ReadSample(buffer.data(), buffer.size(), &s), S_OK);
        // Only the first piece carries a time and the sync point flag. llOffset places a piece
        // within its frame, and bSampleEnd marks the last one: five pieces of 100 bytes and one of
        // 76.
        EXPECT_EQ(s.bTimeValid, nPieces == 0);
        EXPECT_EQ(s.bSyncPoint, nPieces == 0);
        EXPECT_EQ(s.llOffset, static_cast<LONGLONG>(joined.size()));
        joined.insert(joined.end(), buffer.begin(), buffer.begin() + s.cbData);
        ++nPieces;
        if (s.bSampleEnd) break;
    }
    EXPECT_EQ(nPieces, 6);
    EXPECT_EQ(joined, frames[0]);
    // The next read starts the following frame, timed again, even though the previous piece left
    // room in the buffer.
    ElementarySample second;
    ASSERT_EQ(parser.ReadSample(buffer.data(), buffer.size(), &second), S_OK);
    EXPECT_TRUE(second.bTimeValid);
    EXPECT_EQ(second.rtStart, kFrameTime);
}

// 72 * 8,000 / 8,000 gives 72-byte frames, and 576 samples at 8000 Hz last 72 ms, or 720,000
// units. ExpectFrames cannot be used, as it assumes 24 ms.
TEST(MpegAudioParser, ReadsMpeg25At8kHz) {
    const AudioFields f{0, 1, 1, 2, false, 3};  // layer III, 8 kb/s, 8000 Hz, mono
    const std::vector<Bytes> frames = Frames(10, f, 72);
    const AudioRun run = RunAudio(Join(frames));
    ASSERT_EQ(run.hrOpen, S_OK);
    EXPECT_EQ(run.hrEnd, S_FALSE);
    ASSERT_EQ(run.samples.size(), 10u);
    EXPECT_EQ(run.format.header.version, MpegAudioVersion::Mpeg25);
    EXPECT_EQ(run.format.header.uSampleRate, 8000u);
    EXPECT_EQ(run.format.header.uSamplesPerFrame, 576u);
    EXPECT_EQ(run.format.header.Channels(), 1u);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(run.samples[i].bytes, frames[i]);
        EXPECT_EQ(run.samples[i].first.rtStart, static_cast<REFERENCE_TIME>(i) * 720000);
    }
    EXPECT_EQ(run.rtDuration, 7200000);
}

TEST(MpegAudioParser, RefusesWhatIsNoStandardMpegAudio) {
    AudioFields free;
    // Bit rate index 0 means free format: the header does not tell the frame length. Such a stream
    // is recognised and refused as unsupported, which differs from input that is no MPEG audio at
    // all.
    free.uBitRateIndex = 0;
    struct Case {
        const char* name;
        Bytes stream;
        HRESULT hr;
        const char* words;
    };
    const Case cases[] = {
        {"empty", {}, VFW_E_FILE_TOO_SHORT, "empty"},
        {"free format", Join(Frames(8, free, 500)), VFW_E_UNSUPPORTED_STREAM, "free-format"},
        {"free format after ID3v2", Join({Id3v2Tag(50, false), Join(Frames(8, free, 500))}),
         VFW_E_UNSUPPORTED_STREAM, "free-format"},
        {"random bytes", RandomBytes(100000, 11), VFW_E_INVALID_FILE_FORMAT,
         "not an MPEG audio stream"},
        {"only a tag", Id3v2Tag(100, false), VFW_E_INVALID_FILE_FORMAT, "not an MPEG audio stream"},
    };
    for (const Case& c : cases) {
        CMemoryByteSource source(c.stream.data(), c.stream.size());
        CMpegAudioParser parser(&source);
        EXPECT_EQ(parser.Open(), c.hr) << c.name;
        // Matches a part of the message, so the wording around these words may change but the
        // words themselves may not.
        EXPECT_NE(std::strstr(parser.Error().Text(), c.words), nullptr)
            << c.name << ": " << parser.Error().Text();
    }
}

}  // namespace
}  // namespace tarn::tarnmux::test

namespace tarn::tarnmux::test {
namespace {

// iTag is the offset from the frame's first byte at which pszWritten is placed in the first frame;
// pszFound is what EncoderHeaderTag must report for it.
struct HeaderFrameCase {
    const char* pszName;
    AudioFields fields;
    bool bCrc;
    size_t iTag;
    const char* pszWritten;
    const char* pszFound;  // nullptr: the frame is audio
};

// A frame holding an encoder tag, then three audio frames: only the three are the stream.
TEST(MpegAudioParser, SkipsAnEncodersHeaderFrameInFrontOfLayerThree) {
    AudioFields stereo;
    stereo.uLayerBits = 1;
    stereo.uBitRateIndex = 9;  // 128 kb/s
    stereo.uSampleRateIndex = 0;
    AudioFields mono = stereo;
    mono.uMode = 3;
    AudioFields lowRate = stereo;
    lowRate.uVersionBits = 2;
    lowRate.uBitRateIndex = 8;  // 64 kb/s at 22.05 kHz
    AudioFields layer2;
    // Xing and Info follow the side information: 4 header bytes plus 32 for MPEG-1 stereo give 36,
    // plus 17 for mono or for MPEG-2 stereo give 21. A CRC adds 2, hence 38, yet 36 is accepted
    // there too. VBRI sits at 36 whatever the channel mode.
    const std::vector<HeaderFrameCase> cases = {
        {"Xing after stereo side information", stereo, false, 36, "Xing", "Xing"},
        {"Info after mono side information", mono, false, 21, "Info", "Info"},
        {"Info behind the CRC", stereo, true, 38, "Info", "Info"},
        {"Info where it would be without the CRC", stereo, true, 36, "Info", "Info"},
        {"MPEG-2 stereo", lowRate, false, 21, "Info", "Info"},
        {"VBRI", mono, false, 36, "VBRI", "VBRI"},
        {"a tag at another place is audio", stereo, false, 40, "Xing", nullptr},
        {"Layer II has no header frame", layer2, false, 36, "Info", nullptr},
    };
    for (const HeaderFrameCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::vector<Bytes> frames;
        for (int i = 0; i < 4; ++i) {
            MpegAudioHeader header;
            Bytes frame = AudioHeaderBytes(c.fields);
            // A cleared lowest bit in the second byte announces a CRC. It is cleared again below
            // because AudioFrame builds the header anew from the fields, which do not carry this
            // setting.
            if (c.bCrc) frame[1] &= 0xFE;
            ASSERT_TRUE(ParseAudioHeader(frame.data(), &header));
            frame = AudioFrame(c.fields, header.cbFrame, static_cast<BYTE>(i));
            if (c.bCrc) frame[1] &= 0xFE;
            if (i == 0) std::memcpy(frame.data() + c.iTag, c.pszWritten, 4);
            frames.push_back(frame);
        }
        const AudioRun run = RunAudio(Join(frames));
        ASSERT_EQ(run.hrOpen, S_OK);
        EXPECT_EQ(run.hrEnd, S_FALSE);
        const size_t nAudio = c.pszFound != nullptr ? 3 : 4;
        ASSERT_EQ(run.samples.size(), nAudio);
        EXPECT_EQ(run.samples[0].first.rtStart, 0);
        // With three audio frames the first sample is frames[1]; with four it is frames[0]. The
        // header frame takes no time and is not counted as skipped.
        EXPECT_TRUE(run.samples[0].bytes == frames[4 - nAudio]);
        EXPECT_EQ(run.llSkipped, 0);
        MpegAudioHeader header;
        ASSERT_TRUE(ParseAudioHeader(frames[0].data(), &header));
        const char* pszTag = EncoderHeaderTag(frames[0].data(), header);
        EXPECT_STREQ(pszTag != nullptr ? pszTag : "", c.pszFound != nullptr ? c.pszFound : "");
    }
}

}  // namespace
}  // namespace tarn::tarnmux::test
