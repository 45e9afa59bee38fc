/*
 * Fetches the device key from the desktop Secret Service over the session bus and turns its Base64
 * password into a `Key`. `read_device_key` opens the bus, opens the service, searches by the two
 * attributes, insists on exactly one match, then decodes and length-checks the password before
 * `key_from` builds the key. Each call opens its own handles and releases them on return.
 */
#include "storage/secret_store.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <string>

#include "base/base64.h"
#include "base/handles.h"
#include "base/text.h"

namespace quorvel {

namespace {

// Deleter for the search result: it unrefs every item and then frees the list itself.
void free_item_list(GList* list)
{
    g_list_free_full(list, g_object_unref);
}

// The key is made where the caller's result lives, and the decoded text it
// came from is wiped.
Result<Key> key_from(std::string& decoded)
{
    // The caller must already have checked that `decoded` holds exactly `kKeyLength` bytes,
    // because the copy writes that many into the key with no bound of its own.
    Result<Key> key(std::in_place);
    std::copy(decoded.begin(), decoded.end(), key->begin());
    wipe(decoded.data(), decoded.size());
    return key;
}

} // namespace

Result<Key> read_device_key()
{
    GErrorSlot error;

    // The session bus connection is shared by the process; it must not end
    // the process if the bus goes away under it.
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus)
        return failure(error.message("The session bus is unavailable"));
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);

    GObjectPtr<SecretService> service(
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
    if (!service)
        return failure(error.message("The secret store is unavailable"));

    Owned<GHashTable, g_hash_table_unref> attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(kSecretService));
    g_hash_table_insert(attributes.get(), const_cast<char*>("account"), const_cast<char*>(kSecretAccount));

    // SECRET_SEARCH_ALL returns every match, not just the first, so the count checks below can see
    // duplicates. LOAD_SECRETS loads the values; without it, `secret_item_get_secret` would give
    // null.
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    Owned<GList, free_item_list> items(
        secret_service_search_sync(service.get(), nullptr, attributes.get(), flags, nullptr, error.out()));
    // The error slot is tested instead of `items`, since an empty list is a null `GList*` and
    // means no match, not a failure.
    if (error)
        return failure(error.message("The secret store search failed"));
    const guint count = g_list_length(items.get());
    if (count == 0)
        return failure(std::string("No device key is stored"));
    if (count > 1)
        return failure(std::string("More than one device key is stored"));

    // With exactly one match, the first list node is that item.
    Owned<SecretValue, secret_value_unref> secret(secret_item_get_secret(SECRET_ITEM(items->data)));
    if (!secret)
        return failure(std::string("The device key could not be unlocked"));
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret.get(), &length);
    // A null value becomes an empty password, which then decodes to zero bytes and fails the
    // length check.
    const std::string_view password(bytes ? bytes : "", bytes ? length : 0);
    QV_CHECK(check_utf8(password));

    auto decoded = base64_decode(password);
    if (!decoded)
        return failure(std::move(decoded.error()));
    // The decoded bytes are wiped on this path too, not only after a successful copy.
    if (decoded->size() != kKeyLength) {
        wipe(decoded->data(), decoded->size());
        return failure(std::string("The device key is not 32 bytes long"));
    }
    return key_from(*decoded);
}

} // namespace quorvel
