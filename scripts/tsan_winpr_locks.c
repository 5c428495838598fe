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
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <winpr/synch.h>

void __tsan_acquire(void *address);
void __tsan_release(void *address);

typedef VOID (*LockCall)(LPCRITICAL_SECTION);
typedef BOOL (*TryLockCall)(LPCRITICAL_SECTION);

/* WinPR's own function of that name, found once (by any thread: all find the same). */
static void *winpr_function(void **known, const char *name) {
    void *function = __atomic_load_n(known, __ATOMIC_ACQUIRE);
    if (function) return function;
    function = dlsym(RTLD_NEXT, name);
    if (!function) {
        fprintf(stderr, "tsan_winpr_locks: WinPR has no %s\n", name);
        abort();
    }
    __atomic_store_n(known, function, __ATOMIC_RELEASE);
    return function;
}

VOID EnterCriticalSection(LPCRITICAL_SECTION section) {
    static void *known;
    ((LockCall)winpr_function(&known, "EnterCriticalSection"))(section);
    __tsan_acquire(section);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    static void *known;
    const BOOL taken = ((TryLockCall)winpr_function(&known, "TryEnterCriticalSection"))(section);
    if (taken) __tsan_acquire(section);
    return taken;
}

VOID LeaveCriticalSection(LPCRITICAL_SECTION section) {
    static void *known;
    __tsan_release(section);
    ((LockCall)winpr_function(&known, "LeaveCriticalSection"))(section);
}
