/*
 * Gives a test its own D-Bus session bus and, on request, a GNOME keyring on it, with all files in
 * a temporary directory. The constructor starts the bus, waits for it, does the same with the
 * keyring, and only then points the process's session bus variable at the result. Locking and
 * unlocking go over a short-lived connection to that bus, while stalling and resuming work by
 * signals to the keyring process. Destruction restores the variable and stops the keyring before
 * the bus it depends on.
 */
#include "peers/keyring.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <csignal>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace peers {
namespace {

using namespace std::chrono_literals;

// Called ahead of each start so that a missing program is reported by name at once, not as a
// daemon that timed out.
std::string require_program(const std::string &name) {
    std::string path = find_program(name);
    if (path.empty()) throw std::runtime_error("keyring peer: program not found: " + name);
    return path;
}

// The policy lets any client own any name and reach any other. EXTERNAL authentication relies on
// the user id that the socket reports for its peer.
void write_bus_config(const std::filesystem::path &file, const std::filesystem::path &socket) {
    std::ofstream out(file);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path="
        << socket.string()
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

// Puts the question to the bus daemon itself. If dbus-send fails, for example because the bus is
// not up yet, the answer is false, which makes this fit for polling.
bool name_has_owner(const std::string &address, const std::string &name) {
    std::string output;
    int status = run({"dbus-send", "--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus",
                      "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name},
                     &output);
    return status == 0 && output.find("boolean true") != std::string::npos;
}

// Asks once more after the deadline, so a success during the last sleep still counts and a timeout
// of zero asks exactly once. The time spent inside the check comes on top of the limit.
template <class Ready>
bool wait_until(Ready ready, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return ready();
}

}  // namespace

Keyring::Keyring(SecretService secret_service) {
    require_program("dbus-daemon");
    require_program("dbus-send");
    const auto config = dir_.path() / "bus.conf";
    const auto socket = dir_.path() / "bus";
    write_bus_config(config, socket);
    address_ = "unix:path=" + socket.string();
    // With --nofork the daemon stays in the process started here and does not detach from it.
    bus_ = std::make_unique<Process>(
        std::vector<std::string>{"dbus-daemon", "--nofork", "--config-file=" + config.string()},
        std::map<std::string, std::string>{}, dir_.path() / "bus.log");
    std::error_code ec;
    if (!wait_until(
            [&] {
                // The socket test comes first, so no dbus-send is started before there is
                // something to connect to. The error_code form keeps a failing file check from
                // throwing inside the poll.
                return std::filesystem::exists(socket, ec) &&
                       name_has_owner(address_, "org.freedesktop.DBus");
            },
            10s))
        throw std::runtime_error("keyring peer: dbus-daemon did not come up");

    if (secret_service == SecretService::Running) {
        require_program("gnome-keyring-daemon");
        const auto home = dir_.path() / "home";
        const auto runtime = dir_.path() / "run";
        std::filesystem::create_directories(home / ".local/share");
        // A runtime directory must be accessible to its owner alone, but the mode set on creation
        // depends on the umask, hence the chmod.
        std::filesystem::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        // The daemon's --unlock option reads the password from standard input, and printf %s adds
        // no newline that would become part of it. HOME and the XDG directories lead into the
        // temporary directory, so the keyrings of the user running the tests are left alone.
        keyring_ = std::make_unique<Process>(
            std::vector<std::string>{"sh", "-c",
                                     std::string("printf %s ") + PASSWORD +
                                         " | exec gnome-keyring-daemon --foreground --unlock "
                                         "--components=secrets"},
            std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", address_},
                                               {"HOME", home.string()},
                                               {"XDG_DATA_HOME", (home / ".local/share").string()},
                                               {"XDG_RUNTIME_DIR", runtime.string()}},
            dir_.path() / "keyring.log");
        if (!wait_until([&] { return name_has_owner(address_, "org.freedesktop.secrets"); }, 15s))
            throw std::runtime_error(
                "keyring peer: gnome-keyring-daemon did not take the secret service name");
    }

    // The old value is copied before it is replaced, and stays empty if the variable was unset.
    // This comes last because a constructor that throws runs no destructor, and so must not have
    // touched the environment yet.
    if (const char *previous = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previous_address_ = previous;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

namespace {

constexpr const char *LOGIN_COLLECTION = "/org/freedesktop/secrets/collection/login";

// A private connection, opened by address and not through GLib's shared session bus, so it reaches
// this keyring whatever the environment says. It closes with the object.
struct Bus {
    GDBusConnection *connection = nullptr;
    explicit Bus(const std::string &address) {
        GError *error = nullptr;
        connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!connection) throw std::runtime_error("keyring peer: no bus connection: " + take(error));
    }
    ~Bus() { g_object_unref(connection); }

    // Copies the message and frees the error, so the caller's pointer must not be used afterwards.
    static std::string take(GError *error) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        return message;
    }

    // Consumes the arguments if they are floating, as fresh g_variant_new results are, and hands
    // the caller a reply to unref. It waits up to 10 s, so a call to a stalled keyring ends in an
    // exception.
    GVariant *call(const char *interface, const char *method, GVariant *arguments) {
        GError *error = nullptr;
        GVariant *reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.secrets", "/org/freedesktop/secrets", interface, method, arguments,
            nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        if (!reply) throw std::runtime_error(std::string("keyring peer: ") + method + ": " + take(error));
        return reply;
    }
};

// Copies the text into a floating byte array, which the enclosing g_variant_new takes over through
// its @ay format.
GVariant *bytes(const std::string &text) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
}

}  // namespace

