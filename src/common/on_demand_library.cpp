/*
 * Loads the library once, whichever thread calls first, and looks its functions up by name in the
 * handle. Preparations registered earlier run inside that one-time step, so other threads' first
 * lookups wait until they are done. Addresses kept by the caller skip all of this on later calls.
 */
#include "common/on_demand_library.h"

#include <dlfcn.h>

#include <cstdlib>

#include "common/log.h"

namespace common {
namespace {

// The library whose preparations this thread runs: its own calls into it find it loaded.
thread_local const OnDemandLibrary *PREPARING = nullptr;

[[noreturn]] void give_up(const char *library, const char *what) {
    // Read first, because dlerror() reports only the latest failure and later work could replace
    // it.
    const char *reason = dlerror();
    common::log::get("quintaris")
        ->critical("{} could not be loaded ({}): {}", library, what, reason ? reason : "unknown reason");
    std::abort();
}

}  // namespace

void OnDemandLibrary::open() {
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a later call.
    void *handle = dlopen(soname_, RTLD_NOW | RTLD_GLOBAL);
    if (!handle) give_up(soname_, "the library");
    // Stored before the preparations run, as they look functions up through it.
    handle_.store(handle, std::memory_order_release);
    std::vector<void (*)()> preparations;
    {
        std::lock_guard lock(preparations_mutex_);
        // Taking the list and setting prepared_ under one lock means a concurrent when_loaded() is
        // either in this list or sees the flag and runs its function itself; none is lost or run
        // twice. The functions then run unlocked, so they may call when_loaded() too.
        preparations.swap(preparations_);
        prepared_ = true;
    }
    PREPARING = this;
    for (auto *prepare : preparations) prepare();
    PREPARING = nullptr;
}

void OnDemandLibrary::when_loaded(void (*prepare)()) {
    {
        std::lock_guard lock(preparations_mutex_);
        if (!prepared_) {
            preparations_.push_back(prepare);
            return;
        }
    }
    prepare();
}

void *OnDemandLibrary::function(const char *name) {
    // A preparation is already inside call_once on this thread; entering it again with the same
    // flag would deadlock.
    if (PREPARING != this) std::call_once(opened_, [this] { open(); });
    void *address = dlsym(handle_.load(std::memory_order_acquire), name);
    if (!address) give_up(soname_, name);
    return address;
}

void *OnDemandLibrary::function(std::atomic<void *> &address, const char *name) {
    void *known = address.load(std::memory_order_acquire);
    if (known) return known;
    known = function(name);
    // Two threads may both get here on a first call; they store the same address, so the order
    // does not matter.
    address.store(known, std::memory_order_release);
    return known;
}

}  // namespace common
