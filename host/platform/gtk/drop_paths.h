// Reading the paths out of what a drag source offers: a text/uri-list of file:// URIs, or plain
// absolute paths one per line (some sources send those instead).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kzv::platform::gtk {

// Absolute local paths in the order given; comment lines ("#..."), blank lines, relative paths
// and URIs of other schemes are skipped.
std::vector<std::string> dropped_paths(std::string_view text);

}  // namespace kzv::platform::gtk
