/*
 * Checks that CPosPassThru, built on a sink's input pin, forwards seeking calls to whatever that
 * pin is connected to. The chain runs from the pass-through over the sink's pin to the source's
 * output, which answers IMediaSeeking with FakeSeeking. KnowingPassThru overrides the media time
 * hook, so that a test can choose whether the position is known locally or has to be asked for
 * upstream.
 */
#include "platform/dshow/strmbase/pos_pass_thru.h"

#include <gtest/gtest.h>

#include "tests/platform/dshow/test_filters.h"

namespace {

using tarn::test::TestFilter;

// An upstream seeking interface that knows one position and converts nothing.
class FakeSeeking final : public IMediaSeeking {
public:
    virtual ~FakeSeeking() = default;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // Fixed results, since the fixture owns this object and no count may destroy it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT GetCapabilities(DWORD* p) override {
        *p = AM_SEEKING_CanGetCurrentPos;
        return S_OK;
    }
    HRESULT CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
    HRESULT IsFormatSupported(const GUID*) override { return E_NOTIMPL; }
    HRESULT QueryPreferredFormat(GUID*) override { return E_NOTIMPL; }
    HRESULT GetTimeFormat(GUID*) override { return E_NOTIMPL; }
    HRESULT IsUsingTimeFormat(const GUID*) override { return E_NOTIMPL; }
    HRESULT SetTimeFormat(const GUID*) override { return E_NOTIMPL; }
    HRESULT GetDuration(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetStopPosition(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetCurrentPosition(LONGLONG* p) override {
        // Counts the calls, so a test can tell an answer from here from one given by the hook.
        ++m_nCurrentPositionCalls;
        *p = 777;
        return S_OK;
    }
    HRESULT ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override {
        return E_NOTIMPL;
    }
    HRESULT SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override { return E_NOTIMPL; }
    HRESULT GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT SetRate(double) override { return E_NOTIMPL; }
    HRESULT GetRate(double*) override { return E_NOTIMPL; }
    HRESULT GetPreroll(LONGLONG*) override { return E_NOTIMPL; }

    int m_nCurrentPositionCalls = 0;
};

// A pass-through that knows the position itself once it is told one.
class KnowingPassThru final : public CPosPassThru {
public:
    KnowingPassThru(HRESULT* phr, IPin* pPin)
        : CPosPassThru(L"KnowingPassThru", nullptr, phr, pPin) {}
    bool m_bKnown = false;

protected:
    HRESULT GetMediaTime(LONGLONG* pStart, LONGLONG* /*pEnd*/) override {
        // A failure here is what sends the position query upstream.
        if (!m_bKnown) return E_FAIL;
        *pStart = 42;
        return S_OK;
    }
};

class PassThruTest : public ::testing::Test {
protected:
    // Leaves the two pins unconnected, so that each test can choose when the upstream side
    // appears.
    void SetUp() override {
        m_pSource = new TestFilter(0);
        m_pSource->AddRef();
        m_pSink = new TestFilter(1, false);
        m_pSink->AddRef();
        // Has to be set before a query: the output pin answers IMediaSeeking only when this is not
        // null.
        m_pSource->Output()->m_pSeeking = &m_Seeking;
        HRESULT hr = S_OK;
        m_pPassThru = new KnowingPassThru(&hr, m_pSink->Input(0));
        ASSERT_EQ(S_OK, hr);
        m_pPassThru->NonDelegatingAddRef();
    }
    // The pass-through goes first because it was built on the sink's pin. Disconnecting then drops
    // the references the pins hold on each other, without which neither filter would reach zero.
    void TearDown() override {
        m_pPassThru->NonDelegatingRelease();
        m_pSource->Output()->Disconnect();
        m_pSink->Input(0)->Disconnect();
        m_pSource->Release();
        m_pSink->Release();
    }

    FakeSeeking m_Seeking;
    TestFilter* m_pSource = nullptr;
    TestFilter* m_pSink = nullptr;
    KnowingPassThru* m_pPassThru = nullptr;
};

TEST_F(PassThruTest, ForwardsUpstreamOnlyWhenConnected) {
    DWORD caps = 0;
    // No peer yet, so there is nothing to forward to.
    EXPECT_EQ(E_NOTIMPL, m_pPassThru->GetCapabilities(&caps));
    ASSERT_EQ(S_OK, m_pSource->Output()->Connect(m_pSink->Input(0), nullptr));
    EXPECT_EQ(S_OK, m_pPassThru->GetCapabilities(&caps));
    EXPECT_EQ(AM_SEEKING_CanGetCurrentPos, caps);
    // The upstream pin offers no IMediaPosition.
    REFTIME duration = 0;
    EXPECT_EQ(E_NOTIMPL, m_pPassThru->get_Duration(&duration));
}

TEST_F(PassThruTest, CurrentPositionAsksTheHookBeforeUpstream) {
    ASSERT_EQ(S_OK, m_pSource->Output()->Connect(m_pSink->Input(0), nullptr));
    LONGLONG position = 0;
    EXPECT_EQ(S_OK, m_pPassThru->GetCurrentPosition(&position));
    EXPECT_EQ(777, position);
    EXPECT_EQ(1, m_Seeking.m_nCurrentPositionCalls);

    m_pPassThru->m_bKnown = true;
    EXPECT_EQ(S_OK, m_pPassThru->GetCurrentPosition(&position));
    EXPECT_EQ(42, position);
    // Still 1: the hook answered 42 and the upstream object was not asked again.
    EXPECT_EQ(1, m_Seeking.m_nCurrentPositionCalls);
}

TEST(CPosPassThru, ConstructionWithoutAPinFails) {
    HRESULT hr = S_OK;
    auto* pPassThru = new CPosPassThru(L"PassThru", nullptr, &hr, nullptr);
    EXPECT_EQ(E_POINTER, hr);
    // The constructor reports failure only through hr, so the object exists all the same. No
    // reference was taken, so it is deleted directly.
    delete pPassThru;
}

}  // namespace
