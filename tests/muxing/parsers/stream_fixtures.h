// Hand-built MPEG-1 video and MPEG audio bytes for the parser tests, and helpers that run a
// parser to the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "muxing/parsers/elementary_sample.h"
#include "platform/win32/result_codes.h"

namespace tarn::tarnmux::test {

using Bytes = std::vector<BYTE>;

class BitWriter {
public:
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (m_nBits % 8 == 0) {
                m_Bytes.push_back(0);
            }
            if ((value >> i) & 1) {
                m_Bytes.back() |= static_cast<BYTE>(0x80 >> (m_nBits % 8));
            }
            ++m_nBits;
        }
    }
    const Bytes& Result() const { return m_Bytes; }

private:
    Bytes m_Bytes;
    int m_nBits = 0;
};

inline void Append(Bytes* pTo, const Bytes& from) {
    pTo->insert(pTo->end(), from.begin(), from.end());
}

inline Bytes StartCode(BYTE code) { return {0x00, 0x00, 0x01, code}; }

struct SequenceFields {
    unsigned uWidth = 352;
    unsigned uHeight = 288;
    unsigned uFrameRateCode = 3;
    uint32_t uBitRateField = 2875;
    unsigned uVbvBufferSize = 20;
    bool bIntraMatrix = false;
    bool bNonIntraMatrix = false;
};

inline Bytes SequenceHeader(const SequenceFields& f = {}) {
    BitWriter w;
    for (BYTE b : StartCode(0xB3)) w.Put(b, 8);
    w.Put(f.uWidth, 12);
    w.Put(f.uHeight, 12);
    w.Put(1, 4);  // aspect ratio 1:1
    w.Put(f.uFrameRateCode, 4);
    w.Put(f.uBitRateField, 18);
    w.Put(1, 1);  // marker
    w.Put(f.uVbvBufferSize, 10);
    w.Put(0, 1);  // constrained parameters
    w.Put(f.bIntraMatrix, 1);
    for (int i = 0; f.bIntraMatrix && i < 64; ++i) w.Put(16 + i, 8);
    w.Put(f.bNonIntraMatrix, 1);
    for (int i = 0; f.bNonIntraMatrix && i < 64; ++i) w.Put(32 + i, 8);
    return w.Result();
}

// A sequence extension, as MPEG-2 puts right behind the sequence header.
inline Bytes SequenceExtension() {
    return {0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00};
}

inline Bytes GopHeader(bool bClosed) {
    BitWriter w;
    for (BYTE b : StartCode(0xB8)) w.Put(b, 8);
    w.Put(0x00008, 25);  // time code with its marker bit
    w.Put(bClosed, 1);
    w.Put(0, 1);  // broken link
    w.Put(0, 5);
    return w.Result();
}

inline Bytes UserData(const std::string& text) {
    Bytes b = StartCode(0xB2);
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// Picture coding types: 1 I, 2 P, 3 B.
inline Bytes PictureHeader(unsigned uTemporalReference, unsigned uType) {
    BitWriter w;
    for (BYTE b : StartCode(0x00)) w.Put(b, 8);
    w.Put(uTemporalReference, 10);
    w.Put(uType, 3);
    w.Put(0xFFFF, 16);                            // vbv_delay
    if (uType == 2 || uType == 3) w.Put(0x1, 4);  // full_pel_forward, forward_f_code
    if (uType == 3) w.Put(0x1, 4);
    w.Put(0, 1);  // extra_bit_picture
    return w.Result();
}

// A slice whose payload holds no start code prefix.
inline Bytes Slice(BYTE uVerticalPosition, size_t cbPayload) {
    Bytes b = StartCode(uVerticalPosition);
    for (size_t i = 0; i < cbPayload; ++i) b.push_back(static_cast<BYTE>(0x40 + i % 0x3F));
    return b;
}

inline Bytes Picture(unsigned uTemporalReference, unsigned uType, size_t cbSlices = 40) {
    Bytes b = PictureHeader(uTemporalReference, uType);
    Append(&b, Slice(1, cbSlices / 2));
    Append(&b, Slice(2, cbSlices - cbSlices / 2));
    return b;
}

// Version bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5. Layer bits: 3 layer I, 2 layer II, 1 layer III.
struct AudioFields {
    unsigned uVersionBits = 3;
    unsigned uLayerBits = 2;
    unsigned uBitRateIndex = 10;    // 192 kb/s in MPEG-1 layer II
    unsigned uSampleRateIndex = 1;  // 48 kHz in MPEG-1
    bool bPadding = false;
    unsigned uMode = 0;
};

inline Bytes AudioHeaderBytes(const AudioFields& f) {
    return {0xFF, static_cast<BYTE>(0xE0 | f.uVersionBits << 3 | f.uLayerBits << 1 | 1),
            static_cast<BYTE>(f.uBitRateIndex << 4 | f.uSampleRateIndex << 2 | f.bPadding << 1),
            static_cast<BYTE>(f.uMode << 6)};
}

// A frame of cbFrame bytes whose body holds no sync pattern; seed varies the body.
inline Bytes AudioFrame(const AudioFields& f, size_t cbFrame, BYTE seed = 0) {
    Bytes b = AudioHeaderBytes(f);
    while (b.size() < cbFrame) b.push_back(static_cast<BYTE>((b.size() * 7 + seed) & 0x7F));
    return b;
}

// One delivered sample with its bytes, pieces joined.
struct ParsedSample {
    ElementarySample first;
    Bytes bytes;
    int nPieces = 0;
};

// Runs the parser to its end (S_FALSE) or first failure, returned in *phr.
template <class Parser>
std::vector<ParsedSample> ReadAll(Parser* pParser, size_t cbBuffer, HRESULT* phr) {
    std::vector<ParsedSample> samples;
    Bytes buffer(cbBuffer);
    bool bOpenSample = false;
    for (;;) {
        ElementarySample piece;
        *phr = pParser->ReadSample(buffer.data(), buffer.size(), &piece);
        if (*phr != S_OK) {
            return samples;
        }
        if (!bOpenSample) {
            samples.push_back(ParsedSample{piece, {}, 0});
        }
        ParsedSample& s = samples.back();
        s.bytes.insert(s.bytes.end(), buffer.begin(), buffer.begin() + piece.cbData);
        ++s.nPieces;
        bOpenSample = !piece.bSampleEnd;
    }
}

Bytes ReadFileBytes(const std::string& path);
std::string SamplePath(const char* pszName);
Bytes RandomBytes(size_t cb, uint32_t seed);

}  // namespace tarn::tarnmux::test
