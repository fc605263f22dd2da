// The output byte sink alone, on one thread, over tiny samples: where the bytes split between
// samples, how each sample is stamped, what a new run and a failure do to what is held.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "MPEGMux/mpeg1/mpeg1_output_sink.h"
#include "platform/win32/result_codes.h"
#include "storage/disk_allocator.h"
#include "tests/platform/dshow/allocator_fixture.h"
#include "tests/support/scoped_temp_dir.h"

namespace mpeg1_test {
namespace {

using Bytes = std::vector<BYTE>;

// A pack header: the pack start code, the SCR and the mux rate.
const Bytes kPackHeader = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x83};

// A copy taken at delivery. The -1 defaults cannot pass for a stamped position, since positions
// count from 0.
struct DELIVERED {
    Bytes bytes;
    REFERENCE_TIME rtStart = -1;
    REFERENCE_TIME rtStop = -1;
    bool bClean = false;  // no sync point, discontinuity or preroll flag, no media time
};

// Samples of one size from an allocator, and a record of every delivered one.
class CRecordingChannel final : public IOutputSampleChannel {
public:
    // A constructor cannot use ASSERT, so the allocator's outcome is kept and each test asserts
    // Ready() before it makes a sink.
    explicit CRecordingChannel(LONG cbSample) { m_bReady = Configure(cbSample); }

    HRESULT GetBuffer(IMediaSample** ppSample) override {
        // Zero refuses, a positive count is used up by one per call, and the initial -1 skips both
        // branches and so means no limit.
        if (m_nBuffersLeft == 0) return VFW_E_NOT_COMMITTED;
        if (m_nBuffersLeft > 0) --m_nBuffersLeft;
        // Without AM_GBF_NOWAIT, an exhausted allocator would block the test's only thread, which
        // is also the one that would have to release a sample.
        return m_Allocator->GetBuffer(ppSample, nullptr, nullptr, AM_GBF_NOWAIT);
    }
    HRESULT Deliver(IMediaSample* pSample) override {
        DELIVERED sample;
        BYTE* pb = nullptr;
        if (FAILED(pSample->GetPointer(&pb))) return E_POINTER;
        // The bytes are copied because the sample's buffer goes back to the allocator and is
        // filled again once the sink releases it.
        sample.bytes.assign(pb, pb + pSample->GetActualDataLength());
        pSample->GetTime(&sample.rtStart, &sample.rtStop);
        REFERENCE_TIME rtMedia = 0;
        sample.bClean = pSample->IsSyncPoint() == S_FALSE &&
                        pSample->IsDiscontinuity() == S_FALSE &&
                        pSample->IsPreroll() == S_FALSE &&
                        pSample->GetMediaTime(&rtMedia, &rtMedia) == VFW_E_MEDIA_TIME_NOT_SET;
        m_Delivered.push_back(sample);
        return S_OK;
    }

    bool Ready() const { return m_bReady; }
    // GetBuffer fails once cBuffers more samples were handed out.
    void LimitBuffers(int cBuffers) { m_nBuffersLeft = cBuffers; }
    const std::vector<DELIVERED>& Delivered() const { return m_Delivered; }
    // Concatenates in delivery order and so hides where the samples split; ExpectSplitAndStamped
    // checks the sizes separately.
    Bytes Joined() const {
        Bytes all;
        for (const DELIVERED& sample : m_Delivered) {
            all.insert(all.end(), sample.bytes.begin(), sample.bytes.end());
        }
        return all;
    }

private:
    bool Configure(LONG cbSample) {
        // The allocator hands out samples only after Commit, and its properties have to be set
        // before that.
        return m_Allocator.Configure(2, cbSample) == S_OK && m_Allocator->Commit() == S_OK;
    }

