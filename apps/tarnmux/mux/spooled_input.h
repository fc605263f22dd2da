// A system stream that arrives through a pipe or standard input, copied into a temporary file
// so that each of its streams can read it from the start. The file (mode 0600, in the user's
// temporary directory) has no name from the moment it is made, and goes when the last
// descriptor on it closes.
#pragma once

#include <optional>
#include <string>

#include "muxing/graph/input_byte_source.h"
#include "muxing/parsers/byte_source.h"

namespace tarn::tarnmux {

// A failure on the copy's side, not the input's: the copy could not be made or written.
struct SPOOL_FAILURE {
    // The temporary file's name, or the pattern of the name it would have had.
    std::string file;
    bool bCreate = false;  // it could not be made; else it could not be written
    int nErrno = 0;
};

class CSpooledInput {
public:
    CSpooledInput() = default;
    ~CSpooledInput();
    CSpooledInput(const CSpooledInput&) = delete;
    CSpooledInput& operator=(const CSpooledInput&) = delete;

    // Copies everything pSource holds; failures carry the system's code, and one of the copy's
    // own is told by Failure.
    HRESULT Spool(IByteSource* pSource);
    // The same for an input read no further than its prefix: a pipe's bytes after it are
    // moved with splice, without passing through this process.
    HRESULT Spool(CInputByteSource* pInput);
    // A path that opens the copy anew, with a file offset of its own.
    const char* ReadPath() const { return m_ReadPath.c_str(); }
    // Set when Spool failed making or writing the copy (not reading the input).
    const std::optional<SPOOL_FAILURE>& Failure() const { return m_Failure; }

private:
    HRESULT Fail(const std::string& file, bool bCreate, int nErrno);
    HRESULT Create();
    HRESULT CopyFrom(IByteSource* pSource);

    int m_Fd = -1;
    std::string m_Name;  // while it had one
    std::string m_ReadPath;
    std::optional<SPOOL_FAILURE> m_Failure;
};

}  // namespace tarn::tarnmux
