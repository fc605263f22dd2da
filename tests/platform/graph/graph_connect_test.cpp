// Filters joining and leaving the graph, and direct connections with and without a type.
#include <string>

#include "tests/platform/graph/graph_test_support.h"

namespace {

// Checks how a filter graph takes filters in, names, lists and drops them, and how it connects two
// pins, by calling the graph and then asking the filters and pins what they now hold. NameInGraph
// serves the membership tests: it reads back the name and graph pointer that a filter was given on
// joining. The connection tests start from a source and sink already in the graph, and vary the
// media type, the allocator wishes or the graph's state. Connections can change only while the
// graph is stopped, so the order of Pause, Stop and ConnectDirect matters.
std::wstring NameInGraph(IBaseFilter* pFilter, IFilterGraph** ppGraph = nullptr) {
    FILTER_INFO info{};
    EXPECT_EQ(S_OK, pFilter->QueryFilterInfo(&info));
    // QueryFilterInfo adds a reference to the graph it hands out. Either the caller takes that
    // reference over through ppGraph, or it is released here; otherwise the graph would leak.
    if (ppGraph != nullptr) {
        *ppGraph = info.pGraph;
    } else if (info.pGraph != nullptr) {
        info.pGraph->Release();
    }
    return info.achName;
}

using GraphMembershipTest = GraphTest;

TEST_F(GraphMembershipTest, NamesAreMadeUniqueAndFound) {
    SourceAndSink first = AddPair(L"Source", L"Sink");
    TComPtr<CRecordingSinkFilter> second;
    TComPtr<CRecordingSinkFilter> unnamed;
    ASSERT_EQ(S_OK, CRecordingSinkFilter::Create(GUID_NULL, GUID_NULL, second.Out()));
    ASSERT_EQ(S_OK, CRecordingSinkFilter::Create(GUID_NULL, GUID_NULL, unnamed.Out()));

    // The name is already taken by the first sink. The filter still joins, under a changed name,
    // and the success code other than S_OK tells the caller so.
    EXPECT_EQ(VFW_S_DUPLICATE_NAME, m_Graph->AddFilter(second.Get(), L"Sink"));
    EXPECT_EQ(L"Sink 0001", NameInGraph(second.Get()));
    // A null name is allowed: the graph makes one up, and the test asks only that it is not empty.
    EXPECT_EQ(S_OK, m_Graph->AddFilter(unnamed.Get(), nullptr));
    EXPECT_FALSE(NameInGraph(unnamed.Get()).empty());
    // One filter cannot join twice, even under a free name. The lookup of "Sink 0001" further down
    // shows that the refused call left the first name in place.
    EXPECT_EQ(E_INVALIDARG, m_Graph->AddFilter(second.Get(), L"Again"));

    IFilterGraph* pJoined = nullptr;
    NameInGraph(second.Get(), &pJoined);
    EXPECT_EQ(m_Graph.Get(), pJoined);
    if (pJoined != nullptr) pJoined->Release();

    // The call succeeds but gives the sink no clock, which GetSyncSource reports as S_OK with a
    // null pointer.
    EXPECT_EQ(S_OK, m_Graph->SetDefaultSyncSource());
    TComPtr<IReferenceClock> clock;
    EXPECT_EQ(S_OK, first.sink->GetSyncSource(clock.Out()));
    EXPECT_FALSE(clock);

    TComPtr<IBaseFilter> found;
    ASSERT_EQ(S_OK, m_Graph->FindFilterByName(L"Sink 0001", found.Out()));
    EXPECT_EQ(static_cast<IBaseFilter*>(second.Get()), found.Get());
    // The variable still held the second sink from the lookup before, so the check after this call
    // shows that a failed lookup leaves no stale filter behind.
    EXPECT_EQ(VFW_E_NOT_FOUND, m_Graph->FindFilterByName(L"Nobody", found.Out()));
    EXPECT_FALSE(found);
}

TEST_F(GraphMembershipTest, EnumeratorReportsChangesToTheFilterList) {
    SourceAndSink pair = AddPair();
    TComPtr<IEnumFilters> filters;
    ASSERT_EQ(S_OK, m_Graph->EnumFilters(filters.Out()));
    IBaseFilter* fetched[3] = {};
    ULONG nFetched = 0;
    // Three are asked for and two exist, so the result is S_FALSE with nFetched at 2. Each pointer
    // fetched carries a reference, which the two Release calls give back.
    ASSERT_EQ(S_FALSE, filters->Next(3, fetched, &nFetched));
    ASSERT_EQ(2u, nFetched);
    EXPECT_EQ(static_cast<IBaseFilter*>(pair.source.Get()), fetched[0]);
    EXPECT_EQ(static_cast<IBaseFilter*>(pair.sink.Get()), fetched[1]);
    fetched[0]->Release();
    fetched[1]->Release();

    ASSERT_EQ(S_OK, m_Graph->RemoveFilter(pair.sink.Get()));
    // The removal made the enumerator stale, and Reset brings it up to date. The clone is taken in
    // that state, so the next AddFilter puts both of them out of sync.
    ASSERT_EQ(S_OK, filters->Reset());
    TComPtr<IEnumFilters> clone;
    ASSERT_EQ(S_OK, filters->Clone(clone.Out()));
    ASSERT_EQ(S_OK, m_Graph->AddFilter(pair.sink.Get(), L"Sink"));
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, filters->Next(1, fetched, &nFetched));
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, clone->Skip(1));
    ASSERT_EQ(S_OK, filters->Reset());
    // After Reset the list again has two filters: Skip(2) lands exactly on the end, and one step
    // more gives S_FALSE.
    EXPECT_EQ(S_OK, filters->Skip(2));
    EXPECT_EQ(S_FALSE, filters->Skip(1));
}