    tarn::test::AllocatorHolder m_Allocator;
    bool m_bReady = false;
    int m_nBuffersLeft = -1;
    std::vector<DELIVERED> m_Delivered;
};

// Each byte is (i * 7 + nSeed * 31) modulo 256, so Pattern(10, 2) begins 62, 69, 76. As 7 is odd,
// values repeat only after 256 bytes, and a shifted, lost or doubled byte shows up in a
// comparison.
Bytes Pattern(size_t cb, int nSeed) {
    Bytes bytes(cb);
    for (size_t i = 0; i < cb; ++i) bytes[i] = static_cast<BYTE>(i * 7 + nSeed * 31);
    return bytes;
}

// A block of the payload in memory, or in an extent of the temporary file behind a first
// extent, so that the reads start at an offset.
class CPayloadBlock {
public:
    CPayloadBlock(Bytes payload, bool bOnDisk) : m_Payload(std::move(payload)) {
        if (!bOnDisk) {
            // The item points into m_Payload, so the vector must not be resized while the block is
            // in use.
            m_Item.pMemory = m_Payload.data();
            m_bReady = true;
            return;
        }
        const DWORD cb = static_cast<DWORD>(m_Payload.size());
        // The 100-byte extent is allocated first so that the payload's extent does not begin the
        // file; a read that ignored llOffset would then return the wrong bytes.
        m_bReady = m_Disk.AllocExtent(&m_Before, 100) == S_OK &&
                   m_Disk.AllocExtent(&m_Item, cb) == S_OK &&
                   m_Disk.WriteAt(m_Item.llOffset, m_Payload.data(), cb) == S_OK;
        m_Before.pDisk = &m_Disk;
        m_Item.pDisk = &m_Disk;
    }
    // Only disk blocks have extents to give back. This body runs before m_Disk is destroyed, so
    // the allocator is still there to take them.
    ~CPayloadBlock() {
        if (m_Item.pDisk == nullptr) return;
        FreeStorage(&m_Item);
        FreeStorage(&m_Before);
    }
    // A copy's items would still point at the first object's payload and allocator, and its
    // destructor would free the same extents again.
    CPayloadBlock(const CPayloadBlock&) = delete;
    CPayloadBlock& operator=(const CPayloadBlock&) = delete;

    bool Ready() const { return m_bReady; }
    const STORAGEITEM* Item() const { return &m_Item; }
    const Bytes& Payload() const { return m_Payload; }

private:
    Bytes m_Payload;
    CDiskAllocator m_Disk;
    STORAGEITEM m_Before;
    STORAGEITEM m_Item;
    bool m_bReady = false;
};

// Every sample but the last is full; each starts where the one before it stopped.
void ExpectSplitAndStamped(const std::vector<DELIVERED>& delivered, LONG cbSample, size_t cbAll) {
    // Stamps are byte positions, not durations. With 58 bytes in samples of 7, eight full samples
    // cover 0 to 56 and the last holds 2 bytes, stamped 56 to 58.
    REFERENCE_TIME rtNext = 0;
    for (size_t n = 0; n < delivered.size(); ++n) {
        SCOPED_TRACE(n);
        const size_t cbLeft = cbAll - static_cast<size_t>(rtNext);
        EXPECT_EQ(std::min<size_t>(cbLeft, cbSample), delivered[n].bytes.size());
        EXPECT_EQ(rtNext, delivered[n].rtStart);
        rtNext += static_cast<REFERENCE_TIME>(delivered[n].bytes.size());
        EXPECT_EQ(rtNext, delivered[n].rtStop);
        EXPECT_TRUE(delivered[n].bClean);
    }
    // The loop alone would accept a missing tail, or no samples at all; this total catches both.
    EXPECT_EQ(static_cast<REFERENCE_TIME>(cbAll), rtNext);
}

TEST(Mpeg1OutputSinkAloneTest, HeadersAndBlocksSplitIntoTinySamplesStampedWithTheirPositions) {
    struct Case {
        const char* pszName;
        LONG cbSample;
        bool bOnDisk;
    };
    // One-byte samples split every start code. With 12 bytes the first header exactly fills a
    // sample, so the block has to begin in a new one.
    const Case cases[] = {{"seven bytes", 7, false},
                          {"one byte", 1, false},
                          {"exactly one header", 12, false},
                          {"seven bytes from the temporary file", 7, true},
                          {"one byte from the temporary file", 1, true}};
    // Declared outside the loop so that the directory outlives each block and its disk allocator.
    const tarn::testing::ScopedTempDir tempDir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CRecordingChannel channel(c.cbSample);
        ASSERT_TRUE(channel.Ready());
        CMpeg1OutputSink sink(&channel);
        const CPayloadBlock block(Pattern(30, 1), c.bOnDisk);
        ASSERT_TRUE(block.Ready());
        const Bytes& payload = block.Payload();
        const Bytes endCode = {0x00, 0x00, 0x01, 0xB9};
        bool bBlockFailed = false;
        ASSERT_EQ(S_OK, sink.Write(nullptr, kPackHeader.data(), 12, &bBlockFailed));
        // A block is passed as an item with no pointer, header bytes as a pointer with no item.
        ASSERT_EQ(S_OK, sink.Write(block.Item(), nullptr, 30, &bBlockFailed));
        ASSERT_EQ(S_OK, sink.Write(nullptr, kPackHeader.data(), 12, &bBlockFailed));
        ASSERT_EQ(S_OK, sink.Write(nullptr, endCode.data(), 4, &bBlockFailed));
        const size_t cbAll = 12 + 30 + 12 + 4;
        // The last sample stays held until it is asked for, however full.
        EXPECT_EQ((cbAll - 1) / c.cbSample, channel.Delivered().size());
        EXPECT_FALSE(sink.RunIsEmpty());
        ASSERT_EQ(S_OK, sink.DeliverSample());
        EXPECT_FALSE(bBlockFailed);

        Bytes expected = kPackHeader;
        expected.insert(expected.end(), payload.begin(), payload.end());
        expected.insert(expected.end(), kPackHeader.begin(), kPackHeader.end());
        expected.insert(expected.end(), endCode.begin(), endCode.end());
        EXPECT_EQ(expected, channel.Joined());
        ExpectSplitAndStamped(channel.Delivered(), c.cbSample, cbAll);
        EXPECT_EQ(static_cast<LONGLONG>(cbAll), sink.BytesDelivered());
    }
}

