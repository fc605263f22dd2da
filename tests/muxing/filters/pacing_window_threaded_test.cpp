// The one-second window: sources take turns in half-second rounds, in an order that follows from
// their streams alone; gaps, ends and stops hold nobody back; real sources of different rates
// stay within the window at every delivery.
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "muxing/filters/pacing_window.h"
#include "platform/dshow/strmbase/input_pin.h"
#include "tests/muxing/filters/filter_test_support.h"

namespace tarn::tarnmux::test {
namespace {

constexpr REFERENCE_TIME kSecond = CPacingWindow::kWindow;

// One delivery, as the window's thread made it.
struct DELIVERY {
    int source;
    bool bTimed;
    REFERENCE_TIME rtStart;
    bool operator==(const DELIVERY&) const = default;
};

// Every delivery of a window's sources in order; the sources' ends counted.
struct DeliveryOrder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<DELIVERY> deliveries;
    int nEnded = 0;
};

// A seat's source that delivers the samples of its script (a missing time: a sample without
// one), then ends with hrEnd. With bJitter it takes a varying while over each sample, as a
// parser and its reads do.
class CScriptedSource final : public IPacedSource {
public:
    CScriptedSource(int id, std::vector<std::optional<REFERENCE_TIME>> script,
                    DeliveryOrder* pOrder, bool bJitter = false, HRESULT hrEnd = S_FALSE)
        : m_Id(id),
          m_Script(std::move(script)),
          m_pOrder(pOrder),
          m_bJitter(bJitter),
          m_hrEnd(hrEnd),
          m_Random(static_cast<unsigned>(id) * 7919u + 1) {}

    HRESULT PrepareSample(bool* pbTimed, REFERENCE_TIME* prtStart) override {
        if (m_bJitter && m_Random() % 4 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(m_Random() % 300));
        }
        if (m_iNext == m_Script.size()) return m_hrEnd;
        *pbTimed = m_Script[m_iNext].has_value();
        *prtStart = m_Script[m_iNext].value_or(0);
        return S_OK;
    }
    HRESULT DeliverPrepared() override {
        const std::optional<REFERENCE_TIME> rt = m_Script[m_iNext++];
        std::lock_guard<std::mutex> lock(m_pOrder->mutex);
        m_pOrder->deliveries.push_back({m_Id, rt.has_value(), rt.value_or(0)});
        return S_OK;
    }
    void StreamingEnded(HRESULT hr) override {
        m_hrEnded.store(hr);
        std::lock_guard<std::mutex> lock(m_pOrder->mutex);
        ++m_pOrder->nEnded;
        m_pOrder->changed.notify_all();
    }
    HRESULT Ended() const { return m_hrEnded.load(); }

private:
    const int m_Id;
    const std::vector<std::optional<REFERENCE_TIME>> m_Script;
    DeliveryOrder* const m_pOrder;
    const bool m_bJitter;
    const HRESULT m_hrEnd;
    std::minstd_rand m_Random;
    size_t m_iNext = 0;
    std::atomic<HRESULT> m_hrEnded{S_OK};
};

// Samples every step from first up to (not including) end.
std::vector<std::optional<REFERENCE_TIME>> Every(REFERENCE_TIME step, REFERENCE_TIME first,
                                                 REFERENCE_TIME end) {
    std::vector<std::optional<REFERENCE_TIME>> script;
    for (REFERENCE_TIME t = first; t < end; t += step) script.emplace_back(t);
    return script;
}

struct WindowHolder {
    WindowHolder() { EXPECT_EQ(S_OK, CPacingWindow::Create(&pWindow)); }
    ~WindowHolder() {
        for (int seat : seats) pWindow->Leave(seat);
        pWindow->Release();
    }
    int Seat() {
        int seat = -1;
        EXPECT_EQ(S_OK, pWindow->Join(&seat));
        pWindow->Arm(seat);
        seats.push_back(seat);
        return seat;
    }
    // Every source streams on its seat; true once all of them have ended.
    bool RunToTheEnd(std::vector<CScriptedSource*> sources, DeliveryOrder* pOrder) {
        for (size_t i = 0; i < sources.size(); ++i) {
            EXPECT_EQ(S_OK, pWindow->Start(seats[i], sources[i]));
        }
        std::unique_lock<std::mutex> lock(pOrder->mutex);
        return pOrder->changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] {
            return pOrder->nEnded == static_cast<int>(sources.size());
        });
    }
    CPacingWindow* pWindow = nullptr;
    std::vector<int> seats;
};

