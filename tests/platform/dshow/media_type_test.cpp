/*
 * Checks that a media type owns its format block: copying, assigning and the task-memory helpers
 * must each produce a separate block with equal bytes. The tests build MP3 audio types that differ
 * in their sample rate, change or free one of them, and then read the rate back from another. The
 * last test checks how a type is matched against a partly filled one, where unset parts act as
 * wildcards.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/task_memory.h"
#include "platform/dshow/audio_formats.h"
#include "platform/dshow/media_guids.h"
#include "platform/dshow/strmbase/media_type_object.h"

namespace {

// The rate is the part that varies between calls, so two results with different rates have equal
// GUIDs and differ just in their format blocks.
CMediaType AudioType(DWORD samplesPerSec) {
    CMediaType mt(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_MP3);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    wfx.nSamplesPerSec = samplesPerSec;
    EXPECT_TRUE(mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof(wfx)));
    return mt;
}

// Needs a block of at least sizeof(WAVEFORMATEX) bytes, since neither the pointer nor cbFormat is
// checked here.
DWORD SampleRateOf(const AM_MEDIA_TYPE& mt) {
    WAVEFORMATEX wfx{};
    std::memcpy(&wfx, mt.pbFormat, sizeof(wfx));
    return wfx.nSamplesPerSec;
}

TEST(CMediaType, NewTypeIsEmptyFixedSizeOfOne) {
    const CMediaType mt;
    EXPECT_FALSE(mt.IsValid());
    EXPECT_TRUE(mt.IsFixedSize());
    EXPECT_EQ(1u, mt.GetSampleSize());
    EXPECT_EQ(nullptr, mt.Format());
    EXPECT_EQ(0u, mt.FormatLength());
}

TEST(CMediaType, CopiesOwnTheirFormatBlocks) {
    CMediaType original = AudioType(44100);
    const CMediaType copy(original);
    CMediaType assigned;
    assigned = original;

    ASSERT_NE(original.Format(), copy.Format());
    ASSERT_NE(original.Format(), assigned.Format());
    EXPECT_TRUE(copy == original);
    EXPECT_TRUE(assigned == original);

    // Changing the original's block leaves the copies alone.
    WAVEFORMATEX* pwfx = reinterpret_cast<WAVEFORMATEX*>(original.Format());
    pwfx->nSamplesPerSec = 8000;
    EXPECT_EQ(44100u, SampleRateOf(copy));
    EXPECT_EQ(44100u, SampleRateOf(assigned));
    EXPECT_TRUE(copy != original);

    // Assigning over a type with a block frees the old one (ASan reports a leak otherwise),
    // and self-assignment keeps the block.
    assigned = original;
    EXPECT_EQ(8000u, SampleRateOf(assigned));
    CMediaType& self = assigned;
    assigned = self;
    EXPECT_EQ(8000u, SampleRateOf(assigned));
}

TEST(CMediaType, TaskMemoryHelpersCopyAndFreeDeeply) {
    const CMediaType source = AudioType(48000);
    AM_MEDIA_TYPE* pCreated = CreateMediaType(&source);
    ASSERT_NE(nullptr, pCreated);
    EXPECT_NE(source.pbFormat, pCreated->pbFormat);
    EXPECT_EQ(48000u, SampleRateOf(*pCreated));

    AM_MEDIA_TYPE copied{};
    ASSERT_EQ(S_OK, CopyMediaType(&copied, pCreated));
    // The source goes before the copy is read, so a copy that shared its block would now point at
    // freed memory.
    DeleteMediaType(pCreated);
    EXPECT_EQ(48000u, SampleRateOf(copied));
    FreeMediaType(copied);
    EXPECT_EQ(nullptr, copied.pbFormat);
    EXPECT_EQ(0u, copied.cbFormat);
    // A second free must be harmless because the first one cleared the pointer and the length.
    // DeleteMediaType accepts null in the same way.
    FreeMediaType(copied);
    DeleteMediaType(nullptr);
}

TEST(CMediaType, FormatBufferGrowsKeepingItsBytes) {
    CMediaType mt = AudioType(32000);
    // MPEGLAYER3WAVEFORMAT begins with a WAVEFORMATEX, so the rate stays at the same offset in the
    // larger block and can still be read.
    ASSERT_NE(nullptr, mt.ReallocFormatBuffer(sizeof(MPEGLAYER3WAVEFORMAT)));
    EXPECT_EQ(sizeof(MPEGLAYER3WAVEFORMAT), mt.FormatLength());
    EXPECT_EQ(32000u, SampleRateOf(mt));
    mt.ResetFormatBuffer();
    EXPECT_EQ(nullptr, mt.Format());
    EXPECT_TRUE(mt.SetFormat(nullptr, 0));
}

TEST(CMediaType, MatchesPartialComparesOnlyWhatIsSpecified) {
    const CMediaType full = AudioType(44100);
    CMediaType anyAudio(&MEDIATYPE_Audio);
    anyAudio.SetFormatType(&GUID_NULL);
    CMediaType video(&MEDIATYPE_Video);
    // Same GUIDs as full, but 22050 instead of 44100 in the block, so the mismatch has to come
    // from comparing the format bytes.
    CMediaType otherRate = AudioType(22050);
    const CMediaType nothing;

    struct Case {
        const CMediaType* pPartial;
        bool matches;
    };
    const Case cases[] = {
        {&nothing, true}, {&anyAudio, true}, {&video, false}, {&full, true}, {&otherRate, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.matches, full.MatchesPartial(c.pPartial));
    EXPECT_TRUE(anyAudio.IsPartiallySpecified());
    EXPECT_FALSE(full.IsPartiallySpecified());
}

}  // namespace
