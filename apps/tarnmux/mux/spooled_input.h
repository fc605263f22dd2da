// A system stream that arrives through a pipe or standard input, copied into a temporary file
// so that each of its streams can read it from the start. The file (mode 0600, in the user's
// temporary directory) has no name from the moment it is made, and goes when the last
// descriptor on it closes.
#pragma once

#include <string>

#include "apps/tarnmux/parsers/byte_source.h"

namespace tarn::tarnmux {

class CSpooledInput {
public:
    CSpooledInput() = default;
    ~CSpooledInput();
    CSpooledInput(const CSpooledInput&) = delete;
    CSpooledInput& operator=(const CSpooledInput&) = delete;

    // Copies everything pSource holds; failures carry the system's code.
    HRESULT Spool(IByteSource* pSource);
    // A path that opens the copy anew, with a file offset of its own.
    const char* ReadPath() const { return m_readPath.c_str(); }

private:
    int m_fd = -1;
    std::string m_readPath;
};

}  // namespace tarn::tarnmux
