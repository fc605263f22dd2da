// The parsers' window over a byte source: each read lands at its stream offset's place in a
// page (a copy into a buffer a few bytes off that place runs several times slower), and the
// bytes stay right across every move to the front.
#include "muxing/parsers/byte_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tarn::tarnmux::test {
namespace {

BYTE PatternAt(LONGLONG offset) { return static_cast<BYTE>((offset * 13 + offset / 509) & 0xFF); }

// Pattern bytes in reads of at most cbPiece; records whether each read landed in phase.
class CPhaseCheckingSource final : public IByteSource {
public:
    CPhaseCheckingSource(LONGLONG cbTotal, size_t cbPiece) : m_cbTotal(cbTotal), m_cbPiece(cbPiece) {}
    HRESULT Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) override {
        const size_t n = static_cast<size_t>(
            std::min<LONGLONG>({static_cast<LONGLONG>(cb), static_cast<LONGLONG>(m_cbPiece),
                                m_cbTotal - m_llDone}));
        if (n != 0 && reinterpret_cast<uintptr_t>(pBuffer) % 4096 !=
                          static_cast<uintptr_t>(m_llDone) % 4096) {
            ++m_cOutOfPhase;
        }
        for (size_t i = 0; i < n; ++i) pBuffer[i] = PatternAt(m_llDone + static_cast<LONGLONG>(i));
        m_llDone += static_cast<LONGLONG>(n);
        *pcbRead = n;
        ++m_cReads;
        return S_OK;
    }
    int OutOfPhase() const { return m_cOutOfPhase; }
    int Reads() const { return m_cReads; }

private:
    const LONGLONG m_cbTotal;
    const size_t m_cbPiece;
    LONGLONG m_llDone = 0;
    int m_cOutOfPhase = 0;
    int m_cReads = 0;
};

TEST(ByteWindow, ReadsLandInPhaseAndTheBytesStayRightAcrossMoves) {
    struct Case {
        size_t cbCapacity;
        size_t cbPiece;
        size_t cbStep;  // consumed after each look-ahead
    };
    for (const Case& c : {Case{30, 7, 11}, Case{CByteWindow::kDefaultCapacity, 256 * 1024, 30001},
                          Case{CByteWindow::kDefaultCapacity, 100 * 1000, 4093},
                          Case{100 * 1000, 1 << 20, 65537}}) {
        SCOPED_TRACE(testing::Message() << c.cbCapacity << "/" << c.cbPiece << "/" << c.cbStep);
        const LONGLONG cbTotal = 5 * 1024 * 1024 + 321;
        CPhaseCheckingSource source(cbTotal, c.cbPiece);
        CByteWindow window(&source, c.cbCapacity);
        ASSERT_EQ(S_OK, window.Init());
        while (!(window.SourceEnded() && window.Available() == 0)) {
            // Look ahead as a parser does, up to a full window, then consume a step.
            ASSERT_EQ(S_OK, window.Ensure(std::min(c.cbCapacity, c.cbStep + 3)));
            ASSERT_LE(window.Available(), c.cbCapacity);
            if (window.Available() == 0) {
                bool bGrew = true;
                ASSERT_EQ(S_OK, window.ReadMore(&bGrew));
                ASSERT_FALSE(bGrew);
                break;
            }
            for (size_t i = 0; i < window.Available(); i += 97) {
                ASSERT_EQ(PatternAt(window.Offset() + static_cast<LONGLONG>(i)), window.Data()[i]);
            }
            window.Consume(std::min(c.cbStep, window.Available()));
        }
        EXPECT_EQ(cbTotal, window.Offset());
        EXPECT_EQ(0, source.OutOfPhase()) << "of " << source.Reads() << " reads";
    }
}

TEST(ByteWindow, FillsToItsCapacityAndNoFurther) {
    CPhaseCheckingSource source(1 << 20, 1000);
    CByteWindow window(&source, 4500);
    ASSERT_EQ(S_OK, window.Init());
    window.Consume(0);
    ASSERT_EQ(S_OK, window.Ensure(4500));
    EXPECT_TRUE(window.Full());
    window.Consume(4000);
    ASSERT_EQ(S_OK, window.Ensure(4500));
    EXPECT_TRUE(window.Full());
    EXPECT_EQ(PatternAt(4000), window.Data()[0]);
    EXPECT_EQ(PatternAt(8499), window.Data()[4499]);
}

}  // namespace
}  // namespace tarn::tarnmux::test
