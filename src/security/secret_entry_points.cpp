// The libsecret functions the program calls, passed on to libsecret loaded on first use
// (secret_library.h). A libsecret function called anywhere in the program needs its line here: the
// program does not link libsecret, so a missing one fails the link.
#include <libsecret/secret.h>

#include <cstdarg>

#include "security/secret_library.h"

namespace security {

common::OnDemandLibrary &secret_library() {
    // constinit has the object initialised at compile time, so a call made during another file's
    // static initialisation finds it ready.
    static constinit common::OnDemandLibrary SECRET_LIBRARY("libsecret-1.so.0");
    return SECRET_LIBRARY;
}

// Gives up one reference. The void pointer parameter lets it serve directly as the free function
// of g_list_free_full, as the item lists in secrets.cpp use it.
void release_object(void *object) {
    // One slot for all threads, handed to each lookup; atomic because several threads may release
    // objects at once.
    static std::atomic<void *> address{nullptr};
    // decltype takes the function's type from GObject's header without evaluating the name, so no
    // link to GObject is needed and the cast follows the header's signature.
    reinterpret_cast<decltype(&g_object_unref)>(secret_library().function(address, "g_object_unref"))(object);
}

}  // namespace security

// The parameters and the arguments each come in parentheses, so that their commas do not split
// them into further macro arguments. The arguments must name the parameters in the same order.
#define PASS_ON(result, name, parameters, arguments) \
    ON_DEMAND_FUNCTION(security::secret_library(), result, name, parameters, arguments)

// Reached through the SECRET_TYPE_SERVICE macro, so a search for calls by this name does not find
// its use in secrets.cpp.
PASS_ON(GType, secret_service_get_type, (void), ())
PASS_ON(SecretService *, secret_service_open_sync,
        (GType service_gtype, const gchar *service_bus_name, SecretServiceFlags flags,
         GCancellable *cancellable, GError **error),
        (service_gtype, service_bus_name, flags, cancellable, error))
PASS_ON(GList *, secret_service_search_sync,
        (SecretService * service, const SecretSchema *schema, GHashTable *attributes, SecretSearchFlags flags,
         GCancellable *cancellable, GError **error),
        (service, schema, attributes, flags, cancellable, error))
PASS_ON(gint, secret_service_unlock_sync,
        (SecretService * service, GList *objects, GCancellable *cancellable, GList **unlocked,
         GError **error),
        (service, objects, cancellable, unlocked, error))
PASS_ON(SecretCollection *, secret_collection_for_alias_sync,
        (SecretService * service, const gchar *alias, SecretCollectionFlags flags, GCancellable *cancellable,
         GError **error),
        (service, alias, flags, cancellable, error))
PASS_ON(gboolean, secret_collection_get_locked, (SecretCollection * self), (self))
PASS_ON(SecretItem *, secret_item_create_sync,
        (SecretCollection * collection, const SecretSchema *schema, GHashTable *attributes,
         const gchar *label, SecretValue *value, SecretItemCreateFlags flags, GCancellable *cancellable,
         GError **error),
        (collection, schema, attributes, label, value, flags, cancellable, error))
PASS_ON(gboolean, secret_item_delete_sync, (SecretItem * self, GCancellable *cancellable, GError **error),
        (self, cancellable, error))
PASS_ON(GHashTable *, secret_item_get_attributes, (SecretItem * self), (self))
PASS_ON(SecretValue *, secret_item_get_secret, (SecretItem * self), (self))
PASS_ON(gboolean, secret_item_get_locked, (SecretItem * self), (self))
PASS_ON(SecretValue *, secret_value_new, (const gchar *secret, gssize length, const gchar *content_type),
        (secret, length, content_type))
PASS_ON(const gchar *, secret_value_get, (SecretValue * value, gsize *length), (value, length))
PASS_ON(void, secret_value_unref, (gpointer value), (value))
// GIO's, reached through libsecret, which links GIO.
PASS_ON(GCancellable *, g_cancellable_new, (void), ())
PASS_ON(void, g_cancellable_cancel, (GCancellable * cancellable), (cancellable))
PASS_ON(GDBusConnection *, g_bus_get_sync, (GBusType bus_type, GCancellable *cancellable, GError **error),
        (bus_type, cancellable, error))
PASS_ON(GHashTable *, secret_attributes_buildv, (const SecretSchema *schema, va_list va), (schema, va))

// The attributes as name and value pairs up to a null name, as libsecret's varargs form reads them.
extern "C" GHashTable *secret_attributes_build(const SecretSchema *schema, ...) {
    // C has no way to hand a "..." on to another function, so PASS_ON cannot serve here. The
    // arguments are gathered into a va_list for the buildv form, which is passed on above.
    va_list pairs;
    va_start(pairs, schema);
    // Reading stops only at the null name: "service", s, "username", u, nullptr gives two
    // attributes, and a call without the null would read past its arguments.
    GHashTable *attributes = secret_attributes_buildv(schema, pairs);
    // Must run in the function that called va_start, before it returns, hence the result is held
    // in a variable.
    va_end(pairs);
    // The caller owns the table's reference; secrets.cpp gives it to Attributes, which drops it.
    return attributes;
}
