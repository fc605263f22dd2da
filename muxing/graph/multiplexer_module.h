// Creates the multiplexer filter: through CoCreateInstance by its class identifier, or, when
// the class is not registered or its registered module cannot be loaded, from the module
// installed beside tarnmux, loaded directly and asked through DllGetClassObject, so that
// muxing never needs registration and a stale one does not stop it.
#pragma once

#include <string>

#include "platform/dshow/filter_interfaces.h"
#include "server/mpeg1mux_clsid.h"

namespace tarn::tarnmux {

// Keeps a directly loaded module in the process while its objects live. Destroy it after every
// object it made has been released; it unloads the module only when the module agrees.
class CMultiplexerModule {
public:
    CMultiplexerModule() = default;
    ~CMultiplexerModule();
    CMultiplexerModule(const CMultiplexerModule&) = delete;
    CMultiplexerModule& operator=(const CMultiplexerModule&) = delete;

    // Creates the filter with one reference for the caller. modulePath is the absolute path of
    // the installed module, used when the class is not registered or its registered module
    // cannot be loaded; then *pWarning says so ("PATH: what happened"), naming the command that
    // removes the stale registration. On failure *pReason says in words what went wrong.
    HRESULT CreateFilter(const std::string& modulePath, IBaseFilter** ppFilter,
                         std::string* pReason, std::string* pWarning);

    // True when the filter came from the module loaded directly.
    bool LoadedDirectly() const { return m_pHandle != nullptr; }

private:
    HRESULT CreateFromModule(const std::string& modulePath, IBaseFilter** ppFilter,
                             std::string* pReason);

    void* m_pHandle = nullptr;
};

}  // namespace tarn::tarnmux
