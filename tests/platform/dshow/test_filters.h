// Small filters on the base classes for the base-class tests: a filter with a growable set of
// input pins and one output pin, and a graph stand-in that records the events it is sent.
#pragma once

#include <memory>
#include <vector>

#include "platform/dshow/dshow.h"
#include "platform/dshow/strmbase/base_filter.h"
#include "platform/dshow/strmbase/input_pin.h"
#include "platform/dshow/strmbase/output_pin.h"

namespace tarn::test {

inline constexpr CLSID CLSID_TestFilter = {
    0x7D1F3C10, 0x2B4E, 0x4A9C, {0x91, 0x0E, 0x5A, 0x6B, 0x7C, 0x8D, 0x9E, 0xA1}};

// Accepts and offers MEDIATYPE_Audio / MEDIASUBTYPE_MPEG1AudioPayload only.
inline CMediaType AcceptedType() {
    CMediaType mt(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_MPEG1AudioPayload);
    mt.SetFormatType(&FORMAT_None);
    return mt;
}

// Input pin that counts the samples it took and the ends of stream it saw, for tests to read.
class TestInputPin final : public CBaseInputPin {
public:
    TestInputPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName)
        : CBaseInputPin(L"TestInputPin", pFilter, pLock, phr, pName) {}

    HRESULT CheckMediaType(const CMediaType* pmt) override {
        // Compares only major type and subtype, so any format passes here. The output pin is
        // stricter and compares the whole type.
        return *pmt->Type() == MEDIATYPE_Audio && *pmt->Subtype() == MEDIASUBTYPE_MPEG1AudioPayload
                   ? S_OK
                   : S_FALSE;
    }
    HRESULT EndOfStream() override {
        ++m_nEndOfStream;
        return S_OK;
    }
    HRESULT Receive(IMediaSample* pSample) override {
        // The base checks state, flushing, the error flag and an attached type first. A sample
        // dropped with S_FALSE during a flush is therefore not counted.
        const HRESULT hr = CBaseInputPin::Receive(pSample);
        if (hr == S_OK) ++m_nReceived;
        return hr;
    }

    int m_nEndOfStream = 0;
    int m_nReceived = 0;
};

class TestOutputPin final : public CBaseOutputPin {
public:
    TestOutputPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr)
        : CBaseOutputPin(L"TestOutputPin", pFilter, pLock, phr, L"Out") {}

    HRESULT CheckMediaType(const CMediaType* pmt) override {
        return *pmt == AcceptedType() ? S_OK : S_FALSE;
    }
    // Position 0 is the single offer. Position 1 and above return VFW_S_NO_MORE_ITEMS, which is a
    // success code, so callers must compare with S_OK before using the type.
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override {
        if (iPosition < 0) return E_INVALIDARG;
        if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
        *pMediaType = AcceptedType();
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override {
        ++m_nDecideBufferSize;
        // Replaces whatever count and size came in; the alignment and prefix fields stay as they
        // were passed.
        pProperties->cBuffers = 2;
        pProperties->cbBuffer = 1000;
        ALLOCATOR_PROPERTIES actual{};
        return pAlloc->SetProperties(pProperties, &actual);
    }

    // Answers IMediaSeeking with m_pSeeking when it is set, as a seeking source's pin does.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IMediaSeeking && m_pSeeking != nullptr) {
            return GetInterface(m_pSeeking, ppv);
        }
        return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
    }

    int m_nDecideBufferSize = 0;
    // Not owned: whoever sets it keeps the object alive while the pin may still be queried.
    IMediaSeeking* m_pSeeking = nullptr;
};

// Pins are made up front; AddInputPin adds one more, as a multiplexer does while connecting.
class TestFilter final : public CBaseFilter {
public:
    explicit TestFilter(int inputPins, bool withOutput = true)
        : CBaseFilter(L"TestFilter", nullptr, &m_csFilter, CLSID_TestFilter) {
        // The filter and all its pins are given the same lock, m_csFilter.
        for (int i = 0; i < inputPins; ++i) AddInputPin();
        if (withOutput) {
            HRESULT hr = S_OK;
            m_pOutput = std::make_unique<TestOutputPin>(this, &m_csFilter, &hr);
        }
    }
    ~TestFilter() override {
        // The pins release their peers while the filter is still whole.
        m_Inputs.clear();
        m_pOutput.reset();
    }

    void AddInputPin() {
        HRESULT hr = S_OK;
        m_Inputs.push_back(std::make_unique<TestInputPin>(this, &m_csFilter, &hr, L"In"));
        // Raised once the pin is in the list, so enumerators made earlier report that they are out
        // of sync.
        IncrementPinVersion();
    }

    int GetPinCount() override {
        return static_cast<int>(m_Inputs.size()) + (m_pOutput != nullptr ? 1 : 0);
    }
    // Inputs come first and the output last. With two inputs, 0 and 1 are inputs, 2 is the output
    // and 3 gives null. Without an output, 2 gives null as well, which agrees with GetPinCount.
    CBasePin* GetPin(int n) override {
        if (n < 0) return nullptr;
        if (n < static_cast<int>(m_Inputs.size())) return m_Inputs[static_cast<size_t>(n)].get();
        if (n == static_cast<int>(m_Inputs.size())) return m_pOutput.get();
        return nullptr;
    }

    // The index is not checked, so it must be below the number of input pins.
    TestInputPin* Input(int n) { return m_Inputs[static_cast<size_t>(n)].get(); }
    // Null when the filter was made without an output.
    TestOutputPin* Output() { return m_pOutput.get(); }
    CCritSec* FilterLock() { return &m_csFilter; }

private:
    // Declared before the pins, so that it is destroyed after them: they hold its address.
    CCritSec m_csFilter;
    std::vector<std::unique_ptr<TestInputPin>> m_Inputs;
    std::unique_ptr<TestOutputPin> m_pOutput;
};

// Parameters are kept as raw values. They may carry an HRESULT or a pointer, depending on the
// code, and no reference is taken on a pointer.
struct RecordedEvent {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

// Enough of a graph for JoinFilterGraph: it answers IMediaEventSink and records events.
// Lives on the stack; reference counts are not kept.
class EventRecordingGraph final : public IFilterGraph, public IMediaEventSink {
public:
    virtual ~EventRecordingGraph() = default;

    // Each base interface has its own address inside the object, so the cast decides which one the
    // caller receives. IUnknown is reached through both bases, and the IFilterGraph one always
    // stands for it, as COM identity requires.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IFilterGraph) {
            *ppv = static_cast<IFilterGraph*>(this);
        } else if (riid == IID_IMediaEventSink) {
            *ppv = static_cast<IMediaEventSink*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    // Constant and non-zero, so callers see an object that is still alive.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT SetDefaultSyncSource() override { return E_NOTIMPL; }

    HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override {
        // Kept in order of arrival, so tests can look events up by index.
        m_Events.push_back({code, param1, param2});
        return S_OK;
    }

    std::vector<RecordedEvent> m_Events;
};

}  // namespace tarn::test
