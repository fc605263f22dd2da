// A minimal in-process server for the COM runtime and module tests.
#include "tests/platform/support/test_module.h"

#include <atomic>
#include <new>

#include "platform/com/class_factory.h"
#include "platform/win32/file_mapping.h"
#include "platform/win32/module_entry.h"

namespace {

// Set by the build, so one source can make both servers; an index other than 0 takes the
// identifiers of module 1.
constexpr int kIndex = TEST_MODULE_INDEX;
const CLSID& ServedClass() { return kIndex == 0 ? CLSID_TestObject0 : CLSID_TestObject1; }
const char* DetachSection() {
    return kIndex == 0 ? kDetachCounterSection0 : kDetachCounterSection1;
}

// Counts factories as well as test objects, since both derive from RefCounted. DllCanUnloadNow
// needs this and the lock count at zero.
std::atomic<LONG> g_liveObjects{0};
std::atomic<LONG> g_serverLocks{0};
HMODULE g_instance = nullptr;

template <class Interface>
class RefCounted : public Interface {
public:
    RefCounted() { ++g_liveObjects; }
    // Virtual because Release deletes through this base.
    virtual ~RefCounted() { --g_liveObjects; }
    ULONG AddRef() override { return ++m_cRef; }
    ULONG Release() override {
        // The count is kept in a local because the member is gone after the delete. The atomic
        // decrement lets just one caller see zero.
        const ULONG count = --m_cRef;
        if (count == 0) delete this;
        return count;
    }

protected:
    // Knows two interfaces, IUnknown and the class's own. Success adds a reference for the caller;
    // failure nulls the output.
    HRESULT Answer(REFIID riid, const IID& own, void** ppv) {
        if (ppv == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, own)) {
            *ppv = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }

private:
    // Starts at one, held by whoever called new, who has to release it after handing the object
    // on.
    std::atomic<ULONG> m_cRef{1};
};

class TestObject final : public RefCounted<ITestObject> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer(riid, IID_ITestObject, ppv);
    }
    int ModuleIndex() override { return kIndex; }
    HMODULE ModuleInstance() override { return g_instance; }
};

class Factory final : public RefCounted<IClassFactory> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer(riid, IID_IClassFactory, ppv);
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* object = new (std::nothrow) TestObject;
        if (object == nullptr) return E_OUTOFMEMORY;
        const HRESULT hr = object->QueryInterface(riid, ppv);
        // Drops the creation reference. After a successful query the count goes from 2 to 1, the
        // caller's; after a failed one it goes from 1 to 0 and the object is deleted.
        object->Release();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        g_serverLocks += lock ? 1 : -1;
        return S_OK;
    }
};

// Returns the value after the addition, or -1 if the section cannot be mapped.
LONG AddToSection(HANDLE section, LONG delta) {
    auto* value =
        static_cast<LONG*>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LONG)));
    if (value == nullptr) return -1;
    const LONG result = *value += delta;
    UnmapViewOfFile(value);
    return result;
}

BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_instance = instance;
    } else if (reason == DLL_PROCESS_DETACH) {
        // Opened, not created: the count is kept only if someone already holds the section, which
        // lets it be read after the module has gone.
        HANDLE section = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, DetachSection());
        if (section != nullptr) {
            AddToSection(section, 1);
            CloseHandle(section);
        }
    }
    return TRUE;
}

}  // namespace

TARN_MODULE_ENTRY(DllMain)

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualCLSID(clsid, ServedClass())) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) Factory;
    if (factory == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    // Same hand-over as in CreateInstance: a refused interface frees the factory here.
    factory->Release();
    return hr;
}

extern "C" HRESULT DllCanUnloadNow() {
    // A client that holds just a factory, or just a server lock, also keeps the module loaded.
    return g_liveObjects == 0 && g_serverLocks == 0 ? S_OK : S_FALSE;
}

extern "C" HMODULE TestModuleInstance() { return g_instance; }

extern "C" LONG TestModuleSectionAdd(const char* name, LONG delta) {
    HANDLE section =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG), name);
    if (section == nullptr) return -1;
    const LONG result = AddToSection(section, delta);
    CloseHandle(section);
    return result;
}
