/*
 * Exercises the filter and pin base classes through TestFilter: enumeration, shared reference
 * counts, joining a graph, connecting, streaming, flushing and error handling. FilterHolder keeps
 * the reference that holds a filter alive during a test. ConnectedPair builds on it with a source
 * whose output is connected to a sink's input, while the sink reports to a recording graph.
 * Samples come from the allocator agreed on at connection, so a test pauses the source before it
 * asks for a buffer, and the sink before it expects Receive to take one.
 */
#include <gtest/gtest.h>

#include <cwchar>

#include "platform/com/task_memory.h"
#include "tests/platform/dshow/allocator_fixture.h"
#include "tests/platform/dshow/test_filters.h"

namespace {

using tarn::test::AcceptedType;
using tarn::test::AllocatorHolder;
using tarn::test::EventRecordingGraph;
using tarn::test::TestFilter;

// Holds one reference on a new filter for the length of a test.
class FilterHolder {
public:
    explicit FilterHolder(int inputPins, bool withOutput = true)
        : m_pFilter(new TestFilter(inputPins, withOutput)) {
        // A new filter starts with a count of zero, so this makes it one. The Release in the
        // destructor brings it back to zero, and the filter then deletes itself.
        m_pFilter->AddRef();
    }
    ~FilterHolder() { m_pFilter->Release(); }
    // A copy would release the same single reference a second time.
    FilterHolder(const FilterHolder&) = delete;
    FilterHolder& operator=(const FilterHolder&) = delete;
    TestFilter* operator->() const { return m_pFilter; }
    TestFilter* get() const { return m_pFilter; }

private:
    TestFilter* m_pFilter;
};

// An enumerator remembers the pin version it was made under. AddInputPin raises that version, so
// the enumerator refuses to go on until Reset takes up the new one.
TEST(CBaseFilter, EnumeratorMadeBeforeAPinIsAddedIsOutOfSyncUntilReset) {
    FilterHolder filter(1);
    IEnumPins* pEnum = nullptr;
    ASSERT_EQ(S_OK, filter->EnumPins(&pEnum));

    filter->AddInputPin();
    IPin* pins[3] = {};
    // Preset to a non-zero value, so the check below proves that a refused Next writes zero.
    ULONG fetched = 7;
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pEnum->Next(3, pins, &fetched));
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pEnum->Skip(1));
    IEnumPins* pClone = nullptr;
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pEnum->Clone(&pClone));

    ASSERT_EQ(S_OK, pEnum->Reset());
    // One input from the constructor, one added and the output make three pins. GetPin numbers the
    // inputs first, so the output comes at index 2.
    EXPECT_EQ(S_OK, pEnum->Next(3, pins, &fetched));
    EXPECT_EQ(3u, fetched);
    EXPECT_EQ(static_cast<IPin*>(filter->Input(1)), pins[1]);
    EXPECT_EQ(static_cast<IPin*>(filter->Output()), pins[2]);
    // Next adds a reference for each pin it returns. Pins share the filter's count, so one left
    // over would keep the whole filter alive.
    for (IPin* pPin : pins) pPin->Release();
    EXPECT_EQ(S_FALSE, pEnum->Next(1, pins, nullptr));
    pEnum->Release();
}

