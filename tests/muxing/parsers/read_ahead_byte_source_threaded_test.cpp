// Reading ahead on a thread: the same bytes in the same order at any read size, the end and a
// failure where they happened, a bounded read-ahead, and no hang when it goes away.
#include "muxing/parsers/read_ahead_byte_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <vector>

#include "platform/win32/error_codes.h"

namespace tarn::tarnmux::test {
namespace {

using Bytes = std::vector<BYTE>;

BYTE PatternAt(size_t offset) { return static_cast<BYTE>((offset * 7 + offset / 251) & 0xFF); }

// cbTotal pattern bytes in reads of at most cbPiece, then the end or hrAfter; with cbTotal 0
// and no failure it never ends.
class CScriptedSource final : public IByteSource {
public:
    CScriptedSource(size_t cbTotal, size_t cbPiece, HRESULT hrAfter = S_OK)
        : m_cbTotal(cbTotal), m_cbPiece(cbPiece), m_hrAfter(hrAfter) {}
    HRESULT Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) override {
        m_cReads.fetch_add(1);
        *pcbRead = 0;
        const bool bEndless = m_cbTotal == 0 && m_hrAfter == S_OK;
        const size_t cbLeft = bEndless ? m_cbPiece : m_cbTotal - m_cbDone;
        if (cbLeft == 0) return m_hrAfter;
        const size_t n = std::min({cb, m_cbPiece, cbLeft});
        for (size_t i = 0; i < n; ++i) pBuffer[i] = PatternAt(m_cbDone + i);
        m_cbDone += n;
        *pcbRead = n;
        return S_OK;
    }
    int Reads() const { return m_cReads.load(); }

private:
    const size_t m_cbTotal;
    const size_t m_cbPiece;
    const HRESULT m_hrAfter;
    size_t m_cbDone = 0;
    std::atomic<int> m_cReads{0};
};

// Reads until the end or a failure; *phr is the result that stopped it.
Bytes ReadToEnd(IByteSource* pSource, size_t cbRead, HRESULT* phr) {
    Bytes all;
    Bytes buffer(cbRead);
    for (;;) {
        size_t n = 0;
        *phr = pSource->Read(buffer.data(), buffer.size(), &n);
        if (FAILED(*phr) || n == 0) return all;
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(n));
    }
}

bool IsPattern(const Bytes& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != PatternAt(i)) return false;
    }
    return true;
}

TEST(ReadAheadByteSource, GivesTheSameBytesInOrderAtAnyReadSize) {
    constexpr size_t kBlock = CReadAheadByteSource::kBlockBytes;
    const size_t cbTotal = 4 * kBlock + 12345;
    struct Case {
        size_t cbRead;
        size_t cbPiece;  // what one read of the inner source gives at most
    };
    for (const Case& c : {Case{1, kBlock}, Case{4095, kBlock}, Case{kBlock, kBlock},
                          Case{kBlock + 1, 100 * 1000}, Case{3 << 20, kBlock}}) {
        SCOPED_TRACE(c.cbRead);
        CScriptedSource inner(cbTotal, c.cbPiece);
        CReadAheadByteSource source(&inner);
        HRESULT hr = E_FAIL;
        const Bytes all = ReadToEnd(&source, c.cbRead, &hr);
        EXPECT_EQ(S_OK, hr);
        EXPECT_EQ(cbTotal, all.size());
        EXPECT_TRUE(IsPattern(all));
        // The end stays the end.
        BYTE b = 0;
        size_t n = 1;
        EXPECT_EQ(S_OK, source.Read(&b, 1, &n));
        EXPECT_EQ(0u, n);
    }
}

TEST(ReadAheadByteSource, AFailureComesAfterTheBytesReadBeforeItAndStays) {
    const HRESULT hrFault = HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    const size_t cbBefore = CReadAheadByteSource::kBlockBytes + 777;
    CScriptedSource inner(cbBefore, 64 * 1024, hrFault);
    CReadAheadByteSource source(&inner);
    HRESULT hr = S_OK;
    const Bytes all = ReadToEnd(&source, 1 << 20, &hr);
    EXPECT_EQ(hrFault, hr);
    EXPECT_EQ(cbBefore, all.size());
    EXPECT_TRUE(IsPattern(all));
    BYTE b = 0;
    size_t n = 1;
    EXPECT_EQ(hrFault, source.Read(&b, 1, &n));
    EXPECT_EQ(0u, n);
}

TEST(ReadAheadByteSource, ReadsOnlyAFewBlocksAheadAndGoesAwayWhileWaitingForRoom) {
    CScriptedSource inner(0, CReadAheadByteSource::kBlockBytes);
    auto pSource = std::make_unique<CReadAheadByteSource>(&inner);
    BYTE b = 0;
    size_t n = 0;
    ASSERT_EQ(S_OK, pSource->Read(&b, 1, &n));
    EXPECT_EQ(1u, n);
    // An endless source: the thread fills every block, then waits for one to come free.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (inner.Reads() < CReadAheadByteSource::kBlocks &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(CReadAheadByteSource::kBlocks, inner.Reads());
    std::future<void> gone = std::async(std::launch::async, [&] { pSource.reset(); });
    EXPECT_EQ(std::future_status::ready, gone.wait_for(std::chrono::seconds(10)));
}

TEST(ReadAheadByteSource, NeverReadGoesAwayWithoutReading) {
    CScriptedSource inner(0, 4096);
    { CReadAheadByteSource source(&inner); }
    EXPECT_EQ(0, inner.Reads());
}

}  // namespace
}  // namespace tarn::tarnmux::test
