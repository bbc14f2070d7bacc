/*
 * Answers asset requests from the packed front end. request_path cuts a URI down to its path, and
 * resolve_asset decodes it and tries four stored keys in turn. guess_mime_type picks the type from
 * the signature, the extension table or a fallback. serve_asset_request turns the result into a
 * 200 answer, or a 500 whose body is the lookup error.
 */
#include "host/assets/asset_protocol.h"

#include "host/util/percent.h"

namespace kzv::assets {
namespace {

struct ExtensionType {
  std::string_view extension, type;
};
// Scanned in order with an exact, case-sensitive match, so CSS in capitals finds no row.
constexpr ExtensionType kExtensions[] = {
    {"bin", "application/octet-stream"},
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
};

std::string_view type_by_extension(std::string_view path, std::string_view fallback) {
  size_t dot = path.rfind('.');
  // Takes the text after the last dot anywhere in the path, so dir.v2/file compares v2/file and
  // falls back; with no dot the whole path is compared.
  std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  for (const ExtensionType& row : kExtensions)
    if (row.extension == ext) return row.type;
  return fallback;
}

std::string_view as_text(const Bytes& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

Bytes to_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

}  // namespace

std::string guess_mime_type(std::span<const uint8_t> bytes, std::string_view path,
                            std::string_view fallback) {
  // An SVG is XML text whose signature would name the wrong type; its extension decides.
  if (!path.ends_with(".svg")) {
    std::optional<std::string_view> sniffed = sniff_mime_type(bytes);
    // A sniffed text/plain is set aside, leaving the choice to the extension table or the
    // fallback.
    if (sniffed && *sniffed != "text/plain") return std::string(*sniffed);
  }
  return std::string(type_by_extension(path, fallback));
}

Result<ResolvedAsset> resolve_asset(const config::AssetTable& table, std::string_view request) {
  // Only one trailing slash goes, so docs/ becomes docs and then finds docs/index.html.
  if (request.ends_with('/')) request.remove_suffix(1);
  std::string path = utf8_lossy(percent_decode(request));
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);

  // Tried in order: for about, about misses and about.html is served; for plain, the stored plain
  // wins over plain.html. For an empty path the first and last candidates are the same.
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  for (const std::string& candidate : candidates) {
    std::string key = config::asset_key_from_path(candidate);
    std::optional<Bytes> bytes = table.get(key);
    if (!bytes) continue;  // not held, or stored bytes that do not decompress
    ResolvedAsset asset;
    // The test is on the key found, so a file stored without .html is served byte for byte even
    // when it is typed as HTML.
    asset.bytes = key.ends_with(".html") ? to_bytes(utf8_lossy(as_text(*bytes)))
                                         : std::move(*bytes);
    // Typed by the requested path, not by the key: /x.json falling back to an index without an
    // HTML signature is sent as application/json.
    asset.mime_type = guess_mime_type(asset.bytes, path, "text/html");
    return asset;
  }
  return err("asset not found: " + path);
}

std::string_view request_path(std::string_view uri) {
  uri = uri.substr(0, uri.find_first_of("?#"));
  size_t sep = uri.find("://");
  // With no :// or one at the very start, the text is already a path.
  if (sep == std::string_view::npos || sep == 0) return uri;
  for (char c : uri.substr(0, sep)) {
    bool scheme_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!scheme_char) return uri;  // "://" inside a path, not after a scheme
  }
  size_t path_start = uri.find('/', sep + 3);
  return path_start == std::string_view::npos ? std::string_view() : uri.substr(path_start);
}

platform::HttpResponse serve_asset_request(const config::AssetTable& table,
                                           std::string_view asset_origin,
                                           const platform::HttpRequest& request) {
  platform::HttpResponse response;
  Result<ResolvedAsset> asset = resolve_asset(table, request_path(request.uri));
  if (!asset) {
    response.status = 500;
    response.headers = {{"Content-Type", "text/plain"},
                        {"Access-Control-Allow-Origin", std::string(asset_origin)}};
    response.body = to_bytes(asset.error());
    return response;
  }
  // No Content-Security-Policy header: the program configures no policy.
  response.status = 200;
  response.headers = {{"Access-Control-Allow-Origin", std::string(asset_origin)},
                      {"Content-Type", std::move(asset->mime_type)}};
  response.body = std::move(asset->bytes);
  return response;
}

}  // namespace kzv::assets
