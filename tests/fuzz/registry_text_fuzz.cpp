// Registry file text: a hostile file is refused with a line and a reason and leaves nothing
// behind; a file that is read comes back from its own text form unchanged.
#include <algorithm>
#include <string>
#include <string_view>

#include "platform/win32/registry_tree.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace tarn::win32::registry;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const BYTE* pData, size_t cbData) {
    const std::string_view text(reinterpret_cast<const char*>(pData), cbData);
    CKey root;
    ParseError error;
    if (!ParseRegistryText(text, root, error)) {
        FUZZ_CHECK(!error.reason.empty());
        FUZZ_CHECK(root.Values().empty() && root.Subkeys().empty());
        const size_t nLines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        FUZZ_CHECK(error.line <= nLines);
        return 0;
    }
    std::string written;
    FUZZ_CHECK(SerializeRegistryText(root, written));
    CKey again;
    ParseError againError;
    FUZZ_CHECK(ParseRegistryText(written, again, againError));
    std::string rewritten;
    FUZZ_CHECK(SerializeRegistryText(again, rewritten));
    FUZZ_CHECK(rewritten == written);
    return 0;
}
