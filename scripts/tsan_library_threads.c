/* The accesses a library makes on its own threads, which ThreadSanitizer is to pass over, for
 * scripts/sanitize.sh.
 *
 * Qt's thread pool (over which Qt's image conversion and smooth scaling split an image's rows),
 * Qt's D-Bus, X11 event and QML loader threads, and GLib's D-Bus worker (which carries libsecret's
 * calls) mostly run their library's code: it works on what the library allocates, and hands it to
 * the program's threads through the library's own atomics and futexes, which ThreadSanitizer does
 * not see, as Qt and GLib are not built with it. What the library allocates, copies and frees
 * there reads to it as races with the program's threads, and most of its code has no names to
 * tell it by.
 *
 * Linked into each ThreadSanitizer program, ahead of ThreadSanitizer's own, these functions name a
 * thread as the library asks and count the program's frames on each thread's stack (every function
 * built with ThreadSanitizer enters and leaves through __tsan_func_entry and __tsan_func_exit). On
 * one of those threads, while no frame of the program's is on the stack, ThreadSanitizer records
 * none of the thread's reads and writes: from the program's first frame there on (a task on Qt's pool, a
 * GDBus filter or callback) to its return, everything is recorded as on any other thread, the
 * library calls the program makes there included. Races of the program's own data made from these
 * threads, and through the libraries on every thread, are reported (scripts/tsan_seen_races.cpp).
 * The program's pictures that Qt reads on its pool are announced as read where the program hands
 * them over (window/announced_read.h). */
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

/* This thread: whether it is one of the library's, and how many frames of the program's its stack
 * holds. Its accesses go unrecorded while both say so. */
static __thread int library_thread;
static __thread unsigned long program_frames;

/* A library thread's ignore ends as the thread does, before ThreadSanitizer's own end of it,
 * which takes an ignore left on for a fault. */
static pthread_key_t ending;
static pthread_once_t ending_made = PTHREAD_ONCE_INIT;

static void end_ignore(void *unused) {
    (void)unused;
    if (program_frames == 0) __tsan_ignore_thread_end();
    library_thread = 0;
}

static void make_ending(void) {
    if (pthread_key_create(&ending, end_ignore) != 0) {
        fprintf(stderr, SHIM ": no thread key\n");
        abort();
    }
}

static void named(const char *name) {
    if (!name || library_thread) return;
    for (size_t i = 0; i < sizeof LIBRARY_THREADS / sizeof *LIBRARY_THREADS; ++i) {
        if (strcmp(name, LIBRARY_THREADS[i]) == 0) {
            pthread_once(&ending_made, make_ending);
            pthread_setspecific(ending, LIBRARY_THREADS[i]);
            library_thread = 1;
            if (program_frames == 0) __tsan_ignore_thread_begin();
            return;
        }
    }
}

void __tsan_func_entry(void *call_pc) {
    static void *known;
    if (program_frames++ == 0 && library_thread) __tsan_ignore_thread_end();
    ((void (*)(void *))next_function(&known, "__tsan_func_entry", SHIM))(call_pc);
}

void __tsan_func_exit(void) {
    static void *known;
    ((void (*)(void))next_function(&known, "__tsan_func_exit", SHIM))();
    if (--program_frames == 0 && library_thread) __tsan_ignore_thread_begin();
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
