// The bundled elementary streams turned into what a source filter would deliver: one scripted
// sample per picture or frame, with the times and sync points the tarnmux parsers give them.
#pragma once

#include <string>
#include <vector>

#include "platform/dshow/strmbase/media_type_object.h"
#include "tests/fixtures/source_script.h"

namespace interop_test {

struct ElementaryScript {
    CMediaType mediaType;
    // The buffer size a source of this stream asks for; no sample is larger.
    LONG cbBuffer = 0;
    SourceScript script;
    // The whole file as read.
    std::vector<BYTE> fileBytes;
};

// S_OK with the script filled, or the failure with its reason in *pError.
HRESULT ReadVideoScript(const std::string& path, ElementaryScript* pScript, std::string* pError);
HRESULT ReadAudioScript(const std::string& path, ElementaryScript* pScript, std::string* pError);

}  // namespace interop_test
