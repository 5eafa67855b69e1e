/*
 * Stores, looks up and clears secrets through libsecret, which talks to the Secret Service on the
 * session bus. The three public calls share one path: a Deadline starts to run, a Service connects
 * under its cancellable, and the key is turned into a schema and an attribute table for the
 * request. The Deadline is built first, so its time covers connecting as well as the request
 * itself, and it outlives the Service that uses its cancellable. The calls block the calling
 * thread and report failures through their outcome.
 */
#include "platform/SecretStore.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <stop_token>
#include <thread>

#include <libsecret/secret.h>

#include "platform/WorkerThread.h"

namespace platform {

namespace {

// These deleters let unique_ptr give back one GLib or libsecret reference on every return path.
// They fit only pointers whose reference the caller owns.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct HashUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using HashPtr = std::unique_ptr<GHashTable, HashUnref>;

struct SchemaUnref {
    void operator()(SecretSchema* schema) const { secret_schema_unref(schema); }
};
using SchemaPtr = std::unique_ptr<SecretSchema, SchemaUnref>;

struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

struct ItemListFree {
    // The list owns a reference to each item, so the items are released together with the list
    // nodes.
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

// An error that frees itself; passed to GLib calls through Out().
class Error {
  public:
    ~Error() { g_clear_error(&m_error); }
    // GLib expects the error pointer to be null when a call begins, so an error left by an earlier
    // call is freed first. That is what allows one Error to serve several calls.
    GError** Out() {
        g_clear_error(&m_error);
        return &m_error;
    }
    bool IsSet() const { return m_error != nullptr; }

  private:
    GError* m_error = nullptr;
};

// Cancels the calls it is handed to once the time-out has passed.
class Deadline {
  public:
    // Waits on a thread of its own, because the caller is blocked inside the synchronous call.
    // When that call ends early, the jthread's destructor requests a stop, which the sleep watches
    // for.
    explicit Deadline(std::chrono::milliseconds timeout)
        : m_cancellable(g_cancellable_new()),
          m_watch([cancellable = m_cancellable.get(), timeout](std::stop_token stop) {
              if (SleepUnlessStopped(stop, timeout)) {
                  g_cancellable_cancel(cancellable);
              }
          }) {}
    GCancellable* Cancellable() const { return m_cancellable.get(); }

  private:
    // Declared before the thread, whose initialiser takes the raw pointer out of it.
    ObjectPtr<GCancellable> m_cancellable;
    std::jthread m_watch;  // last: stops and joins before the cancellable goes
};

// Whether a session bus is there to ask. Without one GLib would try to start a bus of its own.
bool SessionBusNamed() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') {
        return true;
    }
    // With no address given, the usual place is the socket "bus" in the runtime folder, such as
    // /run/user/1000/bus.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        return false;
    }
    struct stat st {};
    const std::string socket = std::string(runtime) + "/bus";
    return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The Secret Service on the session bus, for one call: the connection is made so that its loss
// never ends the process (GLib's default for the shared session bus), and dropped afterwards, so
// the next call meets the bus and service as they are then.
class Service {
  public:
    // Each failed step leaves m_service null, so callers need to test only Get().
    explicit Service(GCancellable* cancellable) {
        if (!SessionBusNamed()) {
            return;
        }
        Error error;
        m_bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, error.Out()));
        if (!m_bus) {
            return;
        }
        // Done before the closed check: were the order reversed, a connection lost between the two
        // steps could still end the process.
        g_dbus_connection_set_exit_on_close(m_bus.get(), FALSE);
        if (g_dbus_connection_is_closed(m_bus.get())) {
            return;
        }
        m_service.reset(
            secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, error.Out()));
    }
    ~Service() {
        // Gives up this object's own reference before libsecret is told to drop the shared service
        // it keeps; m_bus follows after the body.
        m_service.reset();
        secret_service_disconnect();
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    SecretService* Get() const { return m_service.get(); }

  private:
    ObjectPtr<GDBusConnection> m_bus;
    ObjectPtr<SecretService> m_service;
};

// Declares every attribute of the key as a string. The types are stored in the pointers
// themselves, so the table frees its names but has no deleter for its values.
SchemaPtr MakeSchema(const SecretKey& key) {
    HashPtr types(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr));
    for (const auto& [name, value] : key.attributes) {
        g_hash_table_insert(types.get(), g_strdup(name.c_str()),
                            GINT_TO_POINTER(SECRET_SCHEMA_ATTRIBUTE_STRING));
    }
    return SchemaPtr(secret_schema_newv(key.schema.c_str(), SECRET_SCHEMA_NONE, types.get()));
}

