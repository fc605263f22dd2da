// A module's link to the trace file writer of its process. Every module that traces into the
// same file finds the same writer through a named section private to the process.
#pragma once

#include <atomic>

#include "platform/win32/critical_section.h"
#include "platform/win32/types.h"

class CTraceWriter;

class CTraceChannel {
public:
    // owner identifies the module (the address of its trace flags word); flush timers that
    // its lines start are removed when it detaches.
    explicit CTraceChannel(const void* owner) : m_pOwner(owner) {}
    ~CTraceChannel() { Close(); }
    CTraceChannel(const CTraceChannel&) = delete;
    CTraceChannel& operator=(const CTraceChannel&) = delete;

    // The writer for the file at path, attaching on first use; null when there is none (the
    // next call tries again) or once the channel is closed.
    CTraceWriter* GetWriter(const WCHAR* path);
    // Queues one line on the attached writer; does nothing when there is none.
    void AppendLine(CTraceWriter* writer, const char* line) const;
    // Writes pending text and lets go of the writer; a later line attaches again.
    void Detach();
    // For module unload: no attach happens after this.
    void Close();

private:
    CCritSec m_csChannel;  // serialises attaching and detaching within the module
    HANDLE m_hSection = nullptr;
    std::atomic<CTraceWriter*> m_pWriter{nullptr};
    std::atomic<bool> m_bClosing{false};
    const void* const m_pOwner;
};