// Every timed delivery lies within a second of the latest of every other source that has not
// delivered its last sample of the list yet.
void ExpectWithinASecond(const std::vector<DELIVERY>& deliveries, int nSources) {
    std::vector<size_t> left(static_cast<size_t>(nSources), 0);
    for (const DELIVERY& d : deliveries) ++left[static_cast<size_t>(d.source)];
    // Every source counts from where the first delivery is.
    std::vector<REFERENCE_TIME> reached(static_cast<size_t>(nSources),
                                        deliveries.empty() ? 0 : deliveries.front().rtStart);
    for (const DELIVERY& d : deliveries) {
        --left[static_cast<size_t>(d.source)];
        if (!d.bTimed) continue;
        for (int other = 0; other < nSources; ++other) {
            if (other == d.source || left[static_cast<size_t>(other)] == 0) continue;
            EXPECT_LE(d.rtStart - reached[static_cast<size_t>(other)], kSecond)
                << "source " << d.source << " at " << d.rtStart << ", source " << other << " at "
                << reached[static_cast<size_t>(other)];
        }
        reached[static_cast<size_t>(d.source)] =
            std::max(reached[static_cast<size_t>(d.source)], d.rtStart);
    }
}

TEST(PacingWindowTest, SourcesTakeTurnsInHalfSecondRoundsInTheSameOrderWhateverTheirSpeed) {
    std::vector<DELIVERY> first;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        WindowHolder w;
        DeliveryOrder order;
        // Pictures every 40 ms, audio frames every 24 ms and 26.1 ms; the video has a piece
        // without a time after its second picture.
        std::vector<std::optional<REFERENCE_TIME>> video = Every(400'000, 0, 4 * kSecond);
        video.insert(video.begin() + 2, std::nullopt);
        CScriptedSource a(0, video, &order, run > 0);
        CScriptedSource b(1, Every(240'000, 0, 4 * kSecond), &order, run > 0);
        CScriptedSource c(2, Every(261'224, 0, 3 * kSecond), &order, run > 0);
        w.Seat();
        w.Seat();
        w.Seat();
        ASSERT_TRUE(w.RunToTheEnd({&a, &b, &c}, &order));
        EXPECT_EQ(S_FALSE, a.Ended());
        EXPECT_EQ(video.size() + 167 + 115, order.deliveries.size());
        ExpectWithinASecond(order.deliveries, 3);
        // Each turn: one source's samples of one half second, the rounds one after another.
        REFERENCE_TIME rtRound = 0;
        int last = -1;
        for (const DELIVERY& d : order.deliveries) {
            if (!d.bTimed) continue;
            const REFERENCE_TIME rtThis = d.rtStart / CPacingWindow::kRound;
            EXPECT_TRUE(rtThis > rtRound || (rtThis == rtRound && d.source >= last))
                << "source " << d.source << " at " << d.rtStart;
            rtRound = rtThis;
            last = d.source;
        }
        if (run == 0) first = order.deliveries;
        EXPECT_EQ(first, order.deliveries);
    }
}

TEST(PacingWindowTest, AGapInOneStreamOrInAllOfThemStopsNobody) {
    struct CASE {
        const char* name;
        REFERENCE_TIME rtGapOfB;
        REFERENCE_TIME rtGapOfAll;
    };
    const CASE cases[] = {{"one stream jumps 5 s", 5 * kSecond, 0},
                          {"every stream jumps 1000 s", 0, 1000 * kSecond}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHolder w;
        DeliveryOrder order;
        std::vector<std::optional<REFERENCE_TIME>> a = Every(400'000, 0, kSecond);
        std::vector<std::optional<REFERENCE_TIME>> more =
            Every(400'000, kSecond + c.rtGapOfAll, 8 * kSecond + c.rtGapOfAll);
        a.insert(a.end(), more.begin(), more.end());
        std::vector<std::optional<REFERENCE_TIME>> b = Every(240'000, 0, kSecond);
        more = Every(240'000, kSecond + c.rtGapOfB + c.rtGapOfAll, 8 * kSecond + c.rtGapOfAll);
        b.insert(b.end(), more.begin(), more.end());
        CScriptedSource sa(0, a, &order);
        CScriptedSource sb(1, b, &order);
        w.Seat();
        w.Seat();
        ASSERT_TRUE(w.RunToTheEnd({&sa, &sb}, &order));
        EXPECT_EQ(a.size() + b.size(), order.deliveries.size());
        // Across a gap of one stream the other goes on alone: only a stream that has samples
        // there holds it to the window. Across a gap of all, both keep to it on either side.
        if (c.rtGapOfB == 0) {
            std::vector<DELIVERY> before, after;
            for (const DELIVERY& d : order.deliveries) {
                (d.rtStart < kSecond ? before : after).push_back(d);
            }
            ExpectWithinASecond(before, 2);
            ExpectWithinASecond(after, 2);
            ASSERT_FALSE(after.empty());
            EXPECT_EQ(kSecond + c.rtGapOfAll, after.front().rtStart);
        }
    }
}

TEST(PacingWindowTest, AnEndedOrFailedSourceHoldsNobodyBack) {
    for (const HRESULT hrEnd : {S_FALSE, E_FAIL}) {
        SCOPED_TRACE(hrEnd);
        WindowHolder w;
        DeliveryOrder order;
        CScriptedSource ending(0, Every(240'000, 0, kSecond), &order, false, hrEnd);
        CScriptedSource going(1, Every(400'000, 0, 10 * kSecond), &order);
        w.Seat();
        w.Seat();
        ASSERT_TRUE(w.RunToTheEnd({&ending, &going}, &order));
        EXPECT_EQ(hrEnd, ending.Ended());
        EXPECT_EQ(S_FALSE, going.Ended());
        EXPECT_EQ(42u + 250u, order.deliveries.size());
    }
}

// Blocks in its first PrepareSample until released, as a source reading a slow pipe does.
class CBlockedSource final : public IPacedSource {
public:
    HRESULT PrepareSample(bool* pbTimed, REFERENCE_TIME* prtStart) override {
        std::unique_lock<std::mutex> lock(m_Mutex);
        ++m_nCalls;
        m_Changed.notify_all();
        m_Changed.wait(lock, [&] { return m_bReleased; });
        *pbTimed = true;
        *prtStart = 0;
        return S_OK;
    }
    HRESULT DeliverPrepared() override {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_nDelivered;
        return S_OK;
    }
    void StreamingEnded(HRESULT) override {}
    bool WaitForCall() {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                                  [&] { return m_nCalls > 0; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bReleased = true;
        m_Changed.notify_all();
    }
    int Calls() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_nCalls;
    }
    int Delivered() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_nDelivered;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_bReleased = false;
    int m_nCalls = 0;
    int m_nDelivered = 0;
};

TEST(PacingWindowTest, LeavingWaitsForTheCallUnderWayAndNothingIsCalledAfterIt) {
    WindowHolder w;
    CBlockedSource blocked;
    const int seat = w.Seat();
    ASSERT_EQ(S_OK, w.pWindow->Start(seat, &blocked));
    ASSERT_TRUE(blocked.WaitForCall());
    w.pWindow->Cancel(seat);
    std::future<void> left = std::async(std::launch::async, [&] { w.pWindow->Leave(seat); });
    EXPECT_EQ(std::future_status::timeout, left.wait_for(std::chrono::milliseconds(50)));
    blocked.Release();
    ASSERT_EQ(std::future_status::ready, left.wait_for(std::chrono::milliseconds(kWaitMs)));
    // Cancelled, the seat lost its turn: the sample it made ready was never delivered.
    EXPECT_EQ(1, blocked.Calls());
    EXPECT_EQ(0, blocked.Delivered());

    // Armed and started again, a new run begins with it.
    DeliveryOrder order;
    CScriptedSource again(0, Every(400'000, 0, kSecond), &order);
    w.pWindow->Arm(seat);
    ASSERT_TRUE(w.RunToTheEnd({&again}, &order));
    EXPECT_EQ(25u, order.deliveries.size());
}

TEST(PacingWindowTest, ASeatArmedButNotStreamingYetHoldsTheOthersAtItsTurn) {
    WindowHolder w;
    DeliveryOrder order;
    CScriptedSource late(0, Every(400'000, 0, 2 * kSecond), &order);
    CScriptedSource early(1, Every(400'000, 0, 2 * kSecond), &order);
    w.Seat();
    const int second = w.Seat();
    ASSERT_EQ(S_OK, w.pWindow->Start(second, &early));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard<std::mutex> lock(order.mutex);
        EXPECT_TRUE(order.deliveries.empty());
    }
    ASSERT_EQ(S_OK, w.pWindow->Start(w.seats[0], &late));
    std::unique_lock<std::mutex> lock(order.mutex);
    ASSERT_TRUE(order.changed.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                                       [&] { return order.nEnded == 2; }));
    ASSERT_FALSE(order.deliveries.empty());
    EXPECT_EQ(0, order.deliveries.front().source);
    ExpectWithinASecond(order.deliveries, 2);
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
          m_Stream(stream),
          m_bSlow(bSlow) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT Receive(IMediaSample* pSample) override {
        const HRESULT hr = CBaseInputPin::Receive(pSample);
        if (hr != S_OK) return hr;
        REFERENCE_TIME rtStart = 0;
        REFERENCE_TIME rtStop = 0;
        const bool bTimed = SUCCEEDED(pSample->GetTime(&rtStart, &rtStop));
        m_pLog->Add({m_Stream, false, bTimed, rtStart});
        // Gives the other stream every chance to run ahead.
        if (m_bSlow) std::this_thread::yield();
        return S_OK;
    }
    HRESULT EndOfStream() override {
        m_pLog->Add({m_Stream, true, false, 0});
        m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0);
        return S_OK;
    }

private:
    DeliveryLog* m_pLog;
    int m_Stream;
    bool m_bSlow;
};

class CLoggingSinkFilter final : public CBaseFilter {
public:
    CLoggingSinkFilter(DeliveryLog* pLog, int stream, bool bSlow, HRESULT* phr)
        : CBaseFilter(L"logging sink", nullptr, &m_csFilter, GUID_NULL, phr),
          m_Pin(this, &m_csFilter, phr, pLog, stream, bSlow) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_Pin : nullptr; }

private:
    CCritSec m_csFilter;
    CLoggingSinkPin m_Pin;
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
    ASSERT_EQ(S_OK, m_Graph->AddFilter(video.Get(), L"Video"));
    ASSERT_EQ(S_OK, m_Graph->AddFilter(audio.Get(), L"Audio"));
    ASSERT_EQ(S_OK, m_Graph->AddFilter(videoSink.Get(), L"Video sink"));
    ASSERT_EQ(S_OK, m_Graph->AddFilter(audioSink.Get(), L"Audio sink"));
    ASSERT_EQ(S_OK, Connect(video.Get(), pVideoSink));
    ASSERT_EQ(S_OK, Connect(audio.Get(), pAudioSink));

    // Two runs: the second starts both sources again from media time 0 (and from the end of
    // their streams, so it ends at once).
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(S_OK, m_Control->Run());
        EXPECT_EQ(EC_COMPLETE, WaitForCompletion());
        ASSERT_EQ(S_OK, m_Control->Stop());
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
