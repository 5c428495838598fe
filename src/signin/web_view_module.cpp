// The sign-in child's web-view window (GTK 3 and WebKitGTK 4.1), built as a module of its own.
#include "signin/web_view_module.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace {

constexpr const char *WINDOW_TITLE = "Secure Login - Microsoft Entra ID";
constexpr int WINDOW_WIDTH = 400;
constexpr int WINDOW_HEIGHT = 600;
constexpr guint BUS_CHECK_MS = 5000;

// Set by the entry function before run_window starts. debug() tolerates null here, but
// on_decide_policy does not: it calls is_token_redirect unchecked.
const QuintarisWebViewHooks *hooks = nullptr;

void debug(const std::string &text) {
    if (hooks && hooks->debug) hooks->debug(text.c_str());
}

// Lives on run_window's stack and reaches the signal handlers as their user pointer. A handler
// records its result first and then quits the loop, so run_window reads the fields only after the
// loop has ended.
struct RunState {
    GMainLoop *loop = nullptr;
    bool cancelled = false;
    std::optional<std::string> redirect;
    std::optional<std::string> fault;
};

// Takes ownership of `error` and frees it after copying the message; a null error or an empty
// message gives the fallback.
std::string take_error(GError *error, std::string_view fallback) {
    std::string text = error && error->message && *error->message ? error->message : std::string(fallback);
    if (error) g_error_free(error);
    return text;
}

// Returning FALSE leaves the decision to WebKit's default handling, TRUE marks it as settled here.
// New-window requests are checked too, so a redirect aimed at a new window also ends the sign-in.
// Other decision types must leave before the cast below, which fits only these two.
gboolean on_decide_policy(WebKitWebView *, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type,
                          gpointer user) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto *state = static_cast<RunState *>(user);
    WebKitNavigationAction *action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char *target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    debug("MFA WebView navigating");
    if (!target || !hooks->is_token_redirect(target)) return FALSE;
    webkit_policy_decision_ignore(decision);
    debug("MFA WebView intercepted token redirect");
    // Copies the address, because `target` points into the request, which WebKit owns.
    state->redirect = target;
    g_main_loop_quit(state->loop);
    return TRUE;
}

gboolean on_delete_event(GtkWidget *, GdkEvent *, gpointer user) {
    auto *state = static_cast<RunState *>(user);
    debug("MFA WebView closed by user");
    state->cancelled = true;
    g_main_loop_quit(state->loop);
    return TRUE;  // the window is released after the loop has ended
}

void on_web_process_terminated(WebKitWebView *, WebKitWebProcessTerminationReason reason, gpointer user) {
    auto *state = static_cast<RunState *>(user);
    state->fault = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                       ? "WebKitWebProcess exceeded its memory limit"
                       : "WebKitWebProcess ended unexpectedly";
    g_main_loop_quit(state->loop);
}

// A missing or undecodable icon is ignored and the window keeps its default. The loader has to be
// closed even after a failed write, before its last reference goes. The pixbuf belongs to the
// loader; the window takes its own reference, so the loader can be released at the end.
void set_icon(GtkWindow *window, std::string_view png) {
    if (png.empty()) return;
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return;
    const bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar *>(png.data()), png.size(), nullptr);
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    if (written && closed)
        if (GdkPixbuf *icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
    g_object_unref(loader);
}

// Shared by the connection callback and the timer in session_bus_fault; `done` is set only by the
// connection callback.
struct BusCheck {
    GCancellable *cancel = g_cancellable_new();
    GDBusConnection *connection = nullptr;
    GError *error = nullptr;
    bool done = false;
};

// Whether the session bus at `address` takes a connection within BUS_CHECK_MS; GLib's text when not.
std::optional<std::string> session_bus_fault(const char *address) {
    // A private context, made the thread default, receives the connection's callback, so waiting
    // here dispatches nothing from the default context that GTK uses later.
    GMainContext *context = g_main_context_new();
    g_main_context_push_thread_default(context);
    BusCheck check;
    g_dbus_connection_new_for_address(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, check.cancel,
        [](GObject *, GAsyncResult *result, gpointer user) {
            auto *check = static_cast<BusCheck *>(user);
            check->connection = g_dbus_connection_new_for_address_finish(result, &check->error);
            check->done = true;
        },
        &check);
    // The timer does not end the wait itself. It cancels the attempt, whose callback then reports
    // the cancellation as an error and sets `done`. The callback has therefore always run before
    // `check` leaves the stack.
    GSource *timer = g_timeout_source_new(BUS_CHECK_MS);
    g_source_set_callback(
        timer,
        [](gpointer cancel) {
            g_cancellable_cancel(static_cast<GCancellable *>(cancel));
            return G_SOURCE_REMOVE;
        },
        check.cancel, nullptr);
    // Attached to the private context by hand, since the loop below iterates no other; without
    // this the timer would never fire.
    g_source_attach(timer, context);
    while (!check.done) g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);

    std::optional<std::string> fault;
    if (check.connection) {
        g_dbus_connection_close_sync(check.connection, nullptr, nullptr);
        g_object_unref(check.connection);
    } else {
        fault = take_error(check.error, "no connection");
    }
    g_object_unref(check.cancel);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return fault;
}

