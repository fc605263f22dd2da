// The kinds that check's JSON names are the ones its schema lists: a kind added to the code
// and not to docs/tarnmux-check.schema.json (or left there when gone) fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "systemstream/system_stream_report.h"
#include "apps/tarnmux/cli/check_json.h"
#include "apps/tarnmux/cli/check_verdict.h"
#include "systemstream/model/timing_notes.h"

namespace {

nlohmann::json Schema() {
    std::ifstream file(TARN_CHECK_SCHEMA);
    return nlohmann::json::parse(file);
}

std::set<std::string> EnumOf(const nlohmann::json& values) {
    std::set<std::string> names;
    for (const nlohmann::json& value : values) names.insert(value.get<std::string>());
    return names;
}

template <class Range>
std::set<std::string> NamesOf(const Range& kinds) {
    return std::set<std::string>(std::begin(kinds), std::end(kinds));
}

TEST(CheckSchema, ListsEveryKindTheCodeNamesAndNoOther) {
    const nlohmann::json schema = Schema();
    EXPECT_EQ(NamesOf(violation_kind::kAll), EnumOf(schema["$defs"]["violation_kind"]["enum"]));
    EXPECT_EQ(NamesOf(tarn::tarnmux::kAllNoteKinds), EnumOf(schema["$defs"]["note_kind"]["enum"]));
    const char* const layoutKinds[] = {kVideoCdZeroFillNote, kVideoCdSystemHeadersNote};
    EXPECT_EQ(NamesOf(layoutKinds), EnumOf(schema["properties"]["layout"]["properties"]["notes"]
                                                 ["items"]["properties"]["kind"]["enum"]));
    EXPECT_EQ(kCheckJsonSchemaVersion, schema["properties"]["schema"]["const"].get<int>());
}

}  // namespace
