#include "rdp/freerdp_library.h"

#include <dlfcn.h>

#include <freerdp/version.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "common/log.h"

namespace rdp::freerdp_library {
namespace {

// The client library; FreeRDP's core and WinPR come with it as its dependencies.
constexpr const char *CLIENT_LIBRARY = "libfreerdp-client" FREERDP_API_VERSION ".so." FREERDP_API_VERSION;

std::once_flag OPENED;
std::atomic<void *> HANDLE{nullptr};
// Guards PREPARATIONS and PREPARED.
std::mutex PREPARATIONS_MUTEX;
std::vector<void (*)()> PREPARATIONS;
bool PREPARED = false;
// Set on the thread that runs the preparations, whose own calls into FreeRDP find it loaded.
thread_local bool PREPARING = false;

[[noreturn]] void give_up(const char *what) {
    const char *reason = dlerror();
    common::log::get("rdp")->critical("{}: {}", what, reason ? reason : "unknown reason");
    std::abort();
}

void open_library() {
    void *handle = dlopen(CLIENT_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    if (!handle) give_up("FreeRDP could not be loaded");
    HANDLE.store(handle, std::memory_order_release);
    PREPARING = true;
    std::vector<void (*)()> preparations;
    {
        std::lock_guard lock(PREPARATIONS_MUTEX);
        preparations.swap(PREPARATIONS);
        PREPARED = true;
    }
    for (auto *prepare : preparations) prepare();
    PREPARING = false;
}

}  // namespace

void when_loaded(void (*prepare)()) {
    {
        std::lock_guard lock(PREPARATIONS_MUTEX);
        if (!PREPARED) {
            PREPARATIONS.push_back(prepare);
            return;
        }
    }
    prepare();
}

void *function(const char *name) {
    if (!PREPARING) std::call_once(OPENED, open_library);
    void *address = dlsym(HANDLE.load(std::memory_order_acquire), name);
    if (!address) give_up(name);
    return address;
}

bool loaded() { return HANDLE.load(std::memory_order_acquire) != nullptr; }

}  // namespace rdp::freerdp_library
