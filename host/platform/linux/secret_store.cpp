/*
 * Stores, reads and removes one credential per name in the desktop's Secret Service through
 * libsecret's blocking calls. The get, set and remove calls each check the name, take the mutex,
 * open a session through connect() and look entries up by the pair of application identifier and
 * name under one shared schema. RAII holders release every GLib error, service, table, list and
 * value on each return path. connect_ahead starts the same connection in the background on the
 * default main context, so a later call can find it already made. Failures become page texts
 * through unavailable() and failed(), and a locked keyring always gets one fixed text.
 */
#include "host/platform/linux/secret_store.h"

#include <libsecret/secret.h>

#include <memory>

namespace kzv::platform {
namespace {

const SecretSchema* schema() {
  // Built once on first use; a function-local static is initialised thread-safely. The attribute
  // with a null name ends the list libsecret reads.
  static const SecretSchema s = [] {
    SecretSchema v{};
    v.name = SecretStore::kSchemaName;
    v.flags = SECRET_SCHEMA_NONE;
    v.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
    v.attributes[1] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
    v.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return v;
  }();
  return &s;
}

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;

struct HashUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashUnref>;

struct ItemListFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// Falls back to a fixed text when the error or its message is null, so callers may pass nullptr.
std::string message_of(GError* e) { return e && e->message ? e->message : "unknown error"; }

Error unavailable(GError* e) {
  return err("the system credential store (Secret Service) is not available: " + message_of(e));
}

// The locked case is tested first so it gives exactly the text the tests compare with; otherwise
// `what` completes the sentence, e.g. "could not store the entry: …".
Error failed(const char* what, GError* e) {
  if (e && g_error_matches(e, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) return err(
      "the system credential store is locked");
  return err(std::string("the system credential store could not ") + what + ": " + message_of(e));
}

// Name/value pairs ended by nullptr; the names must match the schema's attributes.
AttributesPtr attributes(const std::string& application, const std::string& name) {
  return AttributesPtr(secret_attributes_build(schema(), "application", application.c_str(),
                                               "name", name.c_str(), nullptr));
}

Result<ServicePtr> connect() {
  GError* raw = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
  // Owns the error before the check so it is freed on both paths; it is still alive while
  // unavailable() reads it.
  ErrorPtr error(raw);
  if (!service) return unavailable(raw);
  return ServicePtr(service);
}

Result<void> check_name(const std::string& name) {
  if (name.empty()) return err("the credential entry name is empty");
  return Ok{};
}

}  // namespace

SecretStore::SecretStore(std::string application) : application_(std::move(application)) {}

void SecretStore::connect_ahead() {
  secret_service_get(
      SECRET_SERVICE_OPEN_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        GError* raw = nullptr;
        // The service is cached by libsecret; our reference to it is not needed.
        if (SecretService* service = secret_service_get_finish(result, &raw)) {
          g_object_unref(service);
        }
        // Takes and drops any failure here; the next blocking call meets and reports it itself.
        ErrorPtr error(raw);
      },
      nullptr);
}

Result<std::optional<std::string>> SecretStore::get(const std::string& name) {
  // The name is refused before the lock is taken and before any connection is made.
  if (auto ok = check_name(name); !ok) return std::move(ok).take_error();
  std::lock_guard lock(mutex_);
  auto service = connect();
  if (!service) return std::move(service).take_error();
  auto attrs = attributes(application_, name);
  GError* raw = nullptr;
  // Unlocking asks the desktop to unlock the collection (it may prompt); an item that stays
  // locked is reported as such instead of as a missing entry.
  auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                              SECRET_SEARCH_LOAD_SECRETS);
  ItemList items(secret_service_search_sync(service->get(), schema(), attrs.get(), flags,
                                            nullptr, &raw));
  ErrorPtr error(raw);
  // The error pointer is tested rather than the list, because a search with no match returns a
  // null list without an error.
  if (raw) return failed("be searched", raw);
  // No matching entry is a success with an empty optional.
  if (!items) return std::optional<std::string>{};
  for (GList* l = items.get(); l; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    // One locked match fails the whole read, even when another match is unlocked.
    if (secret_item_get_locked(item)) return err("the system credential store is locked");
  }
  // With several matches, the first item in the list is read.
  auto* item = static_cast<SecretItem*>(items.get()->data);
  ValuePtr value(secret_item_get_secret(item));
  // The value can still be absent after a search with LOAD_SECRETS, so it is loaded explicitly and
  // fetched again.
  if (!value) {
    if (!secret_item_load_secret_sync(item, nullptr, &raw)) {
      ErrorPtr load_error(raw);
      return failed("read the entry", raw);
    }
    value.reset(secret_item_get_secret(item));
    if (!value) return err("the system credential store gave no secret for the entry");
  }
  gsize length = 0;
  // Copies by length, so a secret with embedded NUL bytes comes back whole.
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::optional<std::string>(std::string(bytes, length));
}

Result<void> SecretStore::set(const std::string& name, const std::string& secret) {
  if (auto ok = check_name(name); !ok) return ok;
  std::lock_guard lock(mutex_);
  auto service = connect();
  if (!service) return std::move(service).take_error();
  auto attrs = attributes(application_, name);
  // The size is passed explicitly, so NUL bytes inside the secret are stored too.
  ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()),
                                  "text/plain"));
  // For example "com.example.app: api-key".
  std::string label = application_ + ": " + name;
  GError* raw = nullptr;
  // Storing under the same attributes replaces the earlier entry.
  gboolean stored = secret_service_store_sync(service->get(), schema(), attrs.get(),
                                              SECRET_COLLECTION_DEFAULT, label.c_str(),
                                              value.get(), nullptr, &raw);
  ErrorPtr error(raw);
  if (!stored) return failed("store the entry", raw);
  return Ok{};
}

Result<void> SecretStore::remove(const std::string& name) {
  if (auto ok = check_name(name); !ok) return ok;
  std::lock_guard lock(mutex_);
  auto service = connect();
  if (!service) return std::move(service).take_error();
  auto attrs = attributes(application_, name);
  GError* raw = nullptr;
  // The entries are found and deleted one by one: a clear over a locked collection would
  // report success and leave the key in place.
  auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
  ItemList items(secret_service_search_sync(service->get(), schema(), attrs.get(), flags,
                                            nullptr, &raw));
  ErrorPtr error(raw);
  if (raw) return failed("be searched", raw);
  // Every match is checked for a lock before any is deleted, so a locked match leaves all of them
  // in place.
  for (GList* l = items.get(); l; l = l->next) {
    if (secret_item_get_locked(static_cast<SecretItem*>(l->data)))
      return err("the system credential store is locked");
  }
  // Stops at the first failed deletion, and items deleted before it stay deleted. An empty list
  // falls through to success, so removing a missing entry succeeds.
  for (GList* l = items.get(); l; l = l->next) {
    GError* del = nullptr;
    if (!secret_item_delete_sync(static_cast<SecretItem*>(l->data), nullptr, &del)) {
      ErrorPtr del_error(del);
      return failed("remove the entry", del);
    }
  }
  return Ok{};
}

}  // namespace kzv::platform
