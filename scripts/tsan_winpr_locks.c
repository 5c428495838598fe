/* WinPR's critical sections as ThreadSanitizer sees them, for scripts/sanitize.sh.
 *
 * WinPR builds its critical sections on atomic operations and a wait of its own, inside WinPR,
 * which is not instrumented: ThreadSanitizer sees neither the lock taken nor the lock let go, so
 * everything FreeRDP's threads hand each other under one (channel messages and their streams,
 * pooled streams and buffers, the thread pool's queue of work) reads to it as a race. Linked into
 * the ThreadSanitizer programs ahead of WinPR, these three functions take the place of WinPR's own
 * (which WinPR and FreeRDP call through the dynamic linker), call them, and tell ThreadSanitizer
 * when the lock is taken and let go, so that it orders what is done under the lock as it does
 * under a mutex. No access is hidden from it. */
#include "tsan_next_function.h"

#include <winpr/synch.h>

#define SHIM "tsan_winpr_locks"

void __tsan_acquire(void *address);
void __tsan_release(void *address);

typedef VOID (*LockCall)(LPCRITICAL_SECTION);
typedef BOOL (*TryLockCall)(LPCRITICAL_SECTION);

VOID EnterCriticalSection(LPCRITICAL_SECTION section) {
    static void *known;
    ((LockCall)next_function(&known, "EnterCriticalSection", SHIM))(section);
    __tsan_acquire(section);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    static void *known;
    const BOOL taken = ((TryLockCall)next_function(&known, "TryEnterCriticalSection", SHIM))(section);
    if (taken) __tsan_acquire(section);
    return taken;
}

VOID LeaveCriticalSection(LPCRITICAL_SECTION section) {
    static void *known;
    __tsan_release(section);
    ((LockCall)next_function(&known, "LeaveCriticalSection", SHIM))(section);
}
