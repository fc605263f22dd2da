// IClassFactory: makes the objects of one class for CoCreateInstance.
#pragma once

#include "platform/com/unknown.h"

// {00000001-0000-0000-C000-000000000046}
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000,
                                          {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IClassFactory : public IUnknown {
    // A success hands the caller a reference in ppv, to be released by the caller.
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    // Protected, so holders cannot delete through the interface and let go with Release.
    ~IClassFactory() = default;
};
using LPCLASSFACTORY = IClassFactory*;