// WebKit's sandbox hands the session bus to its web process through a D-Bus proxy and aborts when
// the proxy cannot reach it: a bus that does not answer is left out, so the web view runs without one.
void leave_out_unusable_session_bus() {
    // With no address set there is nothing to test, and the environment stays as it is.
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return;
    if (auto fault = session_bus_fault(address)) {
        debug("MFA WebView: the session bus does not answer (" + *fault + "); running without it");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

// Does not block: it dispatches what is ready and returns once nothing is pending.
void drain_pending_events() {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

// Fills `outcome` with the window's result, or returns the fault that kept the window from running.
std::optional<std::string> run_window(const char *authorize_url, std::string_view icon_png,
                                      QuintarisWebViewOutcome &outcome) {
    // The final 0 keeps a value the user has already set. This and the bus check change the
    // environment, so both must come before GTK starts and reads it.
    setenv("GDK_BACKEND", "x11,wayland", 0);
    leave_out_unusable_session_bus();

    GError *error = nullptr;
    // Unlike gtk_init, this reports a failure such as an unavailable display instead of ending the
    // process, so the text can reach the parent.
    if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error))
        return take_error(error, "GTK could not be initialised");

    // The process id keeps the ids of simultaneous children apart: process 4321 gets one ending in
    // "Mfa4321".
    const std::string app_id = "com.tervik.Quintaris.Mfa" + std::to_string(getpid());
    GtkApplication *app = gtk_application_new(app_id.c_str(), G_APPLICATION_NON_UNIQUE);
    if (!app) return "the GTK application could not be created";
    // Registering runs the application's startup without g_application_run, which a GtkApplication
    // needs before windows are added to it. The loop below is run by hand instead.
    if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
        g_object_unref(app);
        return take_error(error, "the GTK application could not be registered");
    }
    if (!g_main_context_acquire(nullptr)) {
        g_object_unref(app);
        return "the GLib main context could not be acquired";
    }

    RunState state;
    state.loop = g_main_loop_new(nullptr, FALSE);

    GtkWidget *window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window), WINDOW_TITLE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_decorated(GTK_WINDOW(window), TRUE);
    gtk_window_set_deletable(GTK_WINDOW(window), TRUE);
    set_icon(GTK_WINDOW(window), icon_png);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), &state);

    // WebKit accepts this setting only before the first web process exists, so it precedes the
    // creation of the web view.
    webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
    GtkWidget *web_view = webkit_web_view_new();
    gtk_widget_set_size_request(web_view, WINDOW_WIDTH, WINDOW_HEIGHT);
    // Connected before the load begins, so that the very first navigation already passes through
    // on_decide_policy.
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), &state);
    g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &state);
    gtk_container_add(GTK_CONTAINER(window), web_view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web_view), authorize_url);
    gtk_widget_show_all(window);
    debug("MFA WebView initialized, running event loop");

    g_main_loop_run(state.loop);

    // Destroying the window also releases the web view inside it. Handlers may still run while
    // events drain, so `state` and its loop must stay alive until that is finished.
    gtk_widget_destroy(window);
    drain_pending_events();
    g_main_loop_unref(state.loop);
    g_main_context_release(nullptr);
    g_object_unref(app);

    // A web-process fault counts only when nothing else was decided: a process that dies after the
    // redirect was captured does not cost the user the code.
    if (state.fault && !state.cancelled && !state.redirect) return state.fault;
    outcome.cancelled = state.cancelled;
    // Allocated with strdup because the caller releases it with free.
    if (state.redirect) outcome.redirect = strdup(state.redirect->c_str());
    return std::nullopt;
}

}  // namespace

// Catches every exception, since none may cross the C interface, and passes its text on as a
// fault. The outcome is cleared first, so its pointers are null unless set here.
extern "C" __attribute__((visibility("default"))) void quintaris_run_web_view(
    const char *authorize_url, const char *icon_png, size_t icon_size, const QuintarisWebViewHooks *given,
    QuintarisWebViewOutcome *outcome) {
    *outcome = {};
    hooks = given;
    std::optional<std::string> fault;
    try {
        fault = run_window(authorize_url, std::string_view(icon_png, icon_size), *outcome);
    } catch (const std::exception &escaped) {
        fault = *escaped.what() ? escaped.what() : "MFA webview panicked";
    } catch (...) {
        fault = "MFA webview panicked";
    }
    if (fault) {
        outcome->failed = 1;
        outcome->error = strdup(fault->c_str());
    }
}

// The program finds this function through dlsym, which checks no types; this stops the build when
// the signature and the shared function type drift apart.
static_assert(std::is_same_v<decltype(&quintaris_run_web_view), QuintarisRunWebView>);
