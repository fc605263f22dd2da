// The graph's event side without filters: the application's view of events that filters
// notify, how a run ends and when waiting is refused.
#include <gtest/gtest.h>

#include "platform/com/com_runtime.h"
#include "platform/dshow/dshow.h"
#include "platform/win32/event.h"
#include "tests/fixtures/com_ptr.h"

namespace {

// Drives a graph that holds no filters through its control, event and sink interfaces, which are
// three views of one object. The tests play the filters' part by calling Notify and the
// application's part by reading the queue or waiting for completion. Because the interfaces share
// one queue and one state, what goes in through the sink and the control shows up at the event
// side. A wait is accepted only between Run and the next Pause or Stop.
class GraphEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // three pointers without checking them.
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IMediaControl, m_Control.OutVoid()));
        ASSERT_EQ(S_OK, m_Control.As(IID_IMediaEvent, &m_Events));
        ASSERT_EQ(S_OK, m_Control.As(IID_IMediaEventSink, &m_Sink));
    }

    TComPtr<IMediaControl> m_Control;
    TComPtr<IMediaEvent> m_Events;
    TComPtr<IMediaEventSink> m_Sink;
};

TEST_F(GraphEventsTest, OneObjectAnswersEveryInterfaceWithOneIdentity) {
    TComPtr<IUnknown> viaControl;
    TComPtr<IUnknown> viaSink;
    ASSERT_EQ(S_OK, m_Control.As(IID_IUnknown, &viaControl));
    ASSERT_EQ(S_OK, m_Sink.As(IID_IUnknown, &viaSink));
    // COM promises the same pointer only for IUnknown, so identity is compared through it and not
    // through the other interfaces.
    EXPECT_EQ(viaControl.Get(), viaSink.Get());
    TComPtr<IFilterGraph> graph;
    EXPECT_EQ(S_OK, m_Events.As(IID_IFilterGraph, &graph));
    TComPtr<IUnknown> none;
    EXPECT_EQ(E_NOINTERFACE, m_Control.As(IID_IBaseFilter, &none));
}

TEST_F(GraphEventsTest, RefusesAggregation) {
    TComPtr<IUnknown> inner;
    // A non-null outer object is a request for aggregation, and that argument alone makes the
    // creation fail.
    EXPECT_EQ(CLASS_E_NOAGGREGATION,
              CoCreateInstance(CLSID_FilterGraph, m_Control.Get(), CLSCTX_INPROC_SERVER,
                               IID_IUnknown, inner.OutVoid()));
}

TEST_F(GraphEventsTest, WaitingNeedsARunningGraph) {
    LONG code = -1;
    // The code starts at -1, so the 0 checked next shows that a refused wait still writes its
    // output.
    EXPECT_EQ(VFW_E_WRONG_STATE, m_Events->WaitForCompletion(0, &code));
    EXPECT_EQ(0, code);
    ASSERT_EQ(S_OK, m_Control->Pause());
    EXPECT_EQ(VFW_E_WRONG_STATE, m_Events->WaitForCompletion(0, &code));
    ASSERT_EQ(S_OK, m_Control->Run());
    // In a running graph the wait is accepted, and E_ABORT now means that the timeout of 0 ran out
    // with no end in sight.
    EXPECT_EQ(E_ABORT, m_Events->WaitForCompletion(0, &code));
    EXPECT_EQ(0, code);
}

TEST_F(GraphEventsTest, QueuedEventsComeOutInOrderAndDriveTheEventHandle) {
    OAEVENT handle = 0;
    // The handle stays the graph's property, so the test must not close it.
    ASSERT_EQ(S_OK, m_Events->GetEventHandle(&handle));
    const HANDLE hEvent = reinterpret_cast<HANDLE>(handle);
    // A timeout of 0 only polls the handle, which is not signalled while the queue is empty.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(hEvent, 0));

    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    EXPECT_EQ(E_ABORT, m_Events->GetEvent(&code, &param1, &param2, 0));

    // Two different codes with different parameters let the reads below prove the order.
    ASSERT_EQ(S_OK, m_Sink->Notify(EC_USER, 1, 2));
    ASSERT_EQ(S_OK, m_Sink->Notify(EC_USER + 1, 3, 4));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hEvent, 0));
    ASSERT_EQ(S_OK, m_Events->GetEvent(&code, &param1, &param2, 0));
    EXPECT_EQ(EC_USER, code);
    EXPECT_EQ(1, param1);
    EXPECT_EQ(2, param2);
    EXPECT_EQ(S_OK, m_Events->FreeEventParams(code, param1, param2));
    ASSERT_EQ(S_OK, m_Events->GetEvent(&code, &param1, &param2, 0));
    EXPECT_EQ(EC_USER + 1, code);
    // Taking the last event clears the signal again.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(hEvent, 0));
}