TEST(CBaseFilter, PinsShareTheFilterCountAndKnowTheirFilter) {
    const LONG before = CBaseObject::ObjectsActive();
    {
        FilterHolder filter(1);
        IPin* pPin = filter->Input(0);
        // The holder's reference is the first, the pin's AddRef makes two and the filter's makes
        // three: one count serves them all.
        EXPECT_EQ(2u, pPin->AddRef());
        EXPECT_EQ(3u, filter->AddRef());
        filter->Release();
        PIN_INFO info{};
        ASSERT_EQ(S_OK, pPin->QueryPinInfo(&info));
        EXPECT_EQ(static_cast<IBaseFilter*>(filter.get()), info.pFilter);
        EXPECT_EQ(PINDIR_INPUT, info.dir);
        EXPECT_EQ(0, std::wcscmp(L"In", info.achName));
        // QueryPinInfo returns the filter with a reference that the caller has to give back.
        info.pFilter->Release();
        LPWSTR pId = nullptr;
        ASSERT_EQ(S_OK, pPin->QueryId(&pId));
        EXPECT_EQ(0, std::wcscmp(L"In", pId));
        // The id string is a task memory copy owned by the caller, unlike the name array inside
        // PIN_INFO.
        CoTaskMemFree(pId);
        pPin->Release();
        // The filter, its input pin and its output pin each count as one active object.
        EXPECT_EQ(before + 3, CBaseObject::ObjectsActive());
    }
    EXPECT_EQ(before, CBaseObject::ObjectsActive());
}

TEST(CBaseFilter, JoinFilterGraphNamesTheFilterAndRoutesEvents) {
    FilterHolder filter(1);
    EventRecordingGraph graph;
    // Outside a graph there is no event sink, so the event is refused instead of being lost
    // silently.
    EXPECT_EQ(E_NOTIMPL, filter->NotifyEvent(EC_COMPLETE, S_OK, 0));
    ASSERT_EQ(S_OK, filter->JoinFilterGraph(&graph, L"Sink"));

    FILTER_INFO info{};
    ASSERT_EQ(S_OK, filter->QueryFilterInfo(&info));
    EXPECT_EQ(0, std::wcscmp(L"Sink", info.achName));
    EXPECT_EQ(static_cast<IFilterGraph*>(&graph), info.pGraph);
    info.pGraph->Release();

    EXPECT_EQ(S_OK, filter->NotifyEvent(EC_COMPLETE, S_OK, 0));
    ASSERT_EQ(1u, graph.m_Events.size());
    // The test passed 0 as the second parameter. For EC_COMPLETE the filter puts in its own
    // IBaseFilter pointer, which tells the graph who has finished.
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(filter.get())),
              graph.m_Events[0].param2);

    ASSERT_EQ(S_OK, filter->JoinFilterGraph(nullptr, nullptr));
    EXPECT_EQ(E_NOTIMPL, filter->NotifyEvent(EC_COMPLETE, S_OK, 0));
}

// A source filter's output connected to a sink filter's input.
class ConnectedPair : public ::testing::Test {
protected:
    FilterHolder m_Source{0};
    // One input and no output; the source above is the reverse.
    FilterHolder m_Sink{1, false};
    EventRecordingGraph m_Graph;

    // The sink joins the graph first, so that errors raised by its input pin end up in m_Graph.
    // The null type leaves the pins to settle on one themselves.
    void SetUp() override {
        ASSERT_EQ(S_OK, m_Sink->JoinFilterGraph(&m_Graph, L"Sink"));
        ASSERT_EQ(S_OK, m_Source->Output()->Connect(m_Sink->Input(0), nullptr));
    }
    // Both filters stop first because Disconnect is refused while a filter is active. Each pin is
    // then disconnected on its own, since a pin clears only its own side and holds a reference on
    // its peer until then.
    void TearDown() override {
        m_Source->Stop();
        m_Sink->Stop();
        m_Source->Output()->Disconnect();
        m_Sink->Input(0)->Disconnect();
    }

    // A sample from the source's allocator; the caller releases it.
    IMediaSample* DeliveryBuffer() {
        IMediaSample* pSample = nullptr;
        // Works only while the source is paused or running, because the allocator is committed
        // then. On failure the result stays null, which callers check before use.
        EXPECT_EQ(S_OK, m_Source->Output()->GetDeliveryBuffer(&pSample, nullptr, nullptr, 0));
        return pSample;
    }
};

