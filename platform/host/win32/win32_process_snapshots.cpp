/*
 * Lists running processes with the tool-help snapshot functions. Bind looks up their addresses in
 * the already-loaded KERNEL32 and caches them in three untyped fields. Available and Take both
 * call Bind first. Take casts the cached addresses back to their real signatures and walks the
 * snapshot with Process32First and Process32Next. It returns nullopt when binding or the snapshot
 * fails.
 */
#include "platform/host/win32/win32_process_snapshots.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <tlhelp32.h>

namespace platform::win32 {
namespace host = rdprobe::host;

namespace {

using CreateSnapshotFunction = HANDLE(WINAPI*)(DWORD, DWORD);
using ProcessWalkFunction = BOOL(WINAPI*)(HANDLE, PROCESSENTRY32*);

void* Lookup(HMODULE kernel, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(kernel, name));
}

}  // namespace

bool Win32ProcessSnapshots::Bind() {
    // The addresses are cached only after a full success; a partial result is looked up again on
    // each call.
    if (createSnapshot_ != nullptr && firstProcess_ != nullptr && nextProcess_ != nullptr) {
        return true;
    }
    HMODULE kernel = GetModuleHandleA("KERNEL32");
    if (kernel == nullptr) return false;
    createSnapshot_ = Lookup(kernel, "CreateToolhelp32Snapshot");
    firstProcess_ = Lookup(kernel, "Process32First");
    nextProcess_ = Lookup(kernel, "Process32Next");
    return createSnapshot_ != nullptr && firstProcess_ != nullptr && nextProcess_ != nullptr;
}

bool Win32ProcessSnapshots::Available() {
    return Bind();
}

std::optional<std::vector<host::ProcessEntry>> Win32ProcessSnapshots::Take() {
    if (!Bind()) return std::nullopt;
    const auto createSnapshot = reinterpret_cast<CreateSnapshotFunction>(createSnapshot_);
    const auto first = reinterpret_cast<ProcessWalkFunction>(firstProcess_);
    const auto next = reinterpret_cast<ProcessWalkFunction>(nextProcess_);
    HANDLE snapshot = createSnapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<host::ProcessEntry> processes;
    PROCESSENTRY32 entry{};
    // The walk functions require dwSize set to the structure's size, and it is set again after
    // every entry before the next call.
    entry.dwSize = sizeof entry;
    for (BOOL more = first(snapshot, &entry); more != FALSE; more = next(snapshot, &entry)) {
        processes.push_back({entry.szExeFile, entry.th32ProcessID});
        entry.dwSize = sizeof entry;
    }
    CloseHandle(snapshot);
    return processes;
}

}  // namespace platform::win32
