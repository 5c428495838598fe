#pragma once

// A shared library loaded on the first call into it rather than when the program starts: for a
// library that pulls in many others and that only some uses of the program need (FreeRDP for an
// RDP session, libcurl for a crash report or a sign-in). The program does not link such a library:
// each of its functions the program calls is defined by an ON_DEMAND_FUNCTION line with the
// library's own signature (the compiler refuses one that differs from the library's header), which
// passes the call on to the loaded library.
#include <atomic>
#include <mutex>
#include <vector>

namespace common {

class OnDemandLibrary {
public:
    // `soname`: the name the dynamic loader looks for, such as "libcurl.so.4".
    explicit constexpr OnDemandLibrary(const char *soname) : soname_(soname) {}
    OnDemandLibrary(const OnDemandLibrary &) = delete;
    OnDemandLibrary &operator=(const OnDemandLibrary &) = delete;

    // Runs `prepare` once the library is loaded: at once when it already is, else right after it
    // loads and before the call that loaded it goes on, on that call's thread.
    void when_loaded(void (*prepare)());
    // The address of the library's function `name`, loading the library first when it is not yet.
    // A library that cannot be loaded, or lacks the function, ends the process with the dynamic
    // loader's reason, as the loader itself would have done at start.
    void *function(const char *name);
    // function(name), kept in `address` from the first call on.
    void *function(std::atomic<void *> &address, const char *name);
    bool loaded() const { return handle_.load(std::memory_order_acquire) != nullptr; }

private:
    void open();

    const char *soname_;
    std::once_flag opened_;
    std::atomic<void *> handle_{nullptr};
    std::mutex preparations_mutex_;  // guards preparations_ and prepared_
    std::vector<void (*)()> preparations_;
    bool prepared_ = false;
};

}  // namespace common

// Defines `name`, a function of `library` declared by its header with this result and these
// parameters, as passing the call on to the loaded library.
#define ON_DEMAND_FUNCTION(library, result, name, parameters, arguments)                        \
    extern "C" result name parameters {                                                         \
        static std::atomic<void *> address{nullptr};                                            \
        return reinterpret_cast<decltype(&name)>((library).function(address, #name)) arguments; \
    }