TEST(Mpeg1OutputSinkAloneTest, ANewRunCountsFromZeroWithTheHeldBytesAtItsStart) {
    CRecordingChannel channel(7);
    ASSERT_TRUE(channel.Ready());
    CMpeg1OutputSink sink(&channel);
    const Bytes first = Pattern(10, 2);
    bool bBlockFailed = false;
    ASSERT_EQ(S_OK, sink.Write(nullptr, first.data(), 10, &bBlockFailed));
    // Of the 10 bytes, 7 filled the first sample and 3 are held.
    ASSERT_EQ(1u, channel.Delivered().size());
    EXPECT_EQ(7, sink.BytesDelivered());

    sink.StartRun();
    // The 3 held bytes now belong to the new run, so it is not empty even before its first write.
    EXPECT_FALSE(sink.RunIsEmpty());
    const Bytes second = Pattern(2, 3);
    ASSERT_EQ(S_OK, sink.Write(nullptr, second.data(), 2, &bBlockFailed));
    ASSERT_EQ(S_OK, sink.DeliverSample());
    ASSERT_EQ(2u, channel.Delivered().size());
    const DELIVERED& held = channel.Delivered()[1];
    EXPECT_EQ((Bytes{first[7], first[8], first[9], second[0], second[1]}), held.bytes);
    // The stamp is made from the new run's count: 3 held bytes plus 2 written give 0 to 5, where
    // the old run would have given 7 to 12.
    EXPECT_EQ(0, held.rtStart);
    EXPECT_EQ(5, held.rtStop);
    EXPECT_EQ(5, sink.BytesDelivered());
}

TEST(Mpeg1OutputSinkAloneTest, FailuresStopTheWriteAndSayWhetherTheBlockWasAtFault) {
    CRecordingChannel channel(7);
    ASSERT_TRUE(channel.Ready());
    CMpeg1OutputSink sink(&channel);
    EXPECT_TRUE(sink.RunIsEmpty());
    // Zeroed, so it names neither memory nor a disk to read from.
    const STORAGEITEM noStorage{};
    bool bBlockFailed = false;
    EXPECT_EQ(E_POINTER, sink.Write(&noStorage, nullptr, 5, &bBlockFailed));
    EXPECT_TRUE(bBlockFailed);
    // Cleared again so that the next check proves the second call set the flag itself.
    bBlockFailed = false;
    EXPECT_EQ(E_POINTER, sink.Write(nullptr, nullptr, 5, &bBlockFailed));
    EXPECT_TRUE(bBlockFailed);

    // The held sample and one more: their bytes go out, the next sample is refused.
    channel.LimitBuffers(1);
    const Bytes bytes = Pattern(20, 4);
    bBlockFailed = false;
    // The failed writes above left an empty sample held. It takes 7 bytes, the one allowed sample
    // takes 7 more, and the request for the last 6 is refused.
    EXPECT_EQ(VFW_E_NOT_COMMITTED, sink.Write(nullptr, bytes.data(), 20, &bBlockFailed));
    // The channel refused, not the source of the bytes, so the block is not blamed.
    EXPECT_FALSE(bBlockFailed);
    ASSERT_EQ(2u, channel.Delivered().size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 14), channel.Joined());
    EXPECT_EQ(14, sink.BytesDelivered());
    // Nothing is held after the refusal, so there is nothing more to deliver.
    EXPECT_EQ(S_OK, sink.DeliverSample());
    EXPECT_EQ(2u, channel.Delivered().size());
}

TEST(Mpeg1OutputSinkAloneTest, ADroppedSampleIsNeitherDeliveredNorCounted) {
    CRecordingChannel channel(7);
    ASSERT_TRUE(channel.Ready());
    CMpeg1OutputSink sink(&channel);
    const Bytes bytes = Pattern(3, 5);
    bool bBlockFailed = false;
    // Three bytes do not fill a sample of 7, so all of them are still held when the sample is
    // dropped.
    ASSERT_EQ(S_OK, sink.Write(nullptr, bytes.data(), 3, &bBlockFailed));
    sink.DropSample();
    EXPECT_TRUE(sink.RunIsEmpty());
    // Having nothing to deliver counts as success, not as an error.
    EXPECT_EQ(S_OK, sink.DeliverSample());
    EXPECT_TRUE(channel.Delivered().empty());
}

}  // namespace
}  // namespace mpeg1_test
