/*
 * Appends bytes to a growing vector, rejecting negative lengths and null data with a nonzero
 * length, and reports exhausted memory as E_OUTOFMEMORY.
 */
#include "tests/mpeg1/vector_byte_sink.h"

#include <new>

HRESULT CVectorByteSink::AppendBytes(const BYTE* pbData, LONG cbData) {
    if (cbData < 0) {
        return E_INVALIDARG;
    }
    if (cbData > 0 && pbData == nullptr) {
        return E_POINTER;
    }
    try {
        m_Bytes.insert(m_Bytes.end(), pbData, pbData + cbData);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
