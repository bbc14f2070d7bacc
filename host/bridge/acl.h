// Who may call what: the origin class of a call and the grant check against the grant set.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/grants.h"
#include "host/util/url.h"

namespace kzv::bridge {

// Tells local callers (pages the host serves itself) from remote ones.
class OriginRules {
 public:
  // `asset_origin` as the platform serves it; `own_schemes` the URL schemes the host serves.
  OriginRules(const std::string& asset_origin, std::vector<std::string> own_schemes);

  // Local when the origin has the asset origin's scheme, host and port (so the start URL, the
  // asset origin followed by "/", reaches it by a relative URL), or when its host is
  // "<one of the own schemes>.localhost" with the asset origin's scheme and port.
  config::Context classify(std::string_view origin) const;

 private:
  std::optional<Url> asset_;
  std::vector<std::string> own_schemes_;
};

// A glob over a whole label: "*" any text, "?" one character, "[...]" one of a set ("[!...]"
// none of it, "a-z" a range).
bool label_matches(std::string_view pattern, std::string_view label);

// The entries of `name` that allow the call, or nothing when the call is refused: no allowed
// entry matches, or a denied one does. Remote entries carry no URL pattern in this program's
// grant model, so they never match.
std::optional<std::vector<const config::GrantEntry*>> check_grants(
    const config::GrantSet& grants, const std::string& name, config::Context origin_class,
    std::string_view window_label, std::string_view webview_label);

}  // namespace kzv::bridge
