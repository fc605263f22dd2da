/*
 * Drives one allocator at a time through its life on a single thread: set properties, commit, take
 * samples, release them, decommit. The order matters, since each step is refused when an earlier
 * one is missing or samples are still out. The samples are then checked for alignment, for a clean
 * state after reuse, and for their rules on times, lengths and flags.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/dshow/media_guids.h"
#include "platform/dshow/strmbase/media_type_object.h"
#include "tests/platform/dshow/allocator_fixture.h"

namespace {

using tarn::test::AllocatorHolder;

// Buffer and prefix are rounded up together to a multiple of the alignment, and the prefix is then
// taken off again. With 100 bytes, alignment 16 and prefix 8, 108 becomes 112 and 104 bytes are
// granted; without a prefix the full 112 are.
TEST(CMemAllocator, SetPropertiesRoundsBufferAndPrefixToTheAlignment) {
    struct Case {
        ALLOCATOR_PROPERTIES request;
        HRESULT expected;
        LONG grantedBuffer;
    };
    // The alignment must be a power of two, so 3 and 0 are refused. INT32_MAX with alignment 8
    // cannot be rounded up within a LONG and gives E_OUTOFMEMORY instead of wrapping to a negative
    // size.
    const Case cases[] = {
        {{2, 65612, 4, 0}, S_OK, 65612},     {{1, 100, 16, 0}, S_OK, 112},
        {{1, 100, 16, 8}, S_OK, 104},        {{3, 7, 1, 0}, S_OK, 7},
        {{1, 100, 3, 0}, VFW_E_BADALIGN, 0}, {{1, 100, 0, 0}, VFW_E_BADALIGN, 0},
        {{1, -1, 1, 0}, E_INVALIDARG, 0},    {{1, INT32_MAX, 8, 0}, E_OUTOFMEMORY, 0},
    };
    for (const Case& c : cases) {
        AllocatorHolder allocator;
        ALLOCATOR_PROPERTIES request = c.request;
        ALLOCATOR_PROPERTIES actual{};
        EXPECT_EQ(c.expected, allocator->SetProperties(&request, &actual));
        // The granted values are compared only on success; the 0 in the failing rows is a filler.
        if (c.expected == S_OK) {
            EXPECT_EQ(c.request.cBuffers, actual.cBuffers);
            EXPECT_EQ(c.grantedBuffer, actual.cbBuffer);
            EXPECT_EQ(c.request.cbPrefix, actual.cbPrefix);
        }
    }
}

TEST(CMemAllocator, SamplesAreAlignedBehindTheirPrefix) {
    AllocatorHolder allocator;
    ASSERT_EQ(S_OK, allocator.Configure(2, 100, 16, 8));
    ASSERT_EQ(S_OK, allocator->Commit());
    IMediaSample* samples[2] = {};
    for (IMediaSample*& pSample : samples) {
        ASSERT_EQ(S_OK, allocator->GetBuffer(&pSample, nullptr, nullptr, 0));
        BYTE* pData = nullptr;
        ASSERT_EQ(S_OK, pSample->GetPointer(&pData));
        // The start of the prefix is what gets aligned, not the data: GetPointer returns an
        // address 8 bytes past a multiple of 16.
        EXPECT_EQ(0u, (reinterpret_cast<uintptr_t>(pData) - 8) % 16);
        EXPECT_EQ(104, pSample->GetSize());
    }
    BYTE* pFirst = nullptr;
    BYTE* pSecond = nullptr;
    samples[0]->GetPointer(&pFirst);
    samples[1]->GetPointer(&pSecond);
    // Each buffer takes 8 bytes of prefix and 104 of data, so two starts closer than 112 bytes
    // would overlap. The order of the buffers in memory is left open.
    EXPECT_GE(pFirst > pSecond ? pFirst - pSecond : pSecond - pFirst, 112);
    for (IMediaSample* pSample : samples) pSample->Release();
}

TEST(CMemAllocator, CommitStateGovernsBuffersAndProperties) {
    AllocatorHolder allocator;
    IMediaSample* pSample = nullptr;
    // A new allocator has no buffer size yet, so Commit has nothing to allocate and fails.
    EXPECT_EQ(VFW_E_SIZENOTSET, allocator->Commit());
    ASSERT_EQ(S_OK, allocator.Configure(1, 64));
    EXPECT_EQ(VFW_E_NOT_COMMITTED, allocator->GetBuffer(&pSample, nullptr, nullptr, 0));
    ASSERT_EQ(S_OK, allocator->Commit());
    EXPECT_EQ(VFW_E_ALREADY_COMMITTED, allocator.Configure(1, 64));

    ASSERT_EQ(S_OK, allocator->GetBuffer(&pSample, nullptr, nullptr, 0));
    IMediaSample* pSecond = nullptr;
    // The only sample is already out. Without AM_GBF_NOWAIT this call would block for good, as the
    // one thread that could release the sample is the one waiting.
    EXPECT_EQ(VFW_E_TIMEOUT, allocator->GetBuffer(&pSecond, nullptr, nullptr, AM_GBF_NOWAIT));
    EXPECT_EQ(nullptr, pSecond);

    // A sample still out keeps the old buffers: they cannot be resized until it is back.
    ASSERT_EQ(S_OK, allocator->Decommit());
    EXPECT_EQ(VFW_E_BUFFERS_OUTSTANDING, allocator.Configure(1, 128));
    // This release brings the last sample back to the decommitted allocator, after which new
    // properties are accepted.
    pSample->Release();
    EXPECT_EQ(S_OK, allocator.Configure(1, 128));
    ASSERT_EQ(S_OK, allocator->Commit());
    ASSERT_EQ(S_OK, allocator->GetBuffer(&pSample, nullptr, nullptr, 0));
    // Alignment 1 and no prefix mean no rounding, so the size is exactly the 128 asked for and
    // shows that the new buffer is in use.
    EXPECT_EQ(128, pSample->GetSize());
    pSample->Release();
}

TEST(CMemAllocator, AReturnedSampleComesBackClean) {
    AllocatorHolder allocator;
    ASSERT_EQ(S_OK, allocator.Configure(1, 64));
    ASSERT_EQ(S_OK, allocator->Commit());
    IMediaSample* pSample = nullptr;
    ASSERT_EQ(S_OK, allocator->GetBuffer(&pSample, nullptr, nullptr, 0));
    REFERENCE_TIME start = 10;
    REFERENCE_TIME stop = 20;
    // Time, sync point and media type are set so that each has something to lose when the sample
    // goes back.
    pSample->SetTime(&start, &stop);
    pSample->SetSyncPoint(TRUE);
    CMediaType mt(&MEDIATYPE_Audio);
    EXPECT_EQ(S_OK, pSample->SetMediaType(&mt));
    // Kept only to compare addresses. With a single buffer the next GetBuffer must return this
    // same object, which proves that its state was reset rather than a fresh sample made.
    IMediaSample* pFirst = pSample;
    pSample->Release();

    ASSERT_EQ(S_OK, allocator->GetBuffer(&pSample, nullptr, nullptr, 0));
    EXPECT_EQ(pFirst, pSample);
    EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, pSample->GetTime(&start, &stop));
    EXPECT_EQ(S_FALSE, pSample->IsSyncPoint());
    AM_MEDIA_TYPE* pmt = nullptr;
    // S_FALSE with a null type means the format has not changed since the last sample.
    EXPECT_EQ(S_FALSE, pSample->GetMediaType(&pmt));
    EXPECT_EQ(nullptr, pmt);
    pSample->Release();
}

TEST(CMediaSample, TimesAndLengthsFollowTheirRules) {
    AllocatorHolder allocator;
    ASSERT_EQ(S_OK, allocator.Configure(1, 64));
    ASSERT_EQ(S_OK, allocator->Commit());
    IMediaSample* pSample = nullptr;
    ASSERT_EQ(S_OK, allocator->GetBuffer(&pSample, nullptr, nullptr, 0));

    REFERENCE_TIME start = 400000;
    REFERENCE_TIME stop = 0;
    // With no stop time, GetTime succeeds with a warning code and reports start plus one: 400000
    // gives 400001.
    ASSERT_EQ(S_OK, pSample->SetTime(&start, nullptr));
    EXPECT_EQ(VFW_S_NO_STOP_TIME, pSample->GetTime(&start, &stop));
    EXPECT_EQ(400001, stop);
    // A start at the top of the range has no later tick: the stop saturates there.
    start = std::numeric_limits<REFERENCE_TIME>::max();
    ASSERT_EQ(S_OK, pSample->SetTime(&start, nullptr));
    EXPECT_EQ(VFW_S_NO_STOP_TIME, pSample->GetTime(&start, &stop));
    EXPECT_EQ(std::numeric_limits<REFERENCE_TIME>::max(), stop);
    EXPECT_EQ(S_OK, pSample->SetTime(nullptr, nullptr));
    EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, pSample->GetTime(&start, &stop));

    // The length may run from 0 to the buffer size of 64. One past the end and a negative value
    // get the same error, and 64 itself is allowed.
    EXPECT_EQ(VFW_E_BUFFER_OVERFLOW, pSample->SetActualDataLength(65));
    EXPECT_EQ(VFW_E_BUFFER_OVERFLOW, pSample->SetActualDataLength(-1));
    EXPECT_EQ(S_OK, pSample->SetActualDataLength(64));

    LONGLONG mediaStart = 0;
    LONGLONG mediaStop = 0;
    EXPECT_EQ(VFW_E_MEDIA_TIME_NOT_SET, pSample->GetMediaTime(&mediaStart, &mediaStop));

    IMediaSample2* pSample2 = nullptr;
    ASSERT_EQ(S_OK,
              pSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&pSample2)));
    AM_SAMPLE2_PROPERTIES props{};
    start = 5;
    stop = 9;
    pSample->SetTime(&start, &stop);
    pSample->SetDiscontinuity(TRUE);
    ASSERT_EQ(S_OK, pSample2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)));
    // The flags are gathered from the separate setters. Giving both times sets the time and stop
    // bits, and no sync point was set, so its bit must be missing.
    EXPECT_EQ(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID | AM_SAMPLE_DATADISCONTINUITY,
              props.dwSampleFlags);
    EXPECT_EQ(5, props.tStart);
    EXPECT_EQ(9, props.tStop);
    // The length set earlier is still in force; setting times or flags does not touch it.
    EXPECT_EQ(64, props.lActual);
    pSample2->Release();
    pSample->Release();
}

}  // namespace
