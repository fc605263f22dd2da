/*
 * Checks how the multiplexer base class manages its pins outside streaming: how the inputs are
 * numbered and grow, which types they refuse, what buffers the output settles on and how an error
 * code is recorded. The fixture supplies a filter with one free input, and AddSource connects a
 * push source to the next free one, which is what makes the pin list grow. Effects are read back
 * through pin counts, names and a log of hook calls, where the number is the pin's position.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MPEGMux/common/base_mux_output_pin.h"
#include "mux_graph_support.h"
#include "platform/dshow/strmbase/allocator.h"
#include "platform/win32/qxav_codes.h"

namespace {

using mux_test::MuxGraphTest;

std::wstring NameOf(CBasePin* pPin) { return pPin != nullptr ? pPin->Name() : L"(none)"; }

class BaseMuxPinsTest : public MuxGraphTest {};

TEST_F(BaseMuxPinsTest, NewFilterHasOneInputAndOneOutput) {
    EXPECT_EQ(m_Mux->GetPinCount(), 2);
    EXPECT_EQ(NameOf(m_Mux->GetPin(0)), L"Input 01");
    EXPECT_EQ(NameOf(m_Mux->GetPin(1)), L"Output 01");
    EXPECT_EQ(m_Mux->GetPin(-1), nullptr);
    EXPECT_EQ(m_Mux->GetPin(2), nullptr);
    EXPECT_EQ(m_Mux->GetPinDirection(0), PINDIR_INPUT);
    EXPECT_EQ(m_Mux->GetPinDirection(1), PINDIR_OUTPUT);
    EXPECT_EQ(m_Mux->GetPinDirection(-1), -1);
    EXPECT_EQ(m_Mux->GetPinDirection(2), -1);
    // The same pin at every request.
    EXPECT_EQ(m_Mux->GetPin(0), m_Mux->GetPin(0));
}

TEST_F(BaseMuxPinsTest, ConnectingEveryInputAddsOneUpToSixteen) {
    TComPtr<IEnumPins> pins;
    ASSERT_EQ(S_OK, m_Mux->EnumPins(pins.Out()));
    for (int i = 0; i < 16; ++i) {
        ASSERT_NE(AddSource(i % 2 ? MEDIATYPE_Audio : MEDIATYPE_Video), nullptr);
        // Source i fills input i, and a free input follows while fewer than 16 exist: i = 0 gives
        // 2 inputs, i = 14 gives 16, and i = 15 fills the last without adding a 17th. The output
        // sits right behind the inputs, so its index moves with the count.
        const int nInputs = i < 15 ? i + 2 : 16;
        EXPECT_EQ(m_Mux->GetPinCount(), nInputs + 1);
        EXPECT_EQ(m_Mux->GetInputPinCount(), nInputs);
        wchar_t expected[16];
        std::swprintf(expected, 16, L"Input %.2d", nInputs);
        EXPECT_EQ(NameOf(m_Mux->GetPin(nInputs - 1)), expected);
        EXPECT_EQ(NameOf(m_Mux->GetPin(nInputs)), L"Output 01");
    }
    // The enumerator made before the pins changed is out of step.
    IPin* pPin = nullptr;
    ULONG fetched = 0;
    EXPECT_EQ(pins->Next(1, &pPin, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
    // The output pin numbers itself after the inputs.
    m_Mux->ClearCalls();
    ASSERT_EQ(S_OK, ConnectOutput());
    const std::vector<std::string> calls = m_Mux->Calls();
    // The inputs hold positions 0 to 15, so the hooks see the output as pin 16. Connecting it adds
    // no pin.
    EXPECT_EQ(calls.front(), "CheckPinConnect 16");
    EXPECT_EQ(m_Mux->CountCalls("CompletePinConnect 16"), 1);
    EXPECT_EQ(m_Mux->GetPinCount(), 17);
}

// The output's number is not fixed at creation: the same pin object reports 3 with two connected
// inputs and one free, then 4 once a third source has made another input appear.
TEST_F(BaseMuxPinsTest, OutputPinNumberFollowsTheInputCount) {
    AddSource(MEDIATYPE_Video);
    AddSource(MEDIATYPE_Audio);
    m_Mux->ClearCalls();
    CBasePin* pOutput = m_Mux->GetOutputPin(0);
    CMediaType mt;
    pOutput->GetMediaType(0, &mt);
    ASSERT_EQ(pOutput->CheckMediaType(&mt), S_OK);
    AddSource(MEDIATYPE_Audio);
    ASSERT_EQ(pOutput->CheckMediaType(&mt), S_OK);
    const std::vector<std::string> calls = m_Mux->Calls();
    EXPECT_EQ(calls.front(), "CheckPinMediaType 3");
    EXPECT_EQ(calls.back(), "CheckPinMediaType 4");
}

TEST_F(BaseMuxPinsTest, ReconnectingAddsAPinOnlyWhenAllAreConnected) {
    AddSource(MEDIATYPE_Video);
    AddSource(MEDIATYPE_Audio);
    ASSERT_EQ(m_Mux->GetInputPinCount(), 3);

    IPin* pFirstUpstream = m_Sources[0]->Pin();
    ASSERT_EQ(S_OK, m_Graph->Disconnect(pFirstUpstream));
    // Disconnect on the graph breaks one side only, so the upstream pin and the input pin each
    // need their own call before they can be connected again.
    ASSERT_EQ(S_OK, m_Graph->Disconnect(InputPin(0)));
    EXPECT_EQ(m_Mux->CountCalls("BreakPinConnect 0"), 1);
    EXPECT_EQ(m_Mux->GetInputPinCount(), 3) << "disconnecting removes no pin";
    ASSERT_EQ(S_OK, m_Graph->ConnectDirect(pFirstUpstream, InputPin(0), nullptr));
    EXPECT_EQ(m_Mux->GetInputPinCount(), 3) << "2 of 3 connected";
    AddSource(MEDIATYPE_Audio);
    EXPECT_EQ(m_Mux->GetInputPinCount(), 4);
}

// Growth depends on whether a free input remains, not on which pin connects: input 1 connects
// while input 0 is free, so the count stays at 2.
TEST_F(BaseMuxPinsTest, SecondInputConnectingWhileTheFirstIsOffAddsNothing) {
    AddSource(MEDIATYPE_Video);
    ASSERT_EQ(m_Mux->GetInputPinCount(), 2);
    ASSERT_EQ(S_OK, m_Graph->Disconnect(m_Sources[0]->Pin()));
    ASSERT_EQ(S_OK, m_Graph->Disconnect(InputPin(0)));
    TComPtr<CPushSourceFilter> source;
    ASSERT_EQ(S_OK,
              CPushSourceFilter::Create(mux_test::ElementaryType(MEDIATYPE_Audio), source.Out()));
    ASSERT_EQ(S_OK, m_Graph->AddFilter(source.Get(), nullptr));
    ASSERT_EQ(S_OK, m_Graph->ConnectDirect(source->Pin(), InputPin(1), nullptr));
    EXPECT_EQ(m_Mux->GetInputPinCount(), 2);
}

TEST_F(BaseMuxPinsTest, InputPinsOfferNoTypesAndRefuseWhatTheHookRefuses) {
    CMediaType mt;
    for (int position : {-1, 0, 1, 5}) {
        EXPECT_EQ(Input(0)->GetMediaType(position, &mt), E_UNEXPECTED);
    }
    TComPtr<CPushSourceFilter> source;
    CMediaType text(&MEDIATYPE_Text);
    ASSERT_EQ(S_OK, CPushSourceFilter::Create(text, source.Out()));
    ASSERT_EQ(S_OK, m_Graph->AddFilter(source.Get(), nullptr));
    EXPECT_TRUE(FAILED(m_Graph->ConnectDirect(source->Pin(), InputPin(0), nullptr)));
    EXPECT_FALSE(Input(0)->IsConnected());
    EXPECT_EQ(m_Mux->GetInputPinCount(), 1);
}

// A count of 0 becomes 1, the alignment becomes 4, the prefix becomes 0, and 4096 bytes are raised
// to 65612. In the second case 100016 is the proposed 100000 plus the proposed prefix of 16. 65800
// is already above 65612 and stays.
TEST_F(BaseMuxPinsTest, OutputBufferSizes) {
    struct Case {
        ALLOCATOR_PROPERTIES proposed;
        ALLOCATOR_PROPERTIES decided;
    };
    const std::vector<Case> cases = {
        {{2, 4096, 1, 0}, {2, 65612, 4, 0}},
        {{0, 100000, 8, 16}, {1, 100016, 4, 0}},
        {{3, 65800, 1, 0}, {3, 65800, 4, 0}},
        {{1, 65612, 1, 0}, {1, 65612, 4, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proposed.cbBuffer);
        HRESULT hr = S_OK;
        auto* pAllocator = new CMemAllocator(nullptr, nullptr, &hr);
        TComPtr<IMemAllocator> allocator;
        pAllocator->NonDelegatingQueryInterface(IID_IMemAllocator, allocator.OutVoid());
        ALLOCATOR_PROPERTIES properties = c.proposed;
        // Pin 1 is the output, as a new filter has one input. The decision goes into the caller's
        // structure and is also set on the allocator, so both are compared.
        EXPECT_EQ(m_Mux->DecidePinBufferSize(1, allocator.Get(), &properties), S_OK);
        ALLOCATOR_PROPERTIES granted{};
        allocator->GetProperties(&granted);
        for (const ALLOCATOR_PROPERTIES* p : {&properties, &granted}) {
            EXPECT_EQ(p->cBuffers, c.decided.cBuffers);
            EXPECT_EQ(p->cbBuffer, c.decided.cbBuffer);
            EXPECT_EQ(p->cbAlign, c.decided.cbAlign);
            EXPECT_EQ(p->cbPrefix, c.decided.cbPrefix);
        }
    }
    ALLOCATOR_PROPERTIES properties{};
    EXPECT_EQ(m_Mux->DecidePinBufferSize(1, nullptr, &properties), E_POINTER);
}

TEST_F(BaseMuxPinsTest, OutputConnectionNegotiatesTheBufferSize) {
    m_Sink->Pin()->SetAllocatorRequirements({2, 4096, 1, 0});
    ASSERT_EQ(S_OK, ConnectOutput());
    TComPtr<IMemAllocator> allocator = TComPtr<IMemAllocator>::Attach(m_Sink->Pin()->Allocator());
    ASSERT_TRUE(allocator);
    ALLOCATOR_PROPERTIES granted{};
    allocator->GetProperties(&granted);
    EXPECT_EQ(granted.cBuffers, 2);
    EXPECT_EQ(granted.cbBuffer, 65612);
    EXPECT_EQ(granted.cbAlign, 4);
}

TEST_F(BaseMuxPinsTest, NotifyErrorRecordsAndGivesTheMarker) {
    EXPECT_EQ(m_Mux->SetNotifyError(E_FAIL), E_ABORTED_BY_THIS_FILTER);
    // The top bit of this value is set, so the marker is negative as an HRESULT and counts as a
    // failure for FAILED.
    EXPECT_EQ(static_cast<uint32_t>(E_ABORTED_BY_THIS_FILTER), 0xFEDCBA97u);
    EXPECT_EQ(m_Mux->GetNotifyError(), E_FAIL);
    EXPECT_EQ(m_Mux->SetNotifyError(0), 0);
    EXPECT_EQ(m_Mux->GetNotifyError(), 0);
    EXPECT_EQ(m_Mux->SetNotifyError(E_OUTOFMEMORY), E_ABORTED_BY_THIS_FILTER);
    EXPECT_EQ(m_Mux->GetNotifyError(), E_OUTOFMEMORY);
}

}  // namespace
