/*
 * Looks up page scripts in a table of name and text entries that is defined elsewhere. A script
 * can be found by its exact name, or every name can be listed in sorted order.
 */
#include "host/scripts/scripts.h"

#include <algorithm>
#include <cstddef>

namespace kzv::scripts {

namespace generated {
struct Entry {
  std::string_view name;
  std::string_view text;
};
extern const Entry kScripts[];
extern const std::size_t kScriptCount;
}  // namespace generated

// Scans from the first entry and returns the first exact whole-string match; when nothing matches
// it returns an empty view.
std::string_view page_script(std::string_view name) {
  for (std::size_t i = 0; i < generated::kScriptCount; ++i)
    if (generated::kScripts[i].name == name) return generated::kScripts[i].text;
  return {};
}

std::vector<std::string_view> page_script_names() {
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < generated::kScriptCount; ++i)
    names.push_back(generated::kScripts[i].name);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kzv::scripts
