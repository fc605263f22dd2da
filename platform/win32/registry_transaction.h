// Which registry file HKEY_CLASSES_ROOT stands for, and registry transactions.
//
// In the user scope (the default) a key is looked up in the user's registry file first, then
// in the machine's, and changes go to the user's file. In the machine scope both reads and
// changes use the machine's file alone, as a machine-wide registration needs.
//
// A transaction makes every registry call of the calling thread one step for other processes:
// it takes the writer's lock, reads the files once, lets the calls read and change that copy,
// and writes it once (atomically) on commit. Calls of other threads do not see it until then.
#pragma once

#include <string>

#include "platform/win32/registry.h"

namespace tarn::win32 {

enum class RegistryScope { User, Machine };

// Process-wide; set it before any registry call of the run.
void SetRegistryScope(RegistryScope scope);
// The scope of the calling thread: its own while it holds a CThreadRegistryScope, else the
// process's.
RegistryScope GetRegistryScope();

// The calling thread's own scope, for a look at one file without changing what other threads
// of the process see; null gives the thread the process's scope again. The getter tells
// whether the thread has its own (and which).
void SetThreadRegistryScope(const RegistryScope* scope);
bool GetThreadRegistryScope(RegistryScope* scope);

// The calling thread's own scope for the life of the holder; whatever it had comes back.
class CThreadRegistryScope {
public:
    explicit CThreadRegistryScope(RegistryScope scope)
        : m_bHadOwn(GetThreadRegistryScope(&m_Previous)) {
        SetThreadRegistryScope(&scope);
    }
    ~CThreadRegistryScope() { SetThreadRegistryScope(m_bHadOwn ? &m_Previous : nullptr); }
    CThreadRegistryScope(const CThreadRegistryScope&) = delete;
    CThreadRegistryScope& operator=(const CThreadRegistryScope&) = delete;

private:
    RegistryScope m_Previous = RegistryScope::User;
    const bool m_bHadOwn;
};

// The file that changes of the current scope go to; empty when the user has none (no HOME).
std::string RegistryFilePath();

// Transactions nest: only the outermost commit writes, and every begin needs its end. A failed
// begin (a damaged file, a lock held too long) makes every call until the end fail with its
// code. An end without a commit drops the changes.
LSTATUS BeginRegistryTransaction();
LSTATUS CommitRegistryTransaction();
void EndRegistryTransaction();

// One transaction for the life of the holder.
class CRegistryTransaction {
public:
    CRegistryTransaction() : m_Status(BeginRegistryTransaction()) {}
    ~CRegistryTransaction() { EndRegistryTransaction(); }
    CRegistryTransaction(const CRegistryTransaction&) = delete;
    CRegistryTransaction& operator=(const CRegistryTransaction&) = delete;

    LSTATUS Status() const { return m_Status; }
    LSTATUS Commit() { return CommitRegistryTransaction(); }

private:
    const LSTATUS m_Status;
};

}  // namespace tarn::win32
