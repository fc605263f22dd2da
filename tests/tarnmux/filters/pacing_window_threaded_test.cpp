// The one-second window: a source ahead of the slowest waits, an ended or stopping source holds
// nobody back, and real sources of different rates stay within the window at every delivery.
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "apps/tarnmux/filters/pacing_window.h"
#include "platform/dshow/strmbase/input_pin.h"
#include "tests/tarnmux/filters/filter_test_support.h"

namespace tarn::tarnmux::test {
namespace {

constexpr REFERENCE_TIME kSecond = CPacingWindow::kWindow;

struct WindowHolder {
    WindowHolder() { EXPECT_EQ(S_OK, CPacingWindow::Create(&pWindow)); }
    ~WindowHolder() { pWindow->Release(); }
    int Seat() {
        int seat = -1;
        EXPECT_EQ(S_OK, pWindow->Join(&seat));
        pWindow->Arm(seat);
        return seat;
    }
    CPacingWindow* pWindow = nullptr;
};

TEST(PacingWindowTest, AheadSourceWaitsUntilTheSlowestComesHalfASecondInsideTheWindow) {
    WindowHolder w;
    const int fast = w.Seat();
    const int slow = w.Seat();
    EXPECT_EQ(S_OK, w.pWindow->WaitToDeliver(fast, kSecond));
    w.pWindow->Delivered(fast, kSecond);

    // Written before each Delivered, so the waiter sees at least the position that let it go.
    std::atomic<REFERENCE_TIME> slowPosition{0};
    std::future<REFERENCE_TIME> released = std::async(std::launch::async, [&] {
        EXPECT_EQ(S_OK, w.pWindow->WaitToDeliver(fast, kSecond * 3 / 2));
        return slowPosition.load();
    });
    for (REFERENCE_TIME t = 0; t <= kSecond; t += kSecond / 10) {
        slowPosition.store(t);
        w.pWindow->Delivered(slow, t);
    }
    ASSERT_EQ(std::future_status::ready, released.wait_for(std::chrono::milliseconds(kWaitMs)));
    // Within the window at 0.5 s already, but a seat that had to wait goes on only half a
    // window inside it, so that it is not woken for every sample.
    EXPECT_GE(released.get(), kSecond);
}

TEST(PacingWindowTest, SlowestSourceNeverWaitsEvenAcrossAGap) {
    WindowHolder w;
    const int a = w.Seat();
    const int b = w.Seat();
    w.pWindow->Delivered(b, kSecond);
    // a is the slowest: its next sample may lie far beyond the window.
    EXPECT_EQ(S_OK, w.pWindow->WaitToDeliver(a, 5 * kSecond));
    w.pWindow->Delivered(a, 5 * kSecond);
    EXPECT_EQ(S_OK, w.pWindow->WaitToDeliver(b, 2 * kSecond));
}

TEST(PacingWindowTest, EndedSourceReleasesTheOthers) {
    WindowHolder w;
    const int waiting = w.Seat();
    const int ending = w.Seat();
    // The ending seat is the slowest and holds the other back.
    w.pWindow->Delivered(waiting, kSecond / 2);
    std::future<HRESULT> released = std::async(
        std::launch::async, [&] { return w.pWindow->WaitToDeliver(waiting, 5 * kSecond); });
    w.pWindow->Disarm(ending);
    ASSERT_EQ(std::future_status::ready, released.wait_for(std::chrono::milliseconds(kWaitMs)));
    EXPECT_EQ(S_OK, released.get());
}

TEST(PacingWindowTest, StopWakesEveryWaiter) {
    WindowHolder w;
    const int a = w.Seat();
    const int b = w.Seat();
    const int slow = w.Seat();
    // Both ahead of the slow seat, so that neither counts as the slowest.
    w.pWindow->Delivered(a, kSecond / 2);
    w.pWindow->Delivered(b, kSecond / 2);
    std::future<HRESULT> cancelled =
        std::async(std::launch::async, [&] { return w.pWindow->WaitToDeliver(a, 5 * kSecond); });
    w.pWindow->Cancel(a);
    ASSERT_EQ(std::future_status::ready, cancelled.wait_for(std::chrono::milliseconds(kWaitMs)));
    EXPECT_EQ(S_FALSE, cancelled.get());

    std::future<HRESULT> stopped =
        std::async(std::launch::async, [&] { return w.pWindow->WaitToDeliver(b, 5 * kSecond); });
    w.pWindow->CancelAll();
    ASSERT_EQ(std::future_status::ready, stopped.wait_for(std::chrono::milliseconds(kWaitMs)));
    EXPECT_EQ(S_FALSE, stopped.get());

    // Armed again for a new run, the seat is no longer cancelled.
    w.pWindow->Arm(a);
    w.pWindow->Arm(slow);
    EXPECT_EQ(S_OK, w.pWindow->WaitToDeliver(a, kSecond));
}

// Every sample of every sink, in the order they arrived, in one log.
struct DeliveryLog {
    struct Entry {
        int stream;
        bool bEnd;
        bool bTimed;
        REFERENCE_TIME rtStart;
    };
    std::mutex mutex;
    std::vector<Entry> entries;
    void Add(Entry e) {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(e);
    }
};

class CLoggingSinkFilter;

class CLoggingSinkPin final : public CBaseInputPin {
public:
    CLoggingSinkPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, DeliveryLog* pLog,
                    int stream, bool bSlow)
        : CBaseInputPin(L"logging sink pin", pFilter, pLock, phr, L"Input"),
          m_pLog(pLog),
          m_stream(stream),
          m_bSlow(bSlow) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT Receive(IMediaSample* pSample) override {
        const HRESULT hr = CBaseInputPin::Receive(pSample);
        if (hr != S_OK) return hr;
        REFERENCE_TIME rtStart = 0;
        REFERENCE_TIME rtStop = 0;
        const bool bTimed = SUCCEEDED(pSample->GetTime(&rtStart, &rtStop));
        m_pLog->Add({m_stream, false, bTimed, rtStart});
        // Gives the other stream every chance to run ahead.
        if (m_bSlow) std::this_thread::yield();
        return S_OK;
    }
    HRESULT EndOfStream() override {
        m_pLog->Add({m_stream, true, false, 0});
        m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0);
        return S_OK;
    }

private:
    DeliveryLog* m_pLog;
    int m_stream;
    bool m_bSlow;
};

