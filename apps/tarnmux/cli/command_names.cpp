/*
 * Counts the edits between two words and uses that to guess which command name a mistyped first
 * argument meant. Tests on the word's shape come first, then its distance to each name; the file
 * system is asked only once a near name is found.
 */
#include "apps/tarnmux/cli/command_names.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// More edits than this and the word is taken for what it says.
constexpr size_t kMaxSlipEdits = 2;

}  // namespace

size_t EditDistance(std::string_view a, std::string_view b) {
    // Rows of the optimal string alignment table: the one before last, the last, the current.
    std::vector<size_t> before(b.size() + 1), last(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) last[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t nCost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({last[j] + 1, current[j - 1] + 1, last[j - 1] + nCost});
            // Swapped neighbours cost one edit: for "mxu" against "mux" at i = j = 3, before[1] +
            // 1 gives 1 where two replacements would give 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        before.swap(last);
        last.swap(current);
    }
    return last[b.size()];
}

std::optional<std::string_view> MisspeltCommand(std::string_view word,
                                                std::span<const std::string_view> names) {
    if (word.size() <= kMaxSlipEdits || word.starts_with('-') ||
        word.find_first_of("./") != std::string_view::npos) {
        return std::nullopt;
    }
    std::optional<std::string_view> nearest;
    size_t nNearest = kMaxSlipEdits + 1;
    for (const std::string_view name : names) {
        const size_t nEdits = EditDistance(word, name);
        // Strictly fewer, so the earliest of equally near names wins.
        if (nEdits < nNearest) {
            nNearest = nEdits;
            nearest = name;
        }
    }
    if (!nearest || access(std::string(word).c_str(), F_OK) == 0) return std::nullopt;
    return nearest;
}
