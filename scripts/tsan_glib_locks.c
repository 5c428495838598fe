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
#define _GNU_SOURCE
#include <dlfcn.h>
#include <glib.h>
#include <stdio.h>
#include <stdlib.h>

void __tsan_acquire(void *address);
void __tsan_release(void *address);

/* GLib's own function of that name, found once (by any thread: all find the same). */
static void *glib_function(void **known, const char *name) {
    void *function = __atomic_load_n(known, __ATOMIC_ACQUIRE);
    if (function) return function;
    function = dlsym(RTLD_NEXT, name);
    if (!function) {
        fprintf(stderr, "tsan_glib_locks: GLib has no %s\n", name);
        abort();
    }
    __atomic_store_n(known, function, __ATOMIC_RELEASE);
    return function;
}

void g_mutex_lock(GMutex *mutex) {
    static void *known;
    ((void (*)(GMutex *))glib_function(&known, "g_mutex_lock"))(mutex);
    __tsan_acquire(mutex);
}

gboolean g_mutex_trylock(GMutex *mutex) {
    static void *known;
    const gboolean taken = ((gboolean(*)(GMutex *))glib_function(&known, "g_mutex_trylock"))(mutex);
    if (taken) __tsan_acquire(mutex);
    return taken;
}

void g_mutex_unlock(GMutex *mutex) {
    static void *known;
    __tsan_release(mutex);
    ((void (*)(GMutex *))glib_function(&known, "g_mutex_unlock"))(mutex);
}

void g_cond_wait(GCond *cond, GMutex *mutex) {
    static void *known;
    __tsan_release(mutex);
    ((void (*)(GCond *, GMutex *))glib_function(&known, "g_cond_wait"))(cond, mutex);
    __tsan_acquire(mutex);
}

gboolean g_cond_wait_until(GCond *cond, GMutex *mutex, gint64 end_time) {
    static void *known;
    __tsan_release(mutex);
    const gboolean signalled =
        ((gboolean(*)(GCond *, GMutex *, gint64))glib_function(&known, "g_cond_wait_until"))(cond, mutex, end_time);
    __tsan_acquire(mutex);
    return signalled;
}
