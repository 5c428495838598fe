/* GLib's mutexes as ThreadSanitizer sees them, for scripts/sanitize.sh.
 *
 * GLib builds its GMutex on atomic operations and a futex, inside GLib, which is not instrumented:
 * ThreadSanitizer sees neither the lock taken nor the lock let go, so what a library built on GLib
 * does under one reads to it as a race. libsecret guards its secure memory (egg_secure_alloc_full
 * and the rest, which every secret read and written goes through) with a GMutex of its own, so two
 * threads asking the secret service at once read as racing on that memory. Linked into the
 * ThreadSanitizer programs ahead of GLib, these functions take the place of GLib's own for every
 * caller outside libglib itself, call them, and tell ThreadSanitizer when a mutex is taken and let
 * go (a condition's wait lets its mutex go and takes it again). No access is hidden from it. */
#include "tsan_next_function.h"

#include <glib.h>

#define SHIM "tsan_glib_locks"

void __tsan_acquire(void *address);
void __tsan_release(void *address);

void g_mutex_lock(GMutex *mutex) {
    static void *known;
    ((void (*)(GMutex *))next_function(&known, "g_mutex_lock", SHIM))(mutex);
    __tsan_acquire(mutex);
}

gboolean g_mutex_trylock(GMutex *mutex) {
    static void *known;
    const gboolean taken = ((gboolean(*)(GMutex *))next_function(&known, "g_mutex_trylock", SHIM))(mutex);
    if (taken) __tsan_acquire(mutex);
    return taken;
}

void g_mutex_unlock(GMutex *mutex) {
    static void *known;
    __tsan_release(mutex);
    ((void (*)(GMutex *))next_function(&known, "g_mutex_unlock", SHIM))(mutex);
}

void g_cond_wait(GCond *cond, GMutex *mutex) {
    static void *known;
    __tsan_release(mutex);
    ((void (*)(GCond *, GMutex *))next_function(&known, "g_cond_wait", SHIM))(cond, mutex);
    __tsan_acquire(mutex);
}

gboolean g_cond_wait_until(GCond *cond, GMutex *mutex, gint64 end_time) {
    static void *known;
    __tsan_release(mutex);
    const gboolean signalled = ((gboolean(*)(GCond *, GMutex *, gint64))next_function(
        &known, "g_cond_wait_until", SHIM))(cond, mutex, end_time);
    __tsan_acquire(mutex);
    return signalled;
}
