// A stand-in COM server module for the register and unregister commands: registering writes
// "registered" to the file named by TARNMUX_TEST_MARK; unregistering is refused.
#include <cstdio>
#include <cstdlib>

#include "platform/win32/error_codes.h"
#include "platform/win32/result_codes.h"

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    const char* pszMark = std::getenv("TARNMUX_TEST_MARK");
    if (pszMark == nullptr) return E_FAIL;
    FILE* file = std::fopen(pszMark, "w");
    if (file == nullptr) return E_FAIL;
    std::fputs("registered", file);
    std::fclose(file);
    return S_OK;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
}