TEST_F(GraphMembershipTest, RemovingAFilterDisconnectsItAndLeavesTheGraph) {
    SourceAndSink pair = ConnectedPair({});
    EXPECT_EQ(E_POINTER, m_Graph->RemoveFilter(nullptr));
    ASSERT_EQ(S_OK, m_Graph->RemoveFilter(pair.sink.Get()));
    EXPECT_FALSE(pair.sink->Pin()->IsConnected());
    EXPECT_FALSE(pair.source->Pin()->IsConnected());
    // Starts as a value that is not null, so the null check passes only if NameInGraph really
    // wrote to it. It must never be dereferenced.
    IFilterGraph* pJoined = reinterpret_cast<IFilterGraph*>(1);
    NameInGraph(pair.sink.Get(), &pJoined);
    EXPECT_EQ(nullptr, pJoined);
    EXPECT_EQ(VFW_E_NOT_FOUND, m_Graph->RemoveFilter(pair.sink.Get()));
}

using GraphConnectTest = GraphTest;

struct ConnectCase {
    const char* name;
    // When false, ConnectDirect gets a null type and the two GUIDs that follow have no effect.
    bool bGiveType;
    GUID majorType;
    GUID subtype;
    GUID sinkSubtype;
    bool bConnects;
};

class GraphConnectTypeTest : public GraphTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(GraphConnectTypeTest, ConnectsWithTheTypeBothPinsAccept) {
    const ConnectCase& c = GetParam();
    SourceAndSink pair = AddPair(L"Source", L"Sink", c.sinkSubtype);
    CMediaType mt(&c.majorType);
    mt.SetSubtype(&c.subtype);
    const HRESULT hr = m_Graph->ConnectDirect(PinOf(pair.source.Get()), PinOf(pair.sink.Get()),
                                              c.bGiveType ? &mt : nullptr);
    if (c.bConnects) {
        ASSERT_EQ(S_OK, hr);
    } else {
        // Any failure code will do here; the stream prints the one received in hexadecimal.
        ASSERT_TRUE(FAILED(hr)) << std::hex << hr;
    }
    // Both ends must match the result, so a refused connection may not leave one pin connected.
    EXPECT_EQ(SUCCEEDED(hr), pair.source->Pin()->IsConnected());
    EXPECT_EQ(SUCCEEDED(hr), pair.sink->Pin()->IsConnected());
    if (FAILED(hr)) return;
    AM_MEDIA_TYPE agreed{};
    ASSERT_EQ(S_OK, PinOf(pair.sink.Get())->ConnectionMediaType(&agreed));
    // The agreed type is complete even where the request was not: "MajorTypeOnly" passes GUID_NULL
    // as subtype and still ends with MEDIASUBTYPE_MPEG1System.
    EXPECT_EQ(MEDIATYPE_Stream, agreed.majortype);
    EXPECT_EQ(MEDIASUBTYPE_MPEG1System, agreed.subtype);
    // ConnectionMediaType fills in a copy whose format block belongs to the caller.
    FreeMediaType(agreed);
}

// The lambda turns each case's name into the test's suffix, so names must be unique and made of
// characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(
    Types, GraphConnectTypeTest,
    ::testing::Values(ConnectCase{"NoType", false, GUID_NULL, GUID_NULL, MEDIASUBTYPE_MPEG1System,
                                  true},
                      ConnectCase{"FullType", true, MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1System,
                                  MEDIASUBTYPE_MPEG1System, true},
                      ConnectCase{"MajorTypeOnly", true, MEDIATYPE_Stream, GUID_NULL,
                                  MEDIASUBTYPE_MPEG1System, true},
                      ConnectCase{"SinkWantsAnotherSubtype", false, GUID_NULL, GUID_NULL,
                                  MEDIASUBTYPE_MPEG1Video, false},
                      ConnectCase{"TypeTheSourceDoesNotOffer", true, MEDIATYPE_Audio, GUID_NULL,
                                  GUID_NULL, false}),
    [](const ::testing::TestParamInfo<ConnectCase>& testCase) { return testCase.param.name; });

