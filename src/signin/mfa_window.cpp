/*
 * Bridges the sign-in child and its web-view module: finds the module beside the running
 * executable, loads it, calls its C entry and turns the C outcome into a Result. During that call
 * control comes back into the program through two hooks, which supply the navigation rule and the
 * debug log. The strings in the outcome arrive as malloc memory and belong to this code once the
 * call returns.
 */
#include "signin/mfa_window.h"

#include "common/log.h"
#include "signin/mfa.h"
#include "signin/web_view_module.h"

#include <dlfcn.h>

#include <cstdlib>
#include <memory>

namespace signin::mfa {
namespace {

int is_token_redirect_hook(const char *target) { return target && is_token_redirect(target) ? 1 : 0; }

void debug_hook(const char *text) { common::log::get("signin::mfa")->debug("{}", text ? text : ""); }

// Frees the malloc string even when copying it throws. Null gives an empty text, so a caller that
// must tell null from empty checks beforehand.
std::string take(char *text) {
    const std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
    return text ? std::string(text) : std::string();
}

}  // namespace

common::Result<std::filesystem::path> web_view_module_path() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !executable.is_absolute())
        return common::fail("the program's own executable could not be determined from /proc/self/exe: " +
                            (error ? error.message() : std::string("not an absolute path")));
    return executable.parent_path() / web_view::MODULE_FILE;
}

common::Result<WindowOutcome> run_sign_in_window(const std::string &authorize_url,
                                                 std::string_view icon_png) {
    auto path = web_view_module_path();
    if (!path) return std::move(path).error();
    // Kept loaded: GTK and WebKit are not made to be unloaded, and the child ends after the window.
    void *module = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char *why = dlerror();
        return common::fail("the sign-in window module could not be loaded: " +
                            std::string(why ? why : path->string()));
    }
    const auto run = reinterpret_cast<QuintarisRunWebView>(dlsym(module, web_view::ENTRY));
    if (!run) return common::fail("the sign-in window module " + path->string() + " has no entry");

    const QuintarisWebViewHooks hooks{is_token_redirect_hook, debug_hook};
    QuintarisWebViewOutcome outcome{};
    run(authorize_url.c_str(), icon_png.data(), icon_png.size(), &hooks, &outcome);
    const bool redirected = outcome.redirect != nullptr;
    // Both strings are taken before the failure check so that neither leaks on the early return;
    // `redirected` keeps an empty address distinct from none.
    std::string redirect = take(outcome.redirect), error = take(outcome.error);
    if (outcome.failed) return common::fail(error.empty() ? std::string("the sign-in window failed") : error);
    WindowOutcome result;
    result.cancelled = outcome.cancelled != 0;
    if (redirected) result.redirect = std::move(redirect);
    return result;
}

}  // namespace signin::mfa
