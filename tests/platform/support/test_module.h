// The interface and exports of the test servers (tests/platform/support/test_module.cpp).
#pragma once

#include "platform/com/unknown.h"

// Served by module 0 and module 1 respectively.
inline constexpr CLSID CLSID_TestObject0 = {
    0x5E0C3A10, 0x2B41, 0x4C7E, {0x9A, 0x61, 0x0D, 0x3B, 0x7F, 0x12, 0x44, 0x01}};
inline constexpr CLSID CLSID_TestObject1 = {
    0x5E0C3A10, 0x2B41, 0x4C7E, {0x9A, 0x61, 0x0D, 0x3B, 0x7F, 0x12, 0x44, 0x02}};
inline constexpr IID IID_ITestObject = {
    0x5E0C3A10, 0x2B41, 0x4C7E, {0x9A, 0x61, 0x0D, 0x3B, 0x7F, 0x12, 0x44, 0x10}};

struct ITestObject : public IUnknown {
    // Which module made the object (0 or 1).
    virtual int ModuleIndex() = 0;
    // The instance handle the module was given at DLL_PROCESS_ATTACH.
    virtual HMODULE ModuleInstance() = 0;

protected:
    ~ITestObject() = default;
};

// At DLL_PROCESS_DETACH a module adds 1 to the first LONG of this named section, if it exists.
inline constexpr char kDetachCounterSection0[] = "tarn-test-module-0-detached";
inline constexpr char kDetachCounterSection1[] = "tarn-test-module-1-detached";

extern "C" {
// The handle DllMain received.
using TestModuleInstanceFunction = HMODULE (*)();
// Adds delta to the LONG at the start of the named section (4 bytes, made if missing) and
// returns the new value; the section is opened and closed on each call.
using TestModuleSectionAddFunction = LONG (*)(const char* name, LONG delta);
}
