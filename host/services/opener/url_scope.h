// The opener's rule for which URLs may be handed to the system.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/grants.h"

namespace kzv::opener {

// `pattern` against the whole `text`, case-sensitively; "*" matches any run of characters
// ("/" included), every other character only itself.
bool url_pattern_matches(std::string_view pattern, std::string_view text);

// Allowed when an allow entry of the scopes matches and no deny entry does. Entries carry no
// program, and an entry without a program only matches a call without `with`.
bool url_allowed(const std::vector<config::Scope>& command_scopes, const config::Scope& global,
                 const std::string& url, const std::optional<std::string>& with);

// "Not allowed to open url <url>" and " with <program>" when one was named.
std::string refusal_text(const std::string& url, const std::optional<std::string>& with);

}  // namespace kzv::opener