TEST_F(ConnectedPair, ConnectionAgreesOnTheOfferedTypeAndAnAllocator) {
    EXPECT_EQ(AcceptedType(), m_Sink->Input(0)->CurrentMediaType());
    // The buffer size is settled once for the whole connection.
    EXPECT_EQ(1, m_Source->Output()->m_nDecideBufferSize);
    EXPECT_EQ(static_cast<IPin*>(m_Sink->Input(0)), m_Source->Output()->GetConnected());
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, m_Source->Output()->Connect(m_Sink->Input(0), nullptr));

    ALLOCATOR_PROPERTIES props{};
    ASSERT_EQ(S_OK, m_Source->Output()->Allocator()->GetProperties(&props));
    // These are the two buffers of 1000 bytes that TestOutputPin::DecideBufferSize asks for.
    EXPECT_EQ(2, props.cBuffers);
    EXPECT_EQ(1000, props.cbBuffer);

    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(S_OK, m_Source->Output()->ConnectionMediaType(&mt));
    EXPECT_EQ(MEDIASUBTYPE_MPEG1AudioPayload, mt.subtype);
    // The pin filled mt with a copy; this frees what the copy owns, not the structure on the
    // stack.
    FreeMediaType(mt);
}

TEST(CBasePin, ConnectRefusesTypesAndDirectionsThatDoNotFit) {
    FilterHolder source(0);
    FilterHolder sink(1, false);
    FilterHolder otherSource(0);

    CMediaType video(&MEDIATYPE_Video);
    video.SetSubtype(&MEDIASUBTYPE_MPEG1Payload);
    video.SetFormatType(&FORMAT_MPEGVideo);
    ASSERT_TRUE(video.SetFormat(reinterpret_cast<const BYTE*>("seq"), 3));
    // With its format type set the type counts as complete, so it is proposed as it stands and
    // refused by CheckMediaType.
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, source->Output()->Connect(sink->Input(0), &video));
    CMediaType partialVideo(&MEDIATYPE_Video);
    // With only a major type it acts as a pattern for the offered types. The single offer is
    // audio, so nothing matches and the error differs from the one above.
    EXPECT_EQ(VFW_E_NO_ACCEPTABLE_TYPES, source->Output()->Connect(sink->Input(0), &partialVideo));
    EXPECT_EQ(VFW_E_INVALID_DIRECTION, source->Output()->Connect(otherSource->Output(), nullptr));
    EXPECT_FALSE(source->Output()->IsConnected());
    EXPECT_FALSE(sink->Input(0)->IsConnected());
    EXPECT_EQ(nullptr, source->Output()->Allocator());
}

TEST_F(ConnectedPair, ActiveCommitsAndStopDecommitsTheAllocator) {
    IMediaSample* pSample = nullptr;
    // Connecting chooses an allocator but does not commit it.
    EXPECT_EQ(VFW_E_NOT_COMMITTED,
              m_Source->Output()->GetDeliveryBuffer(&pSample, nullptr, nullptr, 0));
    // The sink goes first, so that it is ready when the source starts to deliver.
    ASSERT_EQ(S_OK, m_Sink->Pause());
    ASSERT_EQ(S_OK, m_Source->Pause());
    pSample = DeliveryBuffer();
    ASSERT_NE(nullptr, pSample);
    EXPECT_EQ(VFW_E_NOT_STOPPED, m_Source->Output()->Disconnect());
    EXPECT_EQ(S_OK, m_Source->Output()->Deliver(pSample));
    EXPECT_EQ(1, m_Sink->Input(0)->m_nReceived);
    pSample->Release();

    ASSERT_EQ(S_OK, m_Source->Stop());
    EXPECT_EQ(VFW_E_NOT_COMMITTED,
              m_Source->Output()->GetDeliveryBuffer(&pSample, nullptr, nullptr, 0));

    // Running again from Stopped goes through Pause, which commits once more.
    ASSERT_EQ(S_OK, m_Source->Run(0));
    FILTER_STATE state = State_Stopped;
    EXPECT_EQ(S_OK, m_Source->GetState(0, &state));
    EXPECT_EQ(State_Running, state);
    pSample = DeliveryBuffer();
    ASSERT_NE(nullptr, pSample);
    pSample->Release();
}

