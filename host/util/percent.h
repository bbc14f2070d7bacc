// Percent coding (RFC 3986) and lossy UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace kzv {

// Decodes every "%XX" escape; a "%" not followed by two hex digits stays as it is. The result is
// raw bytes (it need not be UTF-8).
std::string percent_decode(std::string_view text);

// Encodes like the page's encodeURIComponent: everything except A-Z a-z 0-9 - _ . ! ~ * ' ( ).
std::string percent_encode_component(std::string_view text);

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_utf8(std::string_view bytes);

// Replaces every ill-formed sequence by U+FFFD, one replacement per maximal bad subpart, as
// browsers and the WHATWG decoder do.
std::string utf8_lossy(std::string_view bytes);

}  // namespace kzv
