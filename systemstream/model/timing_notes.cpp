/*
 * Counts timing notes by kind and keeps the words of only the first few. Add raises the totals by
 * the findings a note stands for, but the kind's own nNotes by one, and that number is held
 * against nKeep. KeepsWords makes the same test beforehand, so that AddNote need not build text
 * that Add would drop.
 */
#include "systemstream/model/timing_notes.h"

#include <algorithm>
#include <cstring>

namespace tarn::tarnmux {

bool TIMING_NOTES::KeepsWords(const char* pszKind, size_t nKeep) const {
    const auto count = std::find_if(counts.begin(), counts.end(), [&](const TIMING_NOTE_COUNT& c) {
        return std::strcmp(c.pszKind, pszKind) == 0;
    });
    return count == counts.end() || count->nNotes < nKeep;
}

ULONGLONG TIMING_NOTES::CountOf(const char* pszKind) const {
    const auto count = std::find_if(counts.begin(), counts.end(), [&](const TIMING_NOTE_COUNT& c) {
        return std::strcmp(c.pszKind, pszKind) == 0;
    });
    return count == counts.end() ? 0 : count->nCount;
}

void TIMING_NOTES::Add(ULONGLONG llOffset, const char* pszKind, std::string text, size_t nKeep,
                       std::optional<BYTE> bStreamId, ULONGLONG nFound) {
    nNotes += nFound;
    auto count = std::find_if(counts.begin(), counts.end(), [&](const TIMING_NOTE_COUNT& c) {
        return std::strcmp(c.pszKind, pszKind) == 0;
    });
    if (count == counts.end()) {
        counts.push_back({pszKind, 0, 0});
        count = counts.end() - 1;
    }
    count->nCount += nFound;
    // Compared before it is raised: with nKeep 3 the notes that find 0, 1 and 2 are kept, the
    // fourth is only counted.
    if (count->nNotes++ < nKeep) {
        notes.push_back({llOffset, pszKind, std::move(text), bStreamId, nFound});
    }
}

}  // namespace tarn::tarnmux
