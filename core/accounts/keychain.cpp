/*
 * Keeps secrets in the desktop keychain through libsecret. Reading and storing both go through
 * open() first, which connects once and leaves the connection in service_ for later calls. An
 * entry then becomes a table of two attributes that selects the item, and a GError from the
 * library becomes an Error of this program.
 */
#include "core/accounts/keychain.hpp"

#include <libsecret/secret.h>

#include <mutex>

namespace corvanel {
namespace {

const SecretSchema* entry_schema() {
    // Found by service and user alone, whatever schema name an older tool wrote.
    static const SecretSchema schema = {
        "org.corvanel.Client.Secret",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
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
    return &schema;
}

// Takes over the GError and frees it, so the caller must not touch it afterwards.
Error error_of(GError* error) {
    Error out(error && error->message ? error->message : "unknown keychain error");
    if (error) g_error_free(error);
    return out;
}

// The table has no free functions and borrows the entry's strings: the entry must outlive it, and
// the caller must unref it.
GHashTable* attributes_of(const KeychainEntry& entry) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(entry.service.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("username"), const_cast<char*>(entry.user.c_str()));
    return attributes;
}

class SecretServiceKeychain final : public Keychain {
public:
    ~SecretServiceKeychain() override {
        if (service_) g_object_unref(service_);
    }

    Status open() override {
        std::lock_guard guard(open_lock_);
        // After a failed attempt service_ is still null, so the next call tries again. Once set it
        // stays unchanged until the destructor, which is why the other methods use it without the
        // lock after open().
        if (service_) return {};
        GError* error = nullptr;
        service_ = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (!service_) return fail(error_of(error));
        return {};
    }

    Result<std::optional<std::string>> read_secret(const KeychainEntry& entry) override {
        TRY(open());
        GError* error = nullptr;
        GHashTable* attributes = attributes_of(entry);
        SecretValue* value = secret_service_lookup_sync(service_, entry_schema(), attributes, nullptr, &error);
        g_hash_table_unref(attributes);
        if (error) {
            if (value) secret_value_unref(value);
            return fail(error_of(error));
        }
        // No value and no error means there is no such entry, which is a success with an empty
        // optional.
        if (!value) return std::optional<std::string>();
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // Copied by length, so zero bytes inside the secret survive, and before the unref, which
        // may free the value's memory.
        std::string secret(bytes, length);
        secret_value_unref(value);
        return std::optional<std::string>(std::move(secret));
    }

    Status store_secret(const KeychainEntry& entry, std::string_view secret) override {
        TRY(open());
        GError* error = nullptr;
        GHashTable* attributes = attributes_of(entry);
        SecretValue* value =
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "application/octet-stream");
        std::string label = entry.service + " (" + entry.user + ")";
        gboolean stored = secret_service_store_sync(service_, entry_schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                                    label.c_str(), value, nullptr, &error);
        secret_value_unref(value);
        g_hash_table_unref(attributes);
        if (!stored) return fail(error_of(error));
        return {};
    }

private:
    std::mutex open_lock_;
    // An owned reference, released in the destructor.
    SecretService* service_ = nullptr;
};

}  // namespace

KeychainPtr secret_service_keychain() { return std::make_shared<SecretServiceKeychain>(); }

}  // namespace corvanel
