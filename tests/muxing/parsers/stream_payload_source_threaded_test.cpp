// A stream's payload read ahead on a thread: the payload of that stream's packets and nothing
// else, in order, at any read size and over many read-ahead blocks, and a failed read reported
// as a failure with the system's errno.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "muxing/parsers/stream_payload_source.h"
#include "platform/win32/error_codes.h"
#include "tests/systemstream/stream_builder.h"

namespace tarn::tarnmux {
namespace {

// The bytes given, then hrAfter at their end (S_OK: the end), failing with EIO.
class CFailingSource final : public IByteSource {
public:
    CFailingSource(Bytes bytes, HRESULT hrAfter) : m_Bytes(std::move(bytes)), m_hrAfter(hrAfter) {}
    HRESULT Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) override {
        *pcbRead = std::min(cb, m_Bytes.size() - m_cbRead);
        if (*pcbRead == 0) return m_hrAfter;
        std::copy_n(m_Bytes.begin() + static_cast<long>(m_cbRead), *pcbRead, pBuffer);
        m_cbRead += *pcbRead;
        return S_OK;
    }
    int LastErrno() const override {
        return FAILED(m_hrAfter) && m_cbRead == m_Bytes.size() ? EIO : 0;
    }

private:
    Bytes m_Bytes;
    HRESULT m_hrAfter;
    size_t m_cbRead = 0;
};

// Enough video packets for several read-ahead blocks, audio packets between them.
Bytes Stream(Bytes* pVideo) {
    CStreamBuilder builder;
    for (int i = 0; i < 1500; ++i) {
        Bytes video(700 + i % 11);
        for (size_t k = 0; k < video.size(); ++k) video[k] = static_cast<BYTE>(i * 31 + k);
        pVideo->insert(pVideo->end(), video.begin(), video.end());
        builder.Pack(static_cast<ULONGLONG>(i) * 90).Packet({0xE0, video});
        if (i % 3 == 0) builder.Packet({0xC0, Bytes(100, static_cast<BYTE>(i))});
    }
    return builder.Data();
}

// Everything the source gives in reads of cbRead, and the status that ended it.
HRESULT ReadAll(IByteSource* pSource, size_t cbRead, Bytes* pGot) {
    Bytes buffer(cbRead);
    for (;;) {
        size_t cb = 0;
        const HRESULT hr = pSource->Read(buffer.data(), buffer.size(), &cb);
        if (FAILED(hr)) return hr;
        if (cb == 0) return S_OK;
        pGot->insert(pGot->end(), buffer.begin(), buffer.begin() + static_cast<long>(cb));
    }
}

TEST(ReadAheadPayloadSourceTest, DeliversOneStreamsPayloadInOrderAtAnyReadSize) {
    Bytes video;
    const Bytes stream = Stream(&video);
    ASSERT_GT(video.size(), 4 * CReadAheadByteSource::kBlockBytes);
    for (size_t cbRead : {size_t{1000}, size_t{1} << 20}) {
        CReadAheadPayloadSource source(std::make_unique<CFailingSource>(stream, S_OK), 0xE0);
        Bytes got;
        EXPECT_EQ(S_OK, ReadAll(&source, cbRead, &got));
        EXPECT_TRUE(got == video) << cbRead;
    }
}

TEST(ReadAheadPayloadSourceTest, AFailedReadIsReportedNotTakenForTheEnd) {
    Bytes video;
    const Bytes stream = Stream(&video);
    CReadAheadPayloadSource source(std::make_unique<CFailingSource>(stream, E_FAIL), 0xE0);
    Bytes got;
    EXPECT_EQ(E_FAIL, ReadAll(&source, 4096, &got));
    // The parser puts the system's words to it.
    EXPECT_EQ(EIO, source.LastErrno());
    ASSERT_LE(got.size(), video.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), video.begin()));
}

}  // namespace
}  // namespace tarn::tarnmux