TEST_F(ConnectedPair, ReceiveChecksStateFlushingAndRunTimeError) {
    IMediaSample* pSample = nullptr;
    // Only the source is paused: it can hand out a sample while the sink is still stopped.
    ASSERT_EQ(S_OK, m_Source->Pause());
    pSample = DeliveryBuffer();
    ASSERT_NE(nullptr, pSample);
    auto* pInput = m_Sink->Input(0);

    EXPECT_EQ(VFW_E_WRONG_STATE, pInput->Receive(pSample));
    ASSERT_EQ(S_OK, m_Sink->Pause());
    EXPECT_EQ(S_OK, pInput->Receive(pSample));

    ASSERT_EQ(S_OK, pInput->BeginFlush());
    // Flushing drops the sample with a success code, so callers have to compare with S_OK to
    // notice.
    EXPECT_EQ(S_FALSE, pInput->Receive(pSample));
    ASSERT_EQ(S_OK, pInput->EndFlush());
    EXPECT_EQ(S_OK, pInput->Receive(pSample));

    pInput->SetRunTimeError(true);
    EXPECT_EQ(VFW_E_RUNTIME_ERROR, pInput->Receive(pSample));
    // EndFlush clears the error flag even without a BeginFlush before it.
    ASSERT_EQ(S_OK, pInput->EndFlush());
    EXPECT_EQ(S_OK, pInput->Receive(pSample));

    // Stopping makes the pin inactive, which clears the error too.
    pInput->SetRunTimeError(true);
    ASSERT_EQ(S_OK, m_Sink->Stop());
    ASSERT_EQ(S_OK, m_Sink->Pause());
    EXPECT_EQ(S_OK, pInput->Receive(pSample));
    // Refusing samples sends no event by itself, nor does setting the flag directly.
    EXPECT_TRUE(m_Graph.m_Events.empty());
    pSample->Release();
}

TEST_F(ConnectedPair, ReceiveReadsTheSampleProperties) {
    ASSERT_EQ(S_OK, m_Source->Pause());
    ASSERT_EQ(S_OK, m_Sink->Pause());
    IMediaSample* pSample = DeliveryBuffer();
    ASSERT_NE(nullptr, pSample);
    REFERENCE_TIME start = 400000;
    // With no end time only the start is marked valid, so the exact flag comparison below has no
    // stop flag.
    pSample->SetTime(&start, nullptr);
    pSample->SetSyncPoint(TRUE);
    pSample->SetActualDataLength(12);
    ASSERT_EQ(S_OK, m_Source->Output()->Deliver(pSample));
    const AM_SAMPLE2_PROPERTIES* pProps = m_Sink->Input(0)->SampleProps();
    EXPECT_EQ(AM_SAMPLE_TIMEVALID | AM_SAMPLE_SPLICEPOINT, pProps->dwSampleFlags);
    EXPECT_EQ(400000, pProps->tStart);
    EXPECT_EQ(12, pProps->lActual);
    pSample->Release();
}

