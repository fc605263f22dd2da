#include "tests/tarnmux/e2e/check_schema.h"

#include "tests/support/scoped_temp_dir.h"
#include "tests/tarnmux/e2e/e2e_support.h"

namespace tarnmux_e2e {

std::string CheckSchemaErrors(const std::string& jsonText) {
    const tarn::testing::ScopedTempDir dir;
    const std::string path = dir.Path() + "/check.json";
    WriteBytes(path, Bytes(jsonText.begin(), jsonText.end()));
    // Debian's own python3, which python3-jsonschema is for, whatever else is on PATH.
    const ProcessResult run =
        RunProgram({"/usr/bin/python3", TARN_JSON_VALIDATOR, TARN_CHECK_SCHEMA, path});
    if (run.nExitCode == 0) return {};
    return "not valid against the schema (exit " + std::to_string(run.nExitCode) + "):\n" +
           run.out + run.err;
}

}  // namespace tarnmux_e2e