class CLoggingSinkFilter final : public CBaseFilter {
public:
    CLoggingSinkFilter(DeliveryLog* pLog, int stream, bool bSlow, HRESULT* phr)
        : CBaseFilter(L"logging sink", nullptr, &m_csFilter, GUID_NULL, phr),
          m_pin(this, &m_csFilter, phr, pLog, stream, bSlow) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

private:
    CCritSec m_csFilter;
    CLoggingSinkPin m_pin;
};

using PacedSourcesTest = FilterGraphTest;

TEST_F(PacedSourcesTest, SourcesOfDifferentRatesStayWithinASecondAtEveryDelivery) {
    WindowHolder w;
    DeliveryLog log;
    TComPtr<CElementarySourceFilter> video;
    TComPtr<CElementarySourceFilter> audio;
    ASSERT_EQ(S_OK, MakeVideoSource(ReadFileBytes(SamplePath("testsrc-352x288-25fps.m1v")),
                                    w.pWindow, video.Out()));
    ASSERT_EQ(S_OK, MakeAudioSource(ReadFileBytes(SamplePath("sine-44k1-stereo-128k.mp3")),
                                    w.pWindow, audio.Out()));
    HRESULT hr = S_OK;
    auto* pVideoSink = new CLoggingSinkFilter(&log, 0, true, &hr);
    TComPtr<IBaseFilter> videoSink = TComPtr<IBaseFilter>::From(pVideoSink);
    auto* pAudioSink = new CLoggingSinkFilter(&log, 1, false, &hr);
    TComPtr<IBaseFilter> audioSink = TComPtr<IBaseFilter>::From(pAudioSink);
    ASSERT_EQ(S_OK, hr);
    ASSERT_EQ(S_OK, m_graph->AddFilter(video.Get(), L"Video"));
    ASSERT_EQ(S_OK, m_graph->AddFilter(audio.Get(), L"Audio"));
    ASSERT_EQ(S_OK, m_graph->AddFilter(videoSink.Get(), L"Video sink"));
    ASSERT_EQ(S_OK, m_graph->AddFilter(audioSink.Get(), L"Audio sink"));
    ASSERT_EQ(S_OK, Connect(video.Get(), pVideoSink));
    ASSERT_EQ(S_OK, Connect(audio.Get(), pAudioSink));

    // Two runs: the second starts both sources again from media time 0 (and from the end of
    // their streams, so it ends at once).
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(S_OK, m_control->Run());
        EXPECT_EQ(EC_COMPLETE, WaitForCompletion());
        ASSERT_EQ(S_OK, m_control->Stop());
    }

    std::map<int, REFERENCE_TIME> reached{{0, 0}, {1, 0}};
    std::map<int, bool> ended{{0, false}, {1, false}};
    size_t nTimed[2] = {0, 0};
    for (const DeliveryLog::Entry& e : log.entries) {
        if (e.bEnd) {
            ended[e.stream] = true;
            continue;
        }
        if (!e.bTimed) continue;
        ++nTimed[e.stream];
        const int other = 1 - e.stream;
        if (!ended[other]) {
            EXPECT_LE(e.rtStart - reached[other], kSecond)
                << "stream " << e.stream << " at " << e.rtStart << ", other at " << reached[other];
        }
        reached[e.stream] = std::max(reached[e.stream], e.rtStart);
    }
    EXPECT_EQ(100u, nTimed[0]);
    EXPECT_EQ(155u, nTimed[1]);
}

}  // namespace
}  // namespace tarn::tarnmux::test
