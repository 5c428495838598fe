/* The function a ThreadSanitizer shim of scripts/sanitize.sh stands in front of: the next one of
 * that name after the shim, found once (by any thread: all find the same). A missing one ends the
 * program, naming the shim. */
#pragma once

#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

static inline void *next_function(void **known, const char *name, const char *shim) {
    void *function = __atomic_load_n(known, __ATOMIC_ACQUIRE);
    if (function) return function;
    function = dlsym(RTLD_NEXT, name);
    if (!function) {
        fprintf(stderr, "%s: no %s to pass the call on to\n", shim, name);
        abort();
    }
    __atomic_store_n(known, function, __ATOMIC_RELEASE);
    return function;
}
