#include "security/secrets.h"

#include <libsecret/secret.h>
#include <openssl/crypto.h>

#include <pthread.h>

#include <charconv>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "common/log.h"
#include "security/secret_library.h"

namespace security {
namespace {

constexpr const char *STORE_ATTRIBUTE = "store";
constexpr const char *REVISION_ATTRIBUTE = "revision";
constexpr const char *USER_PREFIX = "rdp_server_";
constexpr const char *KEYRING_LOCKED = "The keyring is locked";

auto logger() { return common::log::get("security"); }

// The generic layout most secret-service clients use, with the entry's store and revision.
const SecretSchema *entry_schema() {
    static const SecretSchema SCHEMA = {
        "org.freedesktop.Secret.Generic",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {STORE_ATTRIBUTE, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {REVISION_ATTRIBUTE, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &SCHEMA;
}

template <class T>
struct Unref {
    void operator()(T *object) const { release_object(object); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref<T>>;

struct TableUnref {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, TableUnref>;

struct ItemList {
    GList *items = nullptr;
    ~ItemList() { g_list_free_full(items, release_object); }
};

struct ValueUnref {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};

// What every call passes as its cancellable: made with the first call, so that a program that
// asks the secret service nothing never loads libsecret for it; cancelled by SecretCallGrace.
// Beside it, when each call under way began.
struct EndOfCalls {
    std::mutex mutex;
    GCancellable *cancellable = nullptr;
    bool ended = false;
    std::multiset<std::chrono::steady_clock::time_point> under_way;
    std::condition_variable changed;  // a call began or returned, or a grace is going
};
EndOfCalls &end_of_calls() {
    static EndOfCalls END;
    return END;
}

GCancellable *call_cancellable() {
    EndOfCalls &end = end_of_calls();
    std::lock_guard lock(end.mutex);
    if (!end.cancellable) {
        end.cancellable = g_cancellable_new();
        if (end.ended) g_cancellable_cancel(end.cancellable);
    }
    return end.cancellable;
}

common::Error take_error(GError *error) {
    std::string message = error && error->message ? error->message : "unknown secret service error";
    g_clear_error(&error);
    return common::Error(std::move(message));
}

// The calling thread's share of libsecret. libsecret leaves what its objects do later (their D-Bus
// signals, the ends of their signal subscriptions) to the thread-default main context of the
// thread that made them. On a thread with none, that is the process's global one, which the UI
// thread's event loop runs: GLib's blocks made on this thread would be used and freed on that
// one. A thread with no context of its own (a job thread) gets one here, its thread-default one
// while a call runs, and what is due there is dispatched as each call begins and ends. Each
// thread keeps a service proxy of its own, made in its context; the thread's end releases the
// proxy, which ends its signal subscriptions, dispatches what that left due, then releases the
// context, which nothing else holds then.
//
// The proxies share the session bus's connection, which GIO keeps while anything holds it and
// which holds, to its end, the thread-default context of the thread that made it (its own news
// goes there). Made inside a job thread's call, it would keep that thread's context past the
// thread's end, to be freed on whichever thread let go of the connection last. So each thread
// holds the connection itself, asked for outside its own context before its proxy is made: the
// connection, whichever thread makes it, holds the process's global context, and every proxy
// finds it there.
class CallingThread {
public:
    static CallingThread &current() {
        thread_local CallingThread THREAD;
        return THREAD;
    }
    ~CallingThread() {
        service_.reset();
        bus_.reset();
        if (!own_) return;
        dispatch_due();
        g_main_context_unref(own_);
    }
    CallingThread(const CallingThread &) = delete;
    CallingThread &operator=(const CallingThread &) = delete;

    void begin_call() {
        if (!own_) return;
        g_main_context_push_thread_default(own_);
        dispatch_due();
    }
    void end_call() {
        if (!own_) return;
        dispatch_due();
        g_main_context_pop_thread_default(own_);
    }

    // The thread's service proxy, with a session for secrets; connected at the first call that
    // needs it, again after a failure.
    common::Result<SecretService *> service() {
        if (!service_) {
            GError *error = nullptr;
            if (!bus_) {
                if (own_) g_main_context_pop_thread_default(own_);
                bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, call_cancellable(), &error));
                if (own_) g_main_context_push_thread_default(own_);
                if (!bus_) return take_error(error);
            }
            SecretService *service = secret_service_open_sync(
                SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, call_cancellable(), &error);
            if (!service) return take_error(error);
            service_.reset(service);
        }
        return service_.get();
    }

private:
    CallingThread() : own_(g_main_context_get_thread_default() ? nullptr : g_main_context_new()) {}

    void dispatch_due() {
        while (g_main_context_iteration(own_, FALSE)) {
        }
    }

    GMainContext *const own_;
    Ref<GDBusConnection> bus_;
    Ref<SecretService> service_;
};

// While it lives, the calling thread's own main context (where it has one) is its thread-default
// one, and what is due there is dispatched as it begins and ends.
class InThreadContext {
public:
    InThreadContext() : thread_(CallingThread::current()) { thread_.begin_call(); }
    ~InThreadContext() { thread_.end_call(); }
    InThreadContext(const InThreadContext &) = delete;
    InThreadContext &operator=(const InThreadContext &) = delete;

private:
    CallingThread &thread_;
};

// One public call, from its start to its return, as SecretCallGrace counts it, in the calling
// thread's own main context.
class CallUnderWay {
public:
    CallUnderWay() {
        EndOfCalls &end = end_of_calls();
        std::lock_guard lock(end.mutex);
        began_ = end.under_way.insert(std::chrono::steady_clock::now());
        end.changed.notify_all();
    }
    ~CallUnderWay() {
        EndOfCalls &end = end_of_calls();
        std::lock_guard lock(end.mutex);
        end.under_way.erase(began_);
        end.changed.notify_all();
    }
    CallUnderWay(const CallUnderWay &) = delete;
    CallUnderWay &operator=(const CallUnderWay &) = delete;

private:
    const InThreadContext context_;
    std::multiset<std::chrono::steady_clock::time_point>::iterator began_;
};

common::Result<SecretService *> connect_service() { return CallingThread::current().service(); }

common::Result<void> check_owner(const SecretOwner &owner) {
    if (owner.store_id.empty()) return common::Error("The connection store has no identity of its own");
    return {};
}

// Searches without ever unlocking: locked entries are listed, their secrets left unread.
common::Result<std::vector<SecretItem *>> search(SecretService *service, GHashTable *attributes,
                                                 const SecretSchema *schema, ItemList &found) {
    GError *error = nullptr;
    const auto flags = SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS);
    found.items = secret_service_search_sync(service, schema, attributes, flags, call_cancellable(), &error);
    if (error) return take_error(error);
    std::vector<SecretItem *> items;
    for (GList *at = found.items; at; at = at->next) items.push_back(static_cast<SecretItem *>(at->data));
    return items;
}

common::Result<std::vector<SecretItem *>> search_owner(SecretService *service, const SecretOwner &owner,
                                                       ItemList &found) {
    const std::string user = secret_user_for(owner.entry_id);
    Attributes attributes(secret_attributes_build(entry_schema(), "service", SECRET_SERVICE_NAME, "username",
                                                  user.c_str(), STORE_ATTRIBUTE, owner.store_id.c_str(),
                                                  nullptr));
    return search(service, attributes.get(), entry_schema(), found);
}

std::string attribute(SecretItem *item, const char *name) {
    Attributes attributes(secret_item_get_attributes(item));
    auto *value = static_cast<const char *>(g_hash_table_lookup(attributes.get(), name));
    return value ? value : "";
}

bool has_attribute(SecretItem *item, const char *name) {
    Attributes attributes(secret_item_get_attributes(item));
    return g_hash_table_contains(attributes.get(), name);
}

// The item's secret as text; empty while it is locked.
std::string secret_of(SecretItem *item) {
    std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
    if (!value) return {};
    gsize length = 0;
    const gchar *bytes = secret_value_get(value.get(), &length);
    return std::string(bytes, length);
}

common::Result<void> delete_item(SecretItem *item) {
    GError *error = nullptr;
    if (!secret_item_delete_sync(item, call_cancellable(), &error)) return take_error(error);
    return {};
}

// The entry id of a legacy user name "rdp_server_<id>".
std::optional<int32_t> legacy_entry_id(const std::string &user) {
    const std::string prefix = USER_PREFIX;
    if (user.rfind(prefix, 0) != 0) return std::nullopt;
    int32_t id = 0;
    const char *first = user.data() + prefix.size();
    const char *last = user.data() + user.size();
    auto [end, error] = std::from_chars(first, last, id);
    if (error != std::errc() || end != last || first == last) return std::nullopt;
    if (secret_user_for(id) != user) return std::nullopt;
    return id;
}

common::Result<Ref<SecretCollection>> default_collection(SecretService *service) {
    GError *error = nullptr;
    SecretCollection *collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, call_cancellable(), &error);
    if (error) return take_error(error);
    if (!collection) return common::Error("The secret service has no default keyring");
    return Ref<SecretCollection>(collection);
}

}  // namespace

std::string secret_user_for(int32_t id) { return USER_PREFIX + std::to_string(id); }

bool is_keyring_locked(const common::Error &error) { return error.message() == KEYRING_LOCKED; }

SecretCallGrace::SecretCallGrace(std::chrono::milliseconds grace)
    : grace_(grace), watcher_([this] { watch(); }) {}

SecretCallGrace::~SecretCallGrace() {
    EndOfCalls &end = end_of_calls();
    {
        std::lock_guard lock(end.mutex);
        going_ = true;
    }
    end.changed.notify_all();
    watcher_.join();
    std::lock_guard lock(end.mutex);
    if (!end.ended || !end.under_way.empty()) return;
    end.ended = false;
    if (end.cancellable) release_object(std::exchange(end.cancellable, nullptr));
}

// Waits for the call under way longest to outlast the grace, counted from its own start; then
// ends every call.
void SecretCallGrace::watch() {
    pthread_setname_np(pthread_self(), "secret-grace");
    EndOfCalls &end = end_of_calls();
    std::unique_lock lock(end.mutex);
    while (!going_) {
        if (end.under_way.empty()) {
            end.changed.wait(lock);
            continue;
        }
        const auto due = *end.under_way.begin() + grace_;
        if (std::chrono::steady_clock::now() < due) {
            end.changed.wait_until(lock, due);
            continue;
        }
        logger()->info("The secret service has not answered a call within {} ms; its calls are ended",
                       grace_.count());
        end.ended = true;
        if (end.cancellable) g_cancellable_cancel(end.cancellable);
        return;
    }
}

common::Result<std::vector<KeyringPassword>> find_passwords(const SecretOwner &owner) {
    const CallUnderWay call;
    if (auto checked = check_owner(owner); !checked) return std::move(checked).error();
    auto service = connect_service();
    if (!service) return std::move(service).error();
    ItemList found;
    auto items = search_owner(*service, owner, found);
    if (!items) return std::move(items).error();
    std::vector<KeyringPassword> passwords;
    for (SecretItem *item : *items) {
        KeyringPassword password;
        password.locked = secret_item_get_locked(item);
        if (!password.locked) password.secret = secret_of(item);
        password.revision = attribute(item, REVISION_ATTRIBUTE);
        passwords.push_back(std::move(password));
    }
    return passwords;
}

namespace {

// Creates the owner's entry of `revision`; the earlier entries go when `replace` says so (they are
// harmless where one stays: it carries another revision).
common::Result<void> store_entry(const SecretOwner &owner, const std::string &password,
                                 const std::string &revision, bool replace) {
    const CallUnderWay call;
    if (auto checked = check_owner(owner); !checked) return checked;
    auto service = connect_service();
    if (!service) return std::move(service).error();
    auto collection = default_collection(*service);
    if (!collection) return std::move(collection).error();
    if (secret_collection_get_locked(collection->get())) return common::Error(KEYRING_LOCKED);

    ItemList earlier;
    auto replaced = search_owner(*service, owner, earlier);
    if (!replaced) return std::move(replaced).error();

    const std::string user = secret_user_for(owner.entry_id);
    const std::string label = std::string("Quintaris password for ") + user;
    Attributes attributes(secret_attributes_build(entry_schema(), "service", SECRET_SERVICE_NAME, "username",
                                                  user.c_str(), STORE_ATTRIBUTE, owner.store_id.c_str(),
                                                  REVISION_ATTRIBUTE, revision.c_str(), nullptr));
    std::unique_ptr<SecretValue, ValueUnref> value(
        secret_value_new(password.data(), gssize(password.size()), "text/plain"));
    GError *error = nullptr;
    SecretItem *created =
        secret_item_create_sync(collection->get(), entry_schema(), attributes.get(), label.c_str(),
                                value.get(), SECRET_ITEM_CREATE_NONE, call_cancellable(), &error);
    if (!created) return take_error(error);
    release_object(created);
    if (!replace) return {};
    for (SecretItem *item : *replaced)
        if (auto removed = delete_item(item); !removed)
            logger()->debug("An earlier keyring entry of connection {} stays: {}", owner.entry_id,
                            removed.error().joined());
    return {};
}

// Removes the owner's entries whose revision `which` picks. `failed` hears of each that could
// not be removed, and of a secret service that could not be asked; nothing to remove is logged
// at debug level.
void remove_entries(const SecretOwner &owner, const std::function<bool(const std::string &)> &which,
                    const std::function<void(const common::Error &)> &failed) {
    const CallUnderWay call;
    if (!check_owner(owner)) return;
    auto service = connect_service();
    if (!service) return failed(service.error());
    ItemList found;
    auto items = search_owner(*service, owner, found);
    if (!items) return failed(items.error());
    size_t removed = 0;
    for (SecretItem *item : *items) {
        if (!which(attribute(item, REVISION_ATTRIBUTE))) continue;
        ++removed;
        if (auto deleted = delete_item(item); !deleted) failed(deleted.error());
    }
    if (removed == 0) logger()->debug("No saved password to delete for connection {}", owner.entry_id);
}

}  // namespace

common::Result<void> save_password(const SecretOwner &owner, const std::string &password,
                                   const std::string &revision) {
    return store_entry(owner, password, revision, true);
}

common::Result<void> add_password(const SecretOwner &owner, const std::string &password,
                                  const std::string &revision) {
    return store_entry(owner, password, revision, false);
}

void delete_password(const SecretOwner &owner) {
    remove_entries(
        owner, [](const std::string &) { return true; },
        [](const common::Error &error) {
            logger()->warn("Failed to delete credential from keyring: {}", error.joined());
        });
}

void delete_passwords(const SecretOwner &owner, const std::string &revision, bool keep) {
    remove_entries(
        owner, [&](const std::string &of) { return (of == revision) != keep; },
        [&](const common::Error &error) {
            logger()->debug("A keyring entry of connection {} stays: {}", owner.entry_id, error.joined());
        });
}

common::Result<void> unlock_keyring() {
    const CallUnderWay call;
    auto service = connect_service();
    if (!service) return std::move(service).error();
    auto collection = default_collection(*service);
    if (!collection) return std::move(collection).error();
    if (!secret_collection_get_locked(collection->get())) return {};
    GList objects{collection->get(), nullptr, nullptr};
    GList *unlocked = nullptr;
    GError *error = nullptr;
    secret_service_unlock_sync(*service, &objects, call_cancellable(), &unlocked, &error);
    const bool done = unlocked != nullptr;
    g_list_free_full(unlocked, release_object);
    if (error) return take_error(error);
    if (!done) return common::Error("The keyring stays locked");
    return {};
}

common::Result<std::vector<LegacyPassword>> find_legacy_passwords() {
    const CallUnderWay call;
    auto service = connect_service();
    if (!service) return std::move(service).error();
    Attributes attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char *>("service"),
                        const_cast<char *>(SECRET_SERVICE_NAME));
    ItemList found;
    auto items = search(*service, attributes.get(), nullptr, found);
    if (!items) return std::move(items).error();
    std::vector<LegacyPassword> legacy;
    for (SecretItem *item : *items) {
        if (has_attribute(item, STORE_ATTRIBUTE)) continue;
        auto id = legacy_entry_id(attribute(item, "username"));
        if (!id) continue;
        LegacyPassword entry;
        entry.entry_id = *id;
        entry.locked = secret_item_get_locked(item);
        if (!entry.locked) entry.secret = secret_of(item);
        legacy.push_back(std::move(entry));
    }
    return legacy;
}

common::Result<void> delete_legacy_password(const LegacyPassword &legacy) {
    const CallUnderWay call;
    auto service = connect_service();
    if (!service) return std::move(service).error();
    const std::string user = secret_user_for(legacy.entry_id);
    Attributes attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char *>("service"),
                        const_cast<char *>(SECRET_SERVICE_NAME));
    g_hash_table_insert(attributes.get(), const_cast<char *>("username"), const_cast<char *>(user.c_str()));
    ItemList found;
    auto items = search(*service, attributes.get(), nullptr, found);
    if (!items) return std::move(items).error();
    for (SecretItem *item : *items) {
        if (has_attribute(item, STORE_ATTRIBUTE) || secret_item_get_locked(item)) continue;
        std::string secret = secret_of(item);
        const bool same = secret == legacy.secret;
        wipe(secret);
        if (!same) continue;
        if (auto removed = delete_item(item); !removed) return removed;
    }
    return {};
}

void wipe(std::string &secret) {
    OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

}  // namespace security
