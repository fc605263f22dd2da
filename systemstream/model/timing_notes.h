// What `tarnmux check` notes about a system stream's timing, from the standard's model of a
// decoder: not violations of the syntax, and no failure unless asked for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace tarn::tarnmux {

// The kinds, as the report and its JSON name them.
constexpr const char* kPtsGapNote = "pts_gap";
constexpr const char* kScrGapNote = "scr_gap";
constexpr const char* kMuxRateNote = "mux_rate_exceeded";
constexpr const char* kBufferOverflowNote = "buffer_overflow";
constexpr const char* kLateAccessUnitNote = "late_access_unit";
constexpr const char* kAllNoteKinds[] = {kPtsGapNote, kScrGapNote, kMuxRateNote,
                                         kBufferOverflowNote, kLateAccessUnitNote};

// The words of this many notes of each kind are kept; all are counted.
constexpr size_t kKeptNotesPerKind = 3;

struct TIMING_NOTE {
    ULONGLONG llOffset = 0;
    const char* pszKind = "";
    std::string text;
    std::optional<BYTE> bStreamId;  // the stream it is about; none for a pack's
    ULONGLONG nFound = 1;           // what it stands for: late units, packets over the buffer
};

struct TIMING_NOTE_COUNT {
    const char* pszKind = "";
    ULONGLONG nCount = 0;  // all that was found of the kind
    ULONGLONG nNotes = 0;  // the notes that stand for them
};

struct TIMING_NOTES {
    std::vector<TIMING_NOTE> notes;         // the first ones of each kind, in stream order
    std::vector<TIMING_NOTE_COUNT> counts;  // every kind noted, in the order first noted
    ULONGLONG nNotes = 0;                   // all that was found, of every kind

    // Counts a note standing for nFound findings and keeps its words while its kind has fewer
    // than nKeep notes kept.
    void Add(ULONGLONG llOffset, const char* pszKind, std::string text, size_t nKeep,
             std::optional<BYTE> bStreamId = std::nullopt, ULONGLONG nFound = 1);
    // Whether the next note of the kind keeps its words: those of the others need no making.
    bool KeepsWords(const char* pszKind, size_t nKeep) const;
    // All that was found of the kind.
    ULONGLONG CountOf(const char* pszKind) const;
};

// Counts a note of the kind and has its words made (makeWords()) only when they are kept.
template <class F>
void AddNote(TIMING_NOTES* pNotes, ULONGLONG llOffset, const char* pszKind,
             std::optional<BYTE> bStreamId, F&& makeWords) {
    const bool bKept = pNotes->KeepsWords(pszKind, kKeptNotesPerKind);
    pNotes->Add(llOffset, pszKind, bKept ? makeWords() : std::string(), kKeptNotesPerKind,
                bStreamId);
}

}  // namespace tarn::tarnmux
