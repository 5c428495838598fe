/* The threads that run a library's code alone, as ThreadSanitizer sees them, for scripts/sanitize.sh.
 *
 * Qt's thread pool (over which Qt's image conversion and smooth scaling split an image's rows),
 * Qt's D-Bus, X11 event and QML loader threads, and GLib's D-Bus worker (which carries libsecret's
 * calls) run nothing of the program's: they work on what their library allocates, and hand it to
 * the program's threads through the library's own atomics and futexes, which ThreadSanitizer does
 * not see, as Qt and GLib are not built with it. What they allocate, copy and free there reads to
 * it as races with the program's threads, and most of their code has no names to tell it by.
 *
 * Linked into each ThreadSanitizer program, ahead of ThreadSanitizer's own, these two functions
 * name a thread as the library asks and then, on one of those threads, have ThreadSanitizer record
 * none of its reads and writes. Every other thread's are recorded, also where they go through the
 * libraries: a buffer of the program's own read through g_strdup or QImage::copy while another
 * thread writes it is reported (scripts/tsan_seen_races.cpp). The program's pictures that Qt hands
 * to its pool are announced as read where the program paints them (quick/painted_image_node.cpp). */
#include "tsan_next_function.h"

#include <linux/prctl.h>
#include <pthread.h>
#include <stdarg.h>
#include <string.h>

#define SHIM "tsan_library_threads"

void __tsan_ignore_thread_begin(void);
void __tsan_ignore_thread_end(void);

/* The threads' names, whole, as Qt (the object's name, or its class) and GLib give them. */
static const char *const LIBRARY_THREADS[] = {"Thread (pooled)", "QDBusConnectionManager", "QXcbEventQueue",
                                              "QQmlThread", "gdbus"};

/* A thread's ignore ends as the thread does, before ThreadSanitizer's own end of it, which takes
 * an ignore left on for a fault. */
static pthread_key_t ignoring;
static pthread_once_t ignoring_made = PTHREAD_ONCE_INIT;

static void end_ignore(void *unused) {
    (void)unused;
    __tsan_ignore_thread_end();
}

static void make_ignoring(void) {
    if (pthread_key_create(&ignoring, end_ignore) != 0) {
        fprintf(stderr, SHIM ": no thread key\n");
        abort();
    }
}

static void named(const char *name) {
    if (!name) return;
    pthread_once(&ignoring_made, make_ignoring);
    if (pthread_getspecific(ignoring)) return;
    for (size_t i = 0; i < sizeof LIBRARY_THREADS / sizeof *LIBRARY_THREADS; ++i) {
        if (strcmp(name, LIBRARY_THREADS[i]) == 0) {
            __tsan_ignore_thread_begin();
            pthread_setspecific(ignoring, LIBRARY_THREADS[i]);
            return;
        }
    }
}

/* Qt names its threads with prctl; the call is passed on as it came. */
int prctl(int option, ...) {
    static void *known;
    va_list args;
    va_start(args, option);
    const unsigned long arg2 = va_arg(args, unsigned long), arg3 = va_arg(args, unsigned long),
                        arg4 = va_arg(args, unsigned long), arg5 = va_arg(args, unsigned long);
    va_end(args);
    const int result =
        ((int (*)(int, unsigned long, unsigned long, unsigned long, unsigned long))next_function(
            &known, "prctl", SHIM))(option, arg2, arg3, arg4, arg5);
    if (option == PR_SET_NAME && result == 0) named((const char *)arg2);
    return result;
}

/* GLib names its threads, each its own, with pthread_setname_np. */
int pthread_setname_np(pthread_t thread, const char *name) {
    static void *known;
    const int result =
        ((int (*)(pthread_t, const char *))next_function(&known, "pthread_setname_np", SHIM))(thread, name);
    if (result == 0 && pthread_equal(thread, pthread_self())) named(name);
    return result;
}