TEST_F(ConnectedPair, ASampleWithARefusedTypeEndsTheStreamAndAbortsTheGraph) {
    ASSERT_EQ(S_OK, m_Source->Pause());
    ASSERT_EQ(S_OK, m_Sink->Pause());
    auto* pInput = m_Sink->Input(0);

    IMediaSample* pSample = DeliveryBuffer();
    ASSERT_NE(nullptr, pSample);
    CMediaType accepted = AcceptedType();
    ASSERT_EQ(S_OK, pSample->SetMediaType(&accepted));
    EXPECT_EQ(S_OK, pInput->Receive(pSample));
    EXPECT_EQ(0, pInput->m_nEndOfStream);

    CMediaType refused(&MEDIATYPE_Video);
    ASSERT_EQ(S_OK, pSample->SetMediaType(&refused));
    // The refusal sets the error flag, calls the pin's own EndOfStream and notifies the graph.
    // Receive returns one code while the event carries another.
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, pInput->Receive(pSample));
    EXPECT_TRUE(pInput->HasRunTimeError());
    EXPECT_EQ(1, pInput->m_nEndOfStream);
    ASSERT_EQ(1u, m_Graph.m_Events.size());
    EXPECT_EQ(EC_ERRORABORT, m_Graph.m_Events[0].code);
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, static_cast<HRESULT>(m_Graph.m_Events[0].param1));

    // Later samples are refused until the pin ends a flush.
    ASSERT_EQ(S_OK, pSample->SetMediaType(nullptr));
    EXPECT_EQ(VFW_E_RUNTIME_ERROR, pInput->Receive(pSample));
    pInput->EndFlush();
    EXPECT_EQ(S_OK, pInput->Receive(pSample));
    pSample->Release();
}

TEST_F(ConnectedPair, DeliveryHelpersReachThePeer) {
    auto* pInput = m_Sink->Input(0);
    EXPECT_EQ(S_OK, m_Source->Output()->DeliverNewSegment(100, 200, 1.5));
    EXPECT_EQ(100, pInput->CurrentStartTime());
    EXPECT_EQ(200, pInput->CurrentStopTime());
    EXPECT_EQ(1.5, pInput->CurrentRate());
    EXPECT_EQ(S_OK, m_Source->Output()->DeliverBeginFlush());
    EXPECT_TRUE(pInput->IsFlushing());
    EXPECT_EQ(S_OK, m_Source->Output()->DeliverEndFlush());
    EXPECT_FALSE(pInput->IsFlushing());
    EXPECT_EQ(S_OK, m_Source->Output()->DeliverEndOfStream());
    EXPECT_EQ(1, pInput->m_nEndOfStream);
}

TEST(CBaseInputPin, GetMediaTypeOffersNothingAndEnumerationEndsAtOnce) {
    FilterHolder sink(1, false);
    IEnumMediaTypes* pEnum = nullptr;
    ASSERT_EQ(S_OK, sink->Input(0)->EnumMediaTypes(&pEnum));
    AM_MEDIA_TYPE* pmt = nullptr;
    ULONG fetched = 1;
    // TestInputPin does not override GetMediaType; the enumerator takes the base's failure as the
    // end of the list.
    EXPECT_EQ(S_FALSE, pEnum->Next(1, &pmt, &fetched));
    EXPECT_EQ(0u, fetched);
    pEnum->Release();
    CMediaType mt;
    EXPECT_EQ(E_UNEXPECTED, sink->Input(0)->GetMediaType(0, &mt));
}

TEST(CBaseOutputPin, MediaTypeEnumeratorHandsOutCopiesAndFollowsTheTypeVersion) {
    FilterHolder source(0);
    IEnumMediaTypes* pEnum = nullptr;
    ASSERT_EQ(S_OK, source->Output()->EnumMediaTypes(&pEnum));
    AM_MEDIA_TYPE* types[2] = {};
    ULONG fetched = 0;
    // Two types were asked for and one exists: S_FALSE, with the count telling how many entries
    // are filled.
    EXPECT_EQ(S_FALSE, pEnum->Next(2, types, &fetched));
    ASSERT_EQ(1u, fetched);
    EXPECT_EQ(MEDIATYPE_Audio, types[0]->majortype);
    DeleteMediaType(types[0]);

    source->Output()->IncrementTypeVersion();
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pEnum->Next(1, types, &fetched));
    pEnum->Reset();
    // Reset took up the new version and went back to the start, so one Skip passes the only type
    // and the next finds none.
    EXPECT_EQ(S_OK, pEnum->Skip(1));
    EXPECT_EQ(S_FALSE, pEnum->Skip(1));
    pEnum->Release();
}

}  // namespace
