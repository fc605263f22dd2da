// A byte sink that collects the header writers' output in memory, for tests.
#pragma once

#include <vector>

#include "MPEGMux/mpeg1/byte_sink.h"

class CVectorByteSink : public IByteSink {
public:
    CVectorByteSink() = default;
    virtual ~CVectorByteSink() = default;

    HRESULT AppendBytes(const BYTE* pbData, LONG cbData) override;

    const std::vector<BYTE>& Bytes() const { return m_Bytes; }
    void Clear() { m_Bytes.clear(); }

private:
    std::vector<BYTE> m_Bytes;
};
