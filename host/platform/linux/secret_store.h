// The user's protected credential store on Linux: the desktop's Secret Service (GNOME Keyring,
// KWallet) through libsecret. Entries live in the default collection, one per entry name, found
// by the application identifier and the name; nothing is ever written to a file of ours.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "host/platform/platform.h"

namespace kzv::platform {

class SecretStore : public CredentialStore {
 public:
  // `application` is the application identifier; it keeps our entries apart from those of any
  // other program that uses the same entry names.
  explicit SecretStore(std::string application);

  Result<std::optional<std::string>> get(const std::string& name) override;
  Result<void> set(const std::string& name, const std::string& secret) override;
  Result<void> remove(const std::string& name) override;

  // Starts connecting to the Secret Service and opening its session in the background, on the
  // default main context, so that the page's first read does not wait for it. libsecret keeps
  // the connection for every later call; a failure is left for that call to meet and report.
  static void connect_ahead();

  // The libsecret schema name of our entries.
  static constexpr const char* kSchemaName = "com.veltranedb.kelvaro.Secret";

 private:
  std::string application_;
  std::mutex mutex_;  // one store operation at a time keeps prompts and replacements ordered
};

}  // namespace kzv::platform
