// GUIDs in their braced text form: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
#pragma once

#include "platform/win32/guid.h"
#include "platform/win32/result_codes.h"

// Characters in the braced form, with its terminating NUL.
constexpr int kGuidStringChars = 39;

// Writes the braced form in upper case; returns the characters written with the NUL, or 0 when
// the buffer holds fewer than kGuidStringChars.
int StringFromGUID2(REFGUID guid, LPOLESTR text, int chars);
// The braced form in memory from CoTaskMemAlloc, which the caller frees with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
HRESULT StringFromIID(REFIID iid, LPOLESTR* text);
// Parses the braced form (either case). Anything else gives CO_E_CLASSSTRING (program names
// are not supported) and GUID_NULL.
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
HRESULT IIDFromString(LPCOLESTR text, LPGUID iid);

namespace tarn::com {

// The braced form as a narrow string, for building registry paths.
void GuidToString(REFGUID guid, char (&text)[kGuidStringChars]);

}  // namespace tarn::com
