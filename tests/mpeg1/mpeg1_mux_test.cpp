// CMpeg1Mux on its own: identity, interfaces, the types its pins take and offer, and what it
// gives back when destroyed.
#include <cstring>
#include <string>

#include "platform/dshow/audio_formats.h"
#include "platform/dshow/seeking_interfaces.h"
#include "platform/dshow/strmbase/media_type_object.h"
#include "tests/mpeg1/mpeg1_graph_support.h"

namespace mpeg1_test {
namespace {

// Only the tag and rate vary between callers: the channel count is fixed at 2 and the other
// WAVEFORMATEX fields stay 0. Subtype and tag are independent arguments, so a case can pair the
// PCM subtype with a layer 3 tag.
CMediaType WaveType(const GUID& subtype, WORD wFormatTag, DWORD nSamplesPerSec) {
    CMediaType mt(&MEDIATYPE_Audio);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = wFormatTag;
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = nSamplesPerSec;
    // A non-fatal check, because gtest's ASSERT macros only compile in functions that return void.
    EXPECT_TRUE(mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof(wfx)));
    return mt;
}

TEST(Mpeg1Mux, IdentityAndInterfaces) {
    TComPtr<CMpeg1Mux> mux = TComPtr<CMpeg1Mux>::Attach(CreateMux());
    ASSERT_TRUE(mux);
    CLSID clsid{};
    EXPECT_EQ(S_OK, mux->GetClassID(&clsid));
    EXPECT_EQ(CLSID_TarnMpeg1Mux, clsid);

    EXPECT_EQ(E_POINTER, mux->NonDelegatingQueryInterface(IID_IBaseFilter, nullptr));
    EXPECT_EQ(E_POINTER, mux->QueryInterface(IID_IMediaSeeking, nullptr));
    TComPtr<IMediaSeeking> seeking;
    EXPECT_EQ(S_OK, mux->QueryInterface(IID_IMediaSeeking, seeking.OutVoid()));
    EXPECT_TRUE(seeking);

    // One input and the output to begin with.
    EXPECT_EQ(2, mux->GetPinCount());
    // The index counts from 0 and the name from 01, and the input comes before the output.
    EXPECT_EQ(std::wstring(L"Input 01"), mux->GetPin(0)->Name());
    EXPECT_EQ(std::wstring(L"Output 01"), mux->GetPin(1)->Name());
}

TEST(Mpeg1Mux, PinsTakeTheirTypesAndTheOutputOffersOne) {
    TComPtr<CMpeg1Mux> mux = TComPtr<CMpeg1Mux>::Attach(CreateMux());
    ASSERT_TRUE(mux);
    IPin* pInput = mux->GetInputPin(0);
    IPin* pOutput = mux->GetOutputPin(0);

    // Each row holds the answer of both pins. S_FALSE is a success code, so the exact value has to
    // be compared; SUCCEEDED would take a refusal for an acceptance.
    struct Case {
        const char* pszName;
        CMediaType mt;
        HRESULT hrInput;
        HRESULT hrOutput;
    };
    // Some rows differ in one property only. The two MPEG payload rows differ in rate, so 8000
    // against 16000 Hz decides; the layer 3 and PCM rows share subtype and rate, so the format tag
    // decides.
    const Case cases[] = {
        {"MPEG-1 video", ElementaryType(MEDIATYPE_Video), S_OK, S_FALSE},
        {"MPEG audio", ElementaryType(MEDIATYPE_Audio), S_OK, S_FALSE},
        {"line-21 data", ElementaryType(MEDIATYPE_AUXLine21Data), S_OK, S_FALSE},
        {"audio at 8000 Hz", WaveType(MEDIASUBTYPE_MPEG1AudioPayload, WAVE_FORMAT_MPEG, 8000),
         S_FALSE, S_FALSE},
        {"audio at 16000 Hz", WaveType(MEDIASUBTYPE_MPEG1AudioPayload, WAVE_FORMAT_MPEG, 16000),
         S_OK, S_FALSE},
        {"layer 3", WaveType(MEDIASUBTYPE_PCM, WAVE_FORMAT_MPEGLAYER3, 44100), S_OK, S_FALSE},
        {"PCM", WaveType(MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 44100), S_FALSE, S_FALSE},
        {"system stream", ElementaryType(MEDIATYPE_Stream), S_FALSE, S_FALSE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.hrInput, pInput->QueryAccept(&c.mt)) << c.pszName;
        EXPECT_EQ(c.hrOutput, pOutput->QueryAccept(&c.mt)) << c.pszName;
    }
    CMediaType system(&MEDIATYPE_Stream);
    system.SetSubtype(&MEDIASUBTYPE_MPEG1System);
    EXPECT_EQ(S_OK, pOutput->QueryAccept(&system));
    EXPECT_EQ(S_FALSE, pInput->QueryAccept(&system));

    TComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(S_OK, pOutput->EnumMediaTypes(types.Out()));
    AM_MEDIA_TYPE* pTypes[2] = {};
    ULONG nFetched = 0;
    // Two are asked for although one is offered: S_FALSE with a count of 1 shows that the list
    // ends there.
    EXPECT_EQ(S_FALSE, types->Next(2, pTypes, &nFetched));
    ASSERT_EQ(1u, nFetched);
    EXPECT_EQ(MEDIATYPE_Stream, pTypes[0]->majortype);
    EXPECT_EQ(MEDIASUBTYPE_MPEG1System, pTypes[0]->subtype);
    EXPECT_EQ(GUID_NULL, pTypes[0]->formattype);
    EXPECT_TRUE(pTypes[0]->bFixedSizeSamples);
    EXPECT_EQ(1u, pTypes[0]->lSampleSize);
    // The caller owns each type that Next returns, both the structure and its format block.
    DeleteMediaType(pTypes[0]);

    TComPtr<IEnumMediaTypes> inputTypes;
    ASSERT_EQ(S_OK, pInput->EnumMediaTypes(inputTypes.Out()));
    EXPECT_EQ(S_FALSE, inputTypes->Next(1, pTypes, &nFetched));
    EXPECT_EQ(0u, nFetched);
}

TEST(Mpeg1Mux, DestroyingTheFilterGivesBackAHeldSampleWithoutDeliveringIt) {
    // Taken before anything is created. The inner scope releases the filters before the count is
    // compared, so an object left over shows as a difference.
    const LONG nObjectsBefore = CBaseObject::ObjectsActive();
    {
        TComPtr<CMpeg1Mux> mux = TComPtr<CMpeg1Mux>::Attach(CreateMux());
        ASSERT_TRUE(mux);
        TComPtr<CRecordingSinkFilter> sink;
        ASSERT_EQ(S_OK, CRecordingSinkFilter::Create(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1System,
                                                     sink.Out()));
        ASSERT_EQ(S_OK, mux->GetOutputPin(0)->Connect(sink->Pin(), nullptr));
        // Downstream is paused first, so the sink is ready before the mux can send anything.
        ASSERT_EQ(S_OK, sink->Pause());
        ASSERT_EQ(S_OK, mux->Pause());
        const BYTE bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        // With a null storage item the bytes come from the pointer. Ten bytes do not fill the
        // output sample, so they stay held and the delivered count remains 0.
        ASSERT_EQ(S_OK, mux->WriteBytes(nullptr, bytes, sizeof(bytes)));
        EXPECT_EQ(0, mux->BytesDelivered());

        // The filter goes away paused, with the sample still held.
        ASSERT_EQ(S_OK, sink->Stop());
        // A connected pin holds a reference on its peer, so the sink has to let go before Reset
        // can drop the last one. Disconnecting requires a stopped filter, hence the Stop before
        // it.
        ASSERT_EQ(S_OK, sink->Pin()->Disconnect());
        mux.Reset();
        EXPECT_TRUE(sink->Pin()->Samples().empty());
    }
    // The sample keeps its allocator alive until it is released.
    EXPECT_EQ(nObjectsBefore, CBaseObject::ObjectsActive());
}

}  // namespace
}  // namespace mpeg1_test
