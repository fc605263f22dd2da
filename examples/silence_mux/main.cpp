// silence_mux OUTPUT [SECONDS]: writes an MPEG-1 system stream of SECONDS (default 2) of silent
// layer II audio to OUTPUT. The graph is this program's own source filter, the Tarn MPEG-1
// multiplexer created by its class identifier, and this program's own file writer.
//
// The multiplexer must be registered first: `tarnmux register` (or DllRegisterServer of
// libtarnmpeg1mux.so) writes its class into the per-user registry.
#include <cstdio>
#include <cstdlib>

#include "platform/com/com_runtime.h"
#include "platform/dshow/dshow.h"
#include "server/mpeg1mux_clsid.h"
#include "silence_source.h"
#include "stream_file_writer.h"

namespace {

constexpr LONG kRunTimeoutMs = 30'000;
constexpr int kMaxSeconds = 3600;

// Releases the interface it holds when it goes.
template <class T>
class CComHolder {
public:
    CComHolder() = default;
    ~CComHolder() {
        if (m_p != nullptr) m_p->Release();
    }
    CComHolder(const CComHolder&) = delete;
    CComHolder& operator=(const CComHolder&) = delete;

    T* operator->() const { return m_p; }
    T* Get() const { return m_p; }
    T** Out() { return &m_p; }
    void** OutVoid() { return reinterpret_cast<void**>(&m_p); }

private:
    T* m_p = nullptr;
};

// Keeps COM initialised on this thread while the program uses it.
class CComScope {
public:
    CComScope() : m_hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~CComScope() {
        if (SUCCEEDED(m_hr)) CoUninitialize();
    }
    CComScope(const CComScope&) = delete;
    CComScope& operator=(const CComScope&) = delete;

    HRESULT Result() const { return m_hr; }

private:
    const HRESULT m_hr;
};

int Fail(const char* pszWhat, HRESULT hr) {
    std::fprintf(stderr, "silence_mux: %s (0x%08X)\n", pszWhat, static_cast<unsigned>(hr));
    return 1;
}

int Mux(const char* pszOutput, int nSeconds) {
    CComHolder<IFilterGraph> pGraph;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFilterGraph, pGraph.OutVoid());
    if (FAILED(hr)) return Fail("cannot create the filter graph", hr);

    CComHolder<IBaseFilter> pMux;
    hr = CoCreateInstance(CLSID_TarnMpeg1Mux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          pMux.OutVoid());
    if (hr == REGDB_E_CLASSNOTREG) {
        return Fail("the multiplexer is not registered: run `tarnmux register` first", hr);
    }
    if (FAILED(hr)) return Fail("cannot create the multiplexer", hr);

    CComHolder<CSilenceSource> pSource;
    hr = CSilenceSource::Create(nSeconds, pSource.Out());
    if (FAILED(hr)) return Fail("cannot create the source", hr);
    CComHolder<CStreamFileWriter> pWriter;
    hr = CStreamFileWriter::Create(pszOutput, pWriter.Out());
    if (FAILED(hr)) return Fail("cannot create the output file", hr);

    hr = pGraph->AddFilter(pSource.Get(), L"Silence");
    if (SUCCEEDED(hr)) hr = pGraph->AddFilter(pMux.Get(), L"Multiplexer");
    if (SUCCEEDED(hr)) hr = pGraph->AddFilter(pWriter.Get(), L"Writer");
    if (FAILED(hr)) return Fail("cannot add the filters to the graph", hr);

    // The multiplexer makes its pins when they are first asked for.
    CComHolder<IPin> pMuxInput;
    CComHolder<IPin> pMuxOutput;
    hr = pMux->FindPin(L"Input 01", pMuxInput.Out());
    if (SUCCEEDED(hr)) hr = pMux->FindPin(L"Output 01", pMuxOutput.Out());
    if (FAILED(hr)) return Fail("cannot find the multiplexer's pins", hr);
    hr = pGraph->ConnectDirect(pSource->OutputPin(), pMuxInput.Get(), nullptr);
    if (FAILED(hr)) return Fail("the multiplexer refused the audio stream", hr);
    hr = pGraph->ConnectDirect(pMuxOutput.Get(), pWriter->InputPin(), nullptr);
    if (FAILED(hr)) return Fail("cannot connect the multiplexer to the writer", hr);

    CComHolder<IMediaControl> pControl;
    CComHolder<IMediaEvent> pEvents;
    hr = pGraph->QueryInterface(IID_IMediaControl, pControl.OutVoid());
    if (SUCCEEDED(hr)) hr = pGraph->QueryInterface(IID_IMediaEvent, pEvents.OutVoid());
    if (FAILED(hr)) return Fail("the graph has no control interfaces", hr);

    hr = pControl->Run();
    if (FAILED(hr)) return Fail("cannot run the graph", hr);
    LONG lEvent = 0;
    hr = pEvents->WaitForCompletion(kRunTimeoutMs, &lEvent);
    HRESULT hrRun = S_OK;
    if (SUCCEEDED(hr) && lEvent == EC_ERRORABORT) {
        LONG lCode = 0;
        LONG_PTR lParam1 = 0;
        LONG_PTR lParam2 = 0;
        hrRun = pEvents->GetEvent(&lCode, &lParam1, &lParam2, 0) == S_OK
                    ? static_cast<HRESULT>(lParam1)
                    : E_FAIL;
        pEvents->FreeEventParams(lCode, lParam1, lParam2);
    }
    // Stopping also lets the multiplexer finish a stream that has not ended.
    const HRESULT hrStop = pControl->Stop();
    if (FAILED(hr)) return Fail("the run did not end", hr);
    if (lEvent != EC_COMPLETE) return Fail("the run failed", FAILED(hrRun) ? hrRun : E_FAIL);
    if (FAILED(hrStop)) return Fail("cannot stop the graph", hrStop);
    std::printf("silence_mux: wrote %d s of silence to %s\n", nSeconds, pszOutput);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: silence_mux OUTPUT [SECONDS]\n");
        return 2;
    }
    const int nSeconds = argc == 3 ? std::atoi(argv[2]) : 2;
    if (nSeconds < 1 || nSeconds > kMaxSeconds) {
        std::fprintf(stderr, "silence_mux: SECONDS must be 1 to %d\n", kMaxSeconds);
        return 2;
    }
    const CComScope com;
    if (FAILED(com.Result())) return Fail("cannot initialise COM", com.Result());
    const int nExit = Mux(argv[1], nSeconds);
    // The graph and the multiplexer are gone: the module may be unloaded now.
    CoFreeUnusedLibraries();
    return nExit;
}
