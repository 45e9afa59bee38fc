#include "storage/secret_store.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "storage/base64.h"
#include "storage/text.h"

namespace quorvel::storage {

namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

std::string take_message(GError* error, const char* fallback)
{
    std::string message = error && error->message ? error->message : fallback;
    g_clear_error(&error);
    return message;
}

} // namespace

Result<Key> read_device_key()
{
    GError* error = nullptr;

    // The session bus connection is shared by the process; it must not end
    // the process if the bus goes away under it.
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus)
        return failure(take_message(error, "The session bus is unavailable"));
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);

    GObjectPtr<SecretService> service(
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
    if (!service)
        return failure(take_message(error, "The secret store is unavailable"));

    std::unique_ptr<GHashTable, HashTableUnref> attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(kSecretService));
    g_hash_table_insert(attributes.get(), const_cast<char*>("account"), const_cast<char*>(kSecretAccount));

    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    std::unique_ptr<GList, ItemListFree> items(
        secret_service_search_sync(service.get(), nullptr, attributes.get(), flags, nullptr, &error));
    if (error)
        return failure(take_message(error, "The secret store search failed"));
    const guint count = g_list_length(items.get());
    if (count == 0)
        return failure(std::string("No device key is stored"));
    if (count > 1)
        return failure(std::string("More than one device key is stored"));

    std::unique_ptr<SecretValue, SecretValueUnref> secret(secret_item_get_secret(SECRET_ITEM(items->data)));
    if (!secret)
        return failure(std::string("The device key could not be unlocked"));
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret.get(), &length);
    const std::string_view password(bytes ? bytes : "", bytes ? length : 0);
    QV_CHECK(check_utf8(password));

    auto decoded = base64_decode(password);
    if (!decoded)
        return failure(std::move(decoded.error()));
    if (decoded->size() != kKeyLength) {
        wipe(decoded->data(), decoded->size());
        return failure(std::string("The device key is not 32 bytes long"));
    }
    Key key {};
    std::copy(decoded->begin(), decoded->end(), key.begin());
    wipe(decoded->data(), decoded->size());
    return key;
}

} // namespace quorvel::storage
