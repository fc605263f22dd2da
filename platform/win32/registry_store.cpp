/*
 * Decides which registry file the calling thread works on and runs its reads and changes, either
 * on trees loaded for a single call or on the copy held by the thread's transaction. A change made
 * outside a transaction opens one, applies itself and commits. The scope is a process-wide atomic
 * that a thread can override, while the transaction is thread-local and so needs no mutex. Begin,
 * commit and end must run on the same thread in that order, since end destroys both the copy and
 * the lock.
 */
#include "platform/win32/registry_store.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "platform/win32/error_codes.h"
#include "platform/win32/registry_copy.h"
#include "platform/win32/registry_file.h"
#include "platform/win32/registry_lock.h"
#include "platform/win32/registry_transaction.h"

namespace tarn::win32::registry {

namespace {

std::atomic<RegistryScope> g_scope{RegistryScope::User};
// The flag decides whether t_ownScope counts; the value left there after the override is cleared
// is ignored.
thread_local bool t_hasOwnScope = false;
thread_local RegistryScope t_ownScope = RegistryScope::User;

RegistryScope CurrentScope() { return t_hasOwnScope ? t_ownScope : g_scope.load(); }

struct WritableFile {
    std::string path;
    FileOwner owner;
};

WritableFile WritableFileOf(RegistryScope scope) {
    if (scope == RegistryScope::Machine) return {MachineRegistryPath(), FileOwner::Machine};
    return {UserRegistryPath(), FileOwner::User};
}

// Without a home there is no user's file: reads see the machine's alone.
void LoadLayers(RegistryScope scope, const WritableFile& file, RegistryLayers& layers) {
    // An empty path counts as success with an empty tree, so that lookups fall through to the
    // machine's file instead of failing.
    layers.writableStatus = file.path.empty()
                                ? ERROR_SUCCESS
                                : LoadRegistryFile(file.path, file.owner, layers.writable);
    // In the machine scope the writable tree already is the machine's file, so a second layer
    // would only load it twice.
    layers.hasMachine = scope == RegistryScope::User;
    if (layers.hasMachine) {
        layers.machineStatus =
            LoadRegistryFile(MachineRegistryPath(), FileOwner::Machine, layers.machine);
    }
}

struct Transaction {
    unsigned depth = 0;
    DWORD status = ERROR_SUCCESS;
    WritableFile file;
    CRegistryLock lock;
    RegistryLayers layers;
    bool modified = false;
};

thread_local std::unique_ptr<Transaction> t_transaction;

// The order matters: the lock file sits beside the registry, so the directory must exist first,
// and the files are loaded only under the lock, so no other lock holder can save between this load
// and the commit. A damaged machine file does not fail the opening; it fails only the lookups that
// reach it.
DWORD OpenTransaction(Transaction& transaction) {
    const RegistryScope scope = CurrentScope();
    transaction.file = WritableFileOf(scope);
    if (transaction.file.path.empty()) return ERROR_PATH_NOT_FOUND;
    DWORD error = EnsureRegistryDirectory(transaction.file.path, transaction.file.owner);
    if (error == ERROR_SUCCESS) error = transaction.lock.Acquire(transaction.file.path);
    if (error != ERROR_SUCCESS) return error;
    // Under the lock no writer is halfway: a new copy beside the file is a killed writer's.
    RemoveLeftCopies(transaction.file.path);
    LoadLayers(scope, transaction.file, transaction.layers);
    return transaction.layers.writableStatus;
}

Transaction* CurrentTransaction() {
    Transaction* transaction = t_transaction.get();
    return transaction != nullptr && transaction->depth != 0 ? transaction : nullptr;
}

// Turns memory exhaustion into a Win32 code for callers that expect a status; other exceptions
// pass through.
template <class Call>
DWORD WithoutExceptions(Call call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

}  // namespace

std::string UserRegistryPath() {
    const char* explicitPath = std::getenv("TARN_REGISTRY");
    // A variable set to nothing counts as unset. The explicit path may be relative, while the two
    // directories below must be absolute or they are passed over: with HOME=/home/u alone the
    // result is /home/u/.config/tarn/registry.
    if (explicitPath != nullptr && explicitPath[0] != '\0') return explicitPath;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + "/tarn/registry";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/tarn/registry";
    return std::string();
}

std::string MachineRegistryPath() {
    const char* explicitPath = std::getenv("TARN_SYSTEM_REGISTRY");
    if (explicitPath != nullptr && explicitPath[0] != '\0') return explicitPath;
    return "/var/lib/tarn/registry";
}

DWORD RegistryLayers::Find(const std::vector<std::wstring>& path, CKey*& key) {
    key = nullptr;
    if (writableStatus != ERROR_SUCCESS) return writableStatus;
    key = FindKey(writable, path);
    // This settles two cases at once: a hit in the writable tree hides the machine's key at the
    // same path, and without a machine layer a miss is final.
    if (key != nullptr || !hasMachine) return key != nullptr ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    if (machineStatus != ERROR_SUCCESS) return machineStatus;
    key = FindKey(machine, path);
    return key != nullptr ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

DWORD ReadRegistry(CRegistryReader& reader) {
    Transaction* transaction = CurrentTransaction();
    if (transaction != nullptr) {
        if (transaction->status != ERROR_SUCCESS) return transaction->status;
        return reader.Read(transaction->layers);
    }
    const RegistryScope scope = CurrentScope();
    // These trees live only for this call, so a reader must not keep key pointers after Read
    // returns.
    RegistryLayers layers;
    LoadLayers(scope, WritableFileOf(scope), layers);
    return reader.Read(layers);
}

DWORD UpdateRegistry(CRegistryChange& change) {
    if (CurrentTransaction() == nullptr) {
        const CRegistryTransaction own;
        if (own.Status() != ERROR_SUCCESS) return static_cast<DWORD>(own.Status());
        // Now that a transaction is open, the call takes the path below, so the recursion goes one
        // level deep. On an error the commit is skipped and the holder's destructor drops the
        // copy.
        const DWORD error = UpdateRegistry(change);
        return error != ERROR_SUCCESS ? error : static_cast<DWORD>(CommitRegistryTransaction());
    }
    Transaction& transaction = *CurrentTransaction();
    if (transaction.status != ERROR_SUCCESS) return transaction.status;
    bool modified = false;
    const DWORD error = change.Apply(transaction.layers.writable, modified);
    // Accumulated, so a later call that changes nothing cannot hide an earlier change from the
    // commit.
    transaction.modified = transaction.modified || modified;
    return error;
}

}  // namespace tarn::win32::registry

namespace tarn::win32 {

void SetRegistryScope(RegistryScope scope) { registry::g_scope.store(scope); }

RegistryScope GetRegistryScope() { return registry::CurrentScope(); }

void SetThreadRegistryScope(const RegistryScope* scope) {
    registry::t_hasOwnScope = scope != nullptr;
    if (scope != nullptr) registry::t_ownScope = *scope;
}

bool GetThreadRegistryScope(RegistryScope* scope) {
    if (registry::t_hasOwnScope && scope != nullptr) *scope = registry::t_ownScope;
    return registry::t_hasOwnScope;
}

std::string RegistryFilePath() { return registry::WritableFileOf(registry::CurrentScope()).path; }

LSTATUS BeginRegistryTransaction() {
    return static_cast<LSTATUS>(registry::WithoutExceptions([]() -> DWORD {
        auto& transaction = registry::t_transaction;
        if (transaction != nullptr && transaction->depth != 0) {
            ++transaction->depth;
            return transaction->status;
        }
        transaction.reset(new (std::nothrow) registry::Transaction);
        if (transaction == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
        // Counted before opening, so a begin that returns an opening error still needs its end,
        // and calls made in between see the stored status.
        transaction->depth = 1;
        transaction->status = registry::OpenTransaction(*transaction);
        return transaction->status;
    }));
}

LSTATUS CommitRegistryTransaction() {
    registry::Transaction* transaction = registry::CurrentTransaction();
    if (transaction == nullptr) return ERROR_INVALID_FUNCTION;
    // Nested commits report success without writing: at depth 2 the changes stay in the shared
    // copy until the commit at depth 1 saves them.
    if (transaction->status != ERROR_SUCCESS || transaction->depth > 1 || !transaction->modified) {
        return static_cast<LSTATUS>(transaction->status);
    }
    const DWORD error = registry::WithoutExceptions([transaction] {
        return registry::SaveRegistryFile(transaction->file.path, transaction->file.owner,
                                          transaction->layers.writable);
    });
    // Cleared only after a successful save, so a failed commit can be repeated and a second commit
    // without new changes writes nothing.
    if (error == ERROR_SUCCESS) transaction->modified = false;
    return static_cast<LSTATUS>(error);
}

void EndRegistryTransaction() {
    auto& transaction = registry::t_transaction;
    if (transaction == nullptr || transaction->depth == 0) return;
    // An inner end only lowers the depth and keeps the changes made so far; the outermost one
    // destroys the copy and thereby gives up the lock.
    if (--transaction->depth == 0) transaction.reset();
}

}  // namespace tarn::win32
