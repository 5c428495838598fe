/* PulseAudio's mutexes as ThreadSanitizer sees them, for scripts/sanitize.sh.
 *
 * A PulseAudio mutex is a pthread mutex, whose locks ThreadSanitizer sees; but PulseAudio makes
 * some on its own threads (a static mutex is made by its first user) and hands them to other
 * threads through atomic operations of its own, inside PulseAudio, which is not instrumented.
 * FreeRDP's sound channel locks such a mutex, and to ThreadSanitizer the lock's read of the mutex
 * then races with the mutex's allocation. Linked into the ThreadSanitizer programs ahead of
 * PulseAudio, these functions take the place of its own (which PulseAudio itself calls through the
 * dynamic linker too), call them, and tell ThreadSanitizer that a mutex is handed over where it is
 * made and taken over where it is locked: no lock comes before its mutex. Nothing else is ordered,
 * and no access is hidden: a mutex locked after it was freed is reported. */
#include "tsan_next_function.h"

#include <stdbool.h>

#define SHIM "tsan_pulse_locks"

void __tsan_acquire(void *address);
void __tsan_release(void *address);

typedef struct pa_mutex pa_mutex;

pa_mutex *pa_mutex_new(bool recursive, bool inherit_priority) {
    static void *known;
    pa_mutex *mutex = ((pa_mutex * (*)(bool, bool)) next_function(&known, "pa_mutex_new", SHIM))(
        recursive, inherit_priority);
    if (mutex) __tsan_release(mutex);
    return mutex;
}

void pa_mutex_lock(pa_mutex *mutex) {
    static void *known;
    __tsan_acquire(mutex);
    ((void (*)(pa_mutex *))next_function(&known, "pa_mutex_lock", SHIM))(mutex);
}

bool pa_mutex_try_lock(pa_mutex *mutex) {
    static void *known;
    __tsan_acquire(mutex);
    return ((bool (*)(pa_mutex *))next_function(&known, "pa_mutex_try_lock", SHIM))(mutex);
}
