// The asset protocol: answers the web view's requests to the asset origin from the stored
// front end. A path that names no stored file falls back to "<path>.html", "<path>/index.html"
// and finally "index.html", so the front end can route by path.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/assets.h"
#include "host/platform/platform.h"
#include "host/util/result.h"

namespace kzv::assets {

struct ResolvedAsset {
  Bytes bytes;            // decompressed; HTML as well-formed UTF-8
  std::string mime_type;  // what Content-Type carries
};

// The file for a request path (no query or fragment), with its fallbacks; the error is
// "asset not found: " followed by the path as looked up.
Result<ResolvedAsset> resolve_asset(const config::AssetTable& table, std::string_view path);

// The content type of a served file: ".svg" by extension, else the bytes' signature, else the
// extension of `path`, else `fallback`.
std::string guess_mime_type(std::span<const uint8_t> bytes, std::string_view path,
                            std::string_view fallback);

// The type that the leading bytes of a file announce, when they match a known signature.
std::optional<std::string_view> sniff_mime_type(std::span<const uint8_t> bytes);

// The path part of a request URI: query and fragment cut off, then the scheme, "://" and the
// authority removed ("kelvaro://localhost/a?b" and "http://kelvaro.localhost:1234/a" give "/a";
// the bare origin gives "").
std::string_view request_path(std::string_view uri);

// One answer: 200 with the file, or 500 with the error text.
platform::HttpResponse serve_asset_request(const config::AssetTable& table,
                                           std::string_view asset_origin,
                                           const platform::HttpRequest& request);

}  // namespace kzv::assets