HashPtr MakeAttributes(const SecretKey& key) {
    // Names and values are both copies made with g_strdup, hence g_free for both.
    HashPtr attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    for (const auto& [name, value] : key.attributes) {
        g_hash_table_insert(attributes.get(), g_strdup(name.c_str()), g_strdup(value.c_str()));
    }
    return attributes;
}

}  // namespace

// Writes into the default collection, and only if it exists and is unlocked. Otherwise the outcome
// is kUnavailable, the same as for a failed connection or an expired deadline.
SecretOutcome StoreSecret(const SecretKey& key, const std::string& label, const std::string& secret,
                          std::chrono::milliseconds timeout) {
    const Deadline deadline(timeout);
    const Service service(deadline.Cancellable());
    if (service.Get() == nullptr) {
        return SecretOutcome::kUnavailable;
    }
    Error error;
    // A missing default keyring would be created, and a locked one unlocked, through a prompt;
    // neither is asked for here.
    const ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service.Get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.Cancellable(),
        error.Out()));
    if (!collection || secret_collection_get_locked(collection.get())) {
        return SecretOutcome::kUnavailable;
    }
    const SchemaPtr schema = MakeSchema(key);
    const HashPtr attributes = MakeAttributes(key);
    // The length is passed explicitly, so a secret containing zero bytes is kept whole.
    const ValuePtr value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    // With the replace flag, an item that has the same attributes is overwritten, so storing again
    // under one key leaves no duplicate.
    const ObjectPtr<SecretItem> item(secret_item_create_sync(
        collection.get(), schema.get(), attributes.get(), label.c_str(), value.get(),
        SECRET_ITEM_CREATE_REPLACE, deadline.Cancellable(), error.Out()));
    return item ? SecretOutcome::kDone : SecretOutcome::kUnavailable;
}

// Returns the first match whose secret could be loaded. When there are matches but none yields a
// secret, the outcome is kNotFound, just as with no match.
SecretLookup LookupSecret(const SecretKey& key, std::chrono::milliseconds timeout) {
    SecretLookup lookup;
    const Deadline deadline(timeout);
    const Service service(deadline.Cancellable());
    if (service.Get() == nullptr) {
        return lookup;
    }
    Error error;
    const SchemaPtr schema = MakeSchema(key);
    const HashPtr attributes = MakeAttributes(key);
    // Without SECRET_SEARCH_UNLOCK a locked item stays locked and is not returned.
    const ItemListPtr items(secret_service_search_sync(service.Get(), schema.get(),
                                                       attributes.get(), SECRET_SEARCH_LOAD_SECRETS,
                                                       deadline.Cancellable(), error.Out()));
    // An empty result is a null list, which a failed search returns as well; only the error tells
    // them apart.
    if (error.IsSet()) {
        return lookup;
    }
    lookup.outcome = SecretOutcome::kNotFound;
    for (GList* at = items.get(); at != nullptr; at = at->next) {
        // Null when the item holds no loaded secret, as for a locked one; the search then moves on
        // to the next match.
        const ValuePtr value(secret_item_get_secret(static_cast<SecretItem*>(at->data)));
        if (!value) {
            continue;
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        // The bytes belong to value, which is released at the end of this pass, so they are copied
        // out here by length.
        lookup.secret.assign(bytes, length);
        lookup.outcome = SecretOutcome::kDone;
        break;
    }
    return lookup;
}

SecretOutcome ClearSecret(const SecretKey& key, std::chrono::milliseconds timeout) {
    const Deadline deadline(timeout);
    const Service service(deadline.Cancellable());
    if (service.Get() == nullptr) {
        return SecretOutcome::kUnavailable;
    }
    Error error;
    const SchemaPtr schema = MakeSchema(key);
    const HashPtr attributes = MakeAttributes(key);
    const bool cleared = secret_service_clear_sync(service.Get(), schema.get(), attributes.get(),
                                                   deadline.Cancellable(), error.Out());
    // FALSE comes back both for a failure and for nothing removed, so the error has to be looked
    // at before the result.
    if (error.IsSet()) {
        return SecretOutcome::kUnavailable;
    }
    return cleared ? SecretOutcome::kDone : SecretOutcome::kNotFound;
}

}  // namespace platform
