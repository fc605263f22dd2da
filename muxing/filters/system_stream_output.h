// Where the file writer puts the multiplexer's bytes: a file (COutputFile) or an application's
// own target (libtarnmux's callback). Called from the writer's one writing thread at a time.
#pragma once

#include <cstddef>

#include "platform/win32/result_codes.h"

namespace tarn::tarnmux {

class ISystemStreamOutput {
public:
    virtual bool IsOpen() const = 0;
    // Starts over for a new run; an output that cannot start over is left as it is.
    virtual HRESULT Rewind() = 0;
    // Writes cb bytes at llPosition; an output that only appends refuses other positions.
    virtual HRESULT WriteAt(LONGLONG llPosition, const BYTE* pData, size_t cb) = 0;
    // Makes the written bytes the output, after a run that reached its end.
    virtual HRESULT Commit() = 0;
    // Gives up what was written, where that can be undone.
    virtual void Abandon() = 0;
    // One past the highest byte written.
    virtual LONGLONG Size() const = 0;
    // True when written bytes cannot be taken back: an output that only appends.
    virtual bool IsStreamed() const { return true; }
    // The errno of the system call behind the last failure; 0 when none failed or none is made.
    virtual int LastErrno() const { return 0; }

protected:
    ~ISystemStreamOutput() = default;
};

}  // namespace tarn::tarnmux
