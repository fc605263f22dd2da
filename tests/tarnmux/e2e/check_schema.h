// The JSON of `tarnmux check --json` validated against its schema, for the e2e tests.
#pragma once

#include <string>

namespace tarnmux_e2e {

// What is wrong with jsonText, the output of `tarnmux check --json`, against
// docs/tarnmux-check.schema.json, as Debian's python3-jsonschema finds it; empty when it is
// valid. Needs scripts/install-deps.
std::string CheckSchemaErrors(const std::string& jsonText);

}  // namespace tarnmux_e2e
