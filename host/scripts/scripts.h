// The page scripts, embedded at build time from host/scripts/**/*.js.
#pragma once

#include <string_view>
#include <vector>

namespace kzv::scripts {

// The text of host/scripts/<name>.js, as "bridge/transport" or "services/dialog"; empty when no
// such script exists.
std::string_view page_script(std::string_view name);

// Every embedded name, sorted.
std::vector<std::string_view> page_script_names();

}  // namespace kzv::scripts