void Keyring::lock() {
    if (!keyring_) throw std::runtime_error("keyring peer: no secret service to lock");
    Bus bus(address_);
    GVariantBuilder objects;
    g_variant_builder_init(&objects, G_VARIANT_TYPE("ao"));
    g_variant_builder_add(&objects, "o", LOGIN_COLLECTION);
    // Building the tuple with "(ao)" also uses up the builder, so it needs no clearing.
    g_variant_unref(bus.call("org.freedesktop.Secret.Service", "Lock", g_variant_new("(ao)", &objects)));
}

// Opens a session and passes the password through it. Both calls must use the same connection,
// since a session belongs to the bus client that opened it.
void Keyring::unlock() {
    if (!keyring_) throw std::runtime_error("keyring peer: no secret service to unlock");
    Bus bus(address_);
    GVariant *opened = bus.call("org.freedesktop.Secret.Service", "OpenSession",
                                g_variant_new("(sv)", "plain", g_variant_new_string("")));
    GVariant *output = nullptr;
    const char *session = nullptr;
    g_variant_get(opened, "(v&o)", &output, &session);
    // "&o" lends a pointer into the reply, so the path is copied before the reply is released; "v"
    // gave a reference of its own, which is released separately.
    const std::string session_path = session;
    g_variant_unref(output);
    g_variant_unref(opened);
    // The inner tuple is a secret: session path, parameters, value and content type. The
    // parameters are empty because a plain session encrypts nothing.
    g_variant_unref(bus.call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                             "UnlockWithMasterPassword",
                             g_variant_new("(o(o@ay@ays))", LOGIN_COLLECTION, session_path.c_str(), bytes(""),
                                           bytes(PASSWORD), "text/plain")));
}

// Returns once the prompter owns its bus name, so a prompt raised afterwards finds it. The caller
// owns the process; this object keeps no hold on it.
std::unique_ptr<Process> Keyring::start_prompter(const std::string &display) {
    const std::string prompter = "/usr/libexec/gcr-prompter";
    if (!std::filesystem::exists(prompter)) throw std::runtime_error("keyring peer: gcr-prompter not found");
    auto process =
        std::make_unique<Process>(std::vector<std::string>{prompter},
                                  std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", address_},
                                                                     {"DISPLAY", display},
                                                                     {"NO_AT_BRIDGE", "1"},
                                                                     {"GDK_BACKEND", "x11"}},
                                  dir_.path() / "prompter.log");
    if (!wait_until([&] { return name_has_owner(address_, "org.gnome.keyring.SystemPrompter"); }, 15s))
        throw std::runtime_error("keyring peer: gcr-prompter did not take its name");
    return process;
}

// The negative id signals the whole process group, which covers both the shell and the daemon in
// its pipeline and relies on the started process leading its group. A stopped daemon keeps its bus
// name, so clients wait for replies and get no error at once.
void Keyring::stall() {
    if (!keyring_ || ::kill(-keyring_->pid(), SIGSTOP) != 0)
        throw std::runtime_error("keyring peer: cannot stall");
}

void Keyring::resume() {
    if (!keyring_ || ::kill(-keyring_->pid(), SIGCONT) != 0)
        throw std::runtime_error("keyring peer: cannot resume");
}

Keyring::~Keyring() {
    if (previous_address_)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_address_->c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    keyring_.reset();
    bus_.reset();
}

// One bus per process, because the session bus variable is shared by the whole process. The first
// call decides the kind; later calls with the same kind get the same object, and the other kind
// throws. If the first start fails nothing is stored, so the next call tries again.
Keyring &process_keyring(Keyring::SecretService secret_service) {
    static std::unique_ptr<Keyring> KEYRING;
    static Keyring::SecretService started_with;
    if (!KEYRING) {
        KEYRING = std::make_unique<Keyring>(secret_service);
        started_with = secret_service;
    } else if (started_with != secret_service) {
        throw std::logic_error(
            "keyring peer: one process cannot switch between a bus with and without secrets");
    }
    return *KEYRING;
}

}  // namespace peers
