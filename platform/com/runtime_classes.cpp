/*
 * Keeps a process-wide table from class ids to creation functions and creates objects or class
 * factories from it. Registrars append entries under a mutex, and FindRuntimeClass searches them
 * under the same mutex. CreateRuntimeClassInstance calls the function found directly, while
 * GetRuntimeClassObject wraps it in a CRuntimeClassFactory that calls it on each CreateInstance.
 */
#include "platform/com/runtime_classes.h"

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "platform/com/class_factory.h"
#include "platform/com/runtime_class_table.h"

namespace {

struct RuntimeClass {
    CLSID clsid;
    RuntimeClassCreateFunction create;
};

// Function-local statics: registrars of other files may run before any static of this one.
std::mutex& TableMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<RuntimeClass>& Table() {
    static std::vector<RuntimeClass> table;
    return table;
}

// The factory CoGetClassObject hands out for a runtime class.
class CRuntimeClassFactory final : public IClassFactory {
public:
    explicit CRuntimeClassFactory(RuntimeClassCreateFunction create) : m_pCreate(create) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_cRef; }
    ULONG Release() override {
        // Kept in a local because the member no longer exists after delete this.
        const ULONG count = --m_cRef;
        if (count == 0) delete this;
        return count;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        return m_pCreate(outer, riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    // Private, so that the object can be destroyed only through Release.
    ~CRuntimeClassFactory() = default;

    const RuntimeClassCreateFunction m_pCreate;
    // Starts at 1 for the creator, whose reference GetRuntimeClassObject gives up.
    std::atomic<ULONG> m_cRef{1};
};

}  // namespace

CRuntimeClassRegistrar::CRuntimeClassRegistrar(REFCLSID clsid, RuntimeClassCreateFunction create) {
    std::lock_guard lock(TableMutex());
    Table().push_back(RuntimeClass{clsid, create});
}

HRESULT CreateRuntimeClassInstance(REFCLSID clsid, IUnknown* outer, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // The table lock is already released when create runs, so a creation function may look up or
    // create other runtime classes.
    const RuntimeClassCreateFunction create = tarn::com::FindRuntimeClass(clsid);
    if (create == nullptr) return REGDB_E_CLASSNOTREG;
    return create(outer, riid, ppv);
}

namespace tarn::com {

RuntimeClassCreateFunction FindRuntimeClass(REFCLSID clsid) {
    std::lock_guard lock(TableMutex());
    // Entries are searched in registration order, so the first one wins if a class id was
    // registered twice.
    for (const RuntimeClass& entry : Table()) {
        if (IsEqualCLSID(entry.clsid, clsid)) return entry.create;
    }
    return nullptr;
}

HRESULT GetRuntimeClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    const RuntimeClassCreateFunction create = FindRuntimeClass(clsid);
    if (create == nullptr) return REGDB_E_CLASSNOTREG;
    auto* factory = new (std::nothrow) CRuntimeClassFactory(create);
    if (factory == nullptr) return E_OUTOFMEMORY;
    // On success the count goes from 1 to 2 and the Release below leaves the caller's 1. For an
    // unsupported riid it stays 1, and that Release deletes the factory.
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

}  // namespace tarn::com