TEST_F(GraphEventsTest, ErrorAbortEndsTheRunAndKeepsItsCode) {
    ASSERT_EQ(S_OK, m_Control->Run());
    ASSERT_EQ(S_OK, m_Sink->Notify(EC_USER, 0, 0));
    ASSERT_EQ(S_OK, m_Sink->Notify(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0));
    LONG code = 0;
    ASSERT_EQ(S_OK, m_Events->WaitForCompletion(0, &code));
    EXPECT_EQ(EC_ERRORABORT, code);

    // The event that ended the run is still there with its failure; the one before it went.
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    ASSERT_EQ(S_OK, m_Events->GetEvent(&code, &param1, &param2, 0));
    EXPECT_EQ(EC_ERRORABORT, code);
    // The failure travels in a LONG_PTR, which is wider than an HRESULT on 64-bit builds, so it is
    // cut back before comparing.
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, static_cast<HRESULT>(param1));
    EXPECT_EQ(E_ABORT, m_Events->GetEvent(&code, &param1, &param2, 0));
}

TEST_F(GraphEventsTest, ANewRunForgetsHowThePreviousOneEnded) {
    ASSERT_EQ(S_OK, m_Control->Run());
    // Without renderers, the first completion ends the run.
    ASSERT_EQ(S_OK, m_Sink->Notify(EC_COMPLETE, S_OK, 0));
    LONG code = 0;
    ASSERT_EQ(S_OK, m_Events->WaitForCompletion(0, &code));
    EXPECT_EQ(EC_COMPLETE, code);

    ASSERT_EQ(S_OK, m_Control->Stop());
    ASSERT_EQ(S_OK, m_Control->Run());
    // The graph runs again with no new completion. If the earlier EC_COMPLETE were remembered,
    // this would return S_OK at once.
    EXPECT_EQ(E_ABORT, m_Events->WaitForCompletion(0, &code));
    // A completion notified while stopped belongs to no run and is dropped.
    ASSERT_EQ(S_OK, m_Control->Stop());
    // Notify reports S_OK even for an event that is dropped, so only the wait in the next run can
    // show the difference.
    ASSERT_EQ(S_OK, m_Sink->Notify(EC_COMPLETE, S_OK, 0));
    ASSERT_EQ(S_OK, m_Control->Run());
    EXPECT_EQ(E_ABORT, m_Events->WaitForCompletion(0, &code));
}

TEST_F(GraphEventsTest, WithoutDefaultHandlingEveryCompletionReachesTheApplication) {
    // Only events that the graph handles itself can have that handling cancelled; EC_USER is not
    // one of them.
    EXPECT_EQ(E_INVALIDARG, m_Events->CancelDefaultHandling(EC_USER));
    ASSERT_EQ(S_OK, m_Events->CancelDefaultHandling(EC_COMPLETE));
    ASSERT_EQ(S_OK, m_Control->Run());
    // The second parameters differ so that the two completions can be told apart. Both must
    // arrive, although the first alone would end a run under default handling.
    ASSERT_EQ(S_OK, m_Sink->Notify(EC_COMPLETE, S_OK, 0x1234));
    ASSERT_EQ(S_OK, m_Sink->Notify(EC_COMPLETE, S_OK, 0x5678));
    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    ASSERT_EQ(S_OK, m_Events->GetEvent(&code, &param1, &param2, 0));
    EXPECT_EQ(EC_COMPLETE, code);
    EXPECT_EQ(0x1234, param2);
    ASSERT_EQ(S_OK, m_Events->GetEvent(&code, &param1, &param2, 0));
    EXPECT_EQ(0x5678, param2);
    ASSERT_EQ(S_OK, m_Events->RestoreDefaultHandling(EC_COMPLETE));
}

TEST_F(GraphEventsTest, StateFollowsTheControlCalls) {
    // Starts as a value that is no state, so GetState has to write it. With no filters to wait
    // for, a timeout of 0 is enough after each change.
    OAFilterState state = -1;
    ASSERT_EQ(S_OK, m_Control->GetState(0, &state));
    EXPECT_EQ(State_Stopped, state);
    ASSERT_EQ(S_OK, m_Control->Run());
    ASSERT_EQ(S_OK, m_Control->GetState(0, &state));
    EXPECT_EQ(State_Running, state);
    ASSERT_EQ(S_OK, m_Control->Pause());
    ASSERT_EQ(S_OK, m_Control->GetState(0, &state));
    EXPECT_EQ(State_Paused, state);
    ASSERT_EQ(S_OK, m_Control->StopWhenReady());
    // StopWhenReady has already finished when it returns here, since the state reads as stopped
    // without any wait.
    ASSERT_EQ(S_OK, m_Control->GetState(0, &state));
    EXPECT_EQ(State_Stopped, state);
}

}  // namespace