TEST_F(GraphConnectTest, PinsAgreeOnOneAllocatorThatMeetsBothSides) {
    SourceAndSink pair = AddPair();
    // Both wishes are set before connecting, because the allocator is settled during the
    // connection. The source wants 3 buffers of 1000 bytes and the sink 2 of 4096 aligned to 4, so
    // the result needs at least 3 buffers of at least 4096 bytes.
    pair.source->Pin()->SetAllocatorRequest(ALLOCATOR_PROPERTIES{3, 1000, 1, 0});
    pair.sink->Pin()->SetAllocatorRequirements(ALLOCATOR_PROPERTIES{2, 4096, 4, 0});
    ASSERT_EQ(S_OK,
              m_Graph->ConnectDirect(PinOf(pair.source.Get()), PinOf(pair.sink.Get()), nullptr));
    TComPtr<IMemAllocator> sinkAllocator =
        TComPtr<IMemAllocator>::Attach(pair.sink->Pin()->Allocator());
    ASSERT_TRUE(sinkAllocator);
    EXPECT_EQ(pair.source->Pin()->Allocator(), sinkAllocator.Get());
    ALLOCATOR_PROPERTIES props{};
    ASSERT_EQ(S_OK, sinkAllocator->GetProperties(&props));
    EXPECT_GE(props.cBuffers, 3);
    EXPECT_GE(props.cbBuffer, 4096);
    EXPECT_EQ(0, props.cbAlign % 4);
    // The source must have noted what the allocator really provides, not what it asked for.
    const ALLOCATOR_PROPERTIES agreed = pair.source->Pin()->AgreedAllocator();
    EXPECT_EQ(props.cBuffers, agreed.cBuffers);
    EXPECT_EQ(props.cbBuffer, agreed.cbBuffer);
}

TEST_F(GraphConnectTest, RefusesPinsOutsideTheGraphWrongDirectionsAndActiveGraphs) {
    SourceAndSink pair = AddPair();
    TComPtr<CRecordingSinkFilter> stranger;
    ASSERT_EQ(S_OK, CRecordingSinkFilter::Create(GUID_NULL, GUID_NULL, stranger.Out()));
    IPin* pOut = PinOf(pair.source.Get());
    IPin* pIn = PinOf(pair.sink.Get());

    EXPECT_EQ(VFW_E_NOT_IN_GRAPH, m_Graph->ConnectDirect(pOut, PinOf(stranger.Get()), nullptr));
    // The output pin has to come first; here the two are swapped.
    EXPECT_EQ(VFW_E_INVALID_DIRECTION, m_Graph->ConnectDirect(pIn, pOut, nullptr));
    EXPECT_EQ(E_POINTER, m_Graph->ConnectDirect(pOut, nullptr, nullptr));
    // While paused, neither connecting nor removing is allowed. The same ConnectDirect succeeds
    // after Stop, so the refusals changed nothing.
    ASSERT_EQ(S_OK, m_Control->Pause());
    EXPECT_EQ(VFW_E_NOT_STOPPED, m_Graph->ConnectDirect(pOut, pIn, nullptr));
    EXPECT_EQ(VFW_E_NOT_STOPPED, m_Graph->RemoveFilter(pair.sink.Get()));
    ASSERT_EQ(S_OK, m_Control->Stop());
    EXPECT_EQ(S_OK, m_Graph->ConnectDirect(pOut, pIn, nullptr));
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, m_Graph->ConnectDirect(pOut, pIn, nullptr));
}

TEST_F(GraphConnectTest, DisconnectAndReconnect) {
    SourceAndSink pair = ConnectedPair({});
    IPin* pOut = PinOf(pair.source.Get());
    IPin* pIn = PinOf(pair.sink.Get());
    // Reconnect is given only the input pin and has to find the other end itself, then restore the
    // same pair.
    ASSERT_EQ(S_OK, m_Graph->Reconnect(pIn));
    EXPECT_TRUE(pair.source->Pin()->IsConnected());
    EXPECT_EQ(pOut, pair.sink->Pin()->GetConnected());

    // Disconnect acts on one pin only, so each side needs its own call. The S_OK for pIn shows
    // that it was still connected after pOut was released; a further call gives S_FALSE.
    ASSERT_EQ(S_OK, m_Graph->Disconnect(pOut));
    ASSERT_EQ(S_OK, m_Graph->Disconnect(pIn));
    EXPECT_FALSE(pair.sink->Pin()->IsConnected());
    EXPECT_EQ(S_FALSE, m_Graph->Disconnect(pIn));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, m_Graph->Reconnect(pIn));
}

}  // namespace
