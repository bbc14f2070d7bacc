/*
 * Reads the bridge's two transports into one IncomingCall and writes their answers. An endpoint
 * request passes method, webview, Content-Type, key, Origin and id header checks in that order
 * before its body is read by media type. A fallback message is a JSON object read field by field.
 * Both transports parse JSON through parse_json_text, whose depth scan runs before the parser.
 * Answers share reply_json_text; endpoint answers add CORS headers, and fallback answers are
 * script text.
 */
#include "host/bridge/wire.h"

#include <charconv>

#include "host/core/args.h"
#include "host/util/percent.h"
#include "host/util/url.h"

namespace kzv::bridge {

namespace {

// Nesting deeper than this is refused before parsing: copying or printing such a value would
// recurse once per level.
constexpr int kMaxJsonDepth = 128;

// The page-side texts of the bridge headers: name and label.
struct BridgeHeader {
  // name is looked up and appears in missing-header errors; label begins the type errors, as in
  // "Callback header value must be a numeric string".
  std::string_view name;
  std::string_view label;
};
constexpr BridgeHeader kInvokeKey{kInvokeKeyHeader, "Invoke key"};
constexpr BridgeHeader kOrigin{"Origin", "Origin"};
constexpr BridgeHeader kCallback{kCallbackHeader, "Callback"};
constexpr BridgeHeader kError{kErrorHeader, "Error"};

// Exposing Kzv-Response lets page script read the ok or error marker, which a cross-origin fetch
// would otherwise hide.
void add_cors(Headers& headers) {
  headers.push_back({"Access-Control-Allow-Origin", "*"});
  headers.push_back({"Access-Control-Expose-Headers", std::string(kResponseHeader)});
}

platform::HttpResponse text_response(int status, const std::string& text) {
  platform::HttpResponse r;
  r.status = status;
  r.headers.push_back({"Content-Type", "text/plain"});
  add_cors(r.headers);
  r.body.assign(text.begin(), text.end());
  return r;
}

// Only tab and bytes 0x20 to 0x7E pass, so any non-ASCII UTF-8 fails.
bool visible_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (!(c == '\t' || (c >= 0x20 && c < 0x7F))) return false;
  return true;
}

bool is_tchar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A required bridge header that must be visible ASCII.
Result<std::string> ascii_header(const Headers& headers, const BridgeHeader& h) {
  const std::string* value = find_header(headers, h.name);
  if (!value) return err("missing " + std::string(h.name) + " header");
  if (!visible_ascii(*value)) return err(std::string(h.label) + " header value must be a string");
  return *value;
}

// from_chars takes decimal digits only and must consume the whole text: "42" gives 42, while "+1",
// " 1", "1x" and "4294967296" (out of range) fail.
Result<uint32_t> numeric_header(const Headers& headers, const BridgeHeader& h) {
  auto text = ascii_header(headers, h);
  if (!text) return std::move(text).take_error();
  const std::string& s = *text;
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size())
    return err(std::string(h.label) + " header value must be a numeric string");
  return value;
}

// A message without a leading '[' or without "] " is returned unchanged.
std::string parser_message(const std::exception& e) {
  std::string text = e.what();
  // Drop the library's "[json.exception.parse_error.101] " tag; the page wants the message.
  if (!text.empty() && text[0] == '[') {
    if (auto close = text.find("] "); close != std::string::npos) text.erase(0, close + 2);
  }
  return text;
}

std::optional<std::string> too_deep(std::string_view text) {
  int depth = 0;
  size_t line = 1, column = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    // A newline resets column to 0, so the next byte is column 1.
    ++column;
    if (c == '\n') {
      ++line;
      column = 0;
    }
    // escaped keeps a \" from ending the string.
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth)
        return "recursion limit exceeded at line " + std::to_string(line) + " column " +
               std::to_string(column);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::nullopt;
}

// {1, 255} becomes "[1,255]" and no bytes become "[]"; reserving four characters per byte covers
// three digits and a comma.
void append_bytes_as_json(std::string& out, const Bytes& bytes) {
  out.reserve(out.size() + bytes.size() * 4 + 2);
  out.push_back('[');
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out.push_back(',');
    char buf[4];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, unsigned{bytes[i]});
    out.append(buf, end);
  }
  out.push_back(']');
}

// U+2028 and U+2029 end a line in older script parsers; inside JSON they only occur in strings,
// where their escapes mean the same.
std::string escape_line_separators(std::string text) {
  for (size_t pos = 0; (pos = text.find("\xE2\x80", pos)) != std::string::npos;) {
    // Advancing by 2, not 3, lets an E2 in the third byte start the next match; advancing by 6
    // skips an inserted escape.
    if (pos + 2 < text.size() && (text[pos + 2] == '\xA8' || text[pos + 2] == '\xA9')) {
      text.replace(pos, 3, text[pos + 2] == '\xA8' ? "\\u2028" : "\\u2029");
      pos += 6;
    } else {
      pos += 2;
    }
  }
  return text;
}

// Null when the key is absent, so callers can report a missing field before checking its type.
const json* field(const json& object, std::string_view key) {
  auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!is_tchar(c)) return false;
  return true;
}

// Unlike visible_ascii, bytes from 0x80 up pass; only DEL and controls other than tab fail.
bool valid_header_value(std::string_view value) {
  for (unsigned char c : value)
    if (c == 0x7F || (c < 0x20 && c != '\t')) return false;
  return true;
}

std::string command_from_uri(std::string_view uri) {
  std::string_view path = uri;
  if (auto sep = uri.find("://"); sep != std::string_view::npos && uri.find('/') > sep) {
    auto start = uri.find_first_of("/?#", sep + 3);
    path = start == std::string_view::npos ? std::string_view() : uri.substr(start);
  }
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  if (!path.empty() && path[0] == '/') path.remove_prefix(1);
  return utf8_lossy(percent_decode(path));
}

// "Application/JSON; charset=utf-8" gives "application/json". Parameters are checked only for
// form, name=token or name="quoted". A lone trailing ';' passes; an unclosed quote or spaces
// around '/' do not.
std::optional<std::string> media_type_essence(std::string_view value) {
  size_t i = 0;
  auto skip_ows = [&] {
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  };
  auto token = [&]() -> std::string_view {
    size_t start = i;
    while (i < value.size() && is_tchar(static_cast<unsigned char>(value[i]))) ++i;
    return value.substr(start, i - start);
  };
  skip_ows();
  auto type = token();
  if (type.empty() || i >= value.size() || value[i] != '/') return std::nullopt;
  ++i;
  auto subtype = token();
  if (subtype.empty()) return std::nullopt;
  skip_ows();
  while (i < value.size()) {
    if (value[i] != ';') return std::nullopt;
    ++i;
    skip_ows();
    if (i >= value.size()) break;
    if (token().empty() || i >= value.size() || value[i] != '=') return std::nullopt;
    ++i;
    if (i < value.size() && value[i] == '"') {
      ++i;
      while (i < value.size() && value[i] != '"') {
        if (value[i] == '\\') ++i;
        ++i;
      }
      if (i >= value.size()) return std::nullopt;
      ++i;
    } else if (token().empty()) {
      return std::nullopt;
    }
    skip_ows();
  }
  return lowered(std::string(type) + "/" + std::string(subtype));
}

// Deep input is refused before any value is built, and parser exceptions become errors.
Result<json> parse_json_text(std::string_view text) {
  if (auto deep = too_deep(text)) return err(*deep);
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    return err(parser_message(e));
  }
}

// OPTIONS and other methods are answered before the webview check, so a preflight succeeds even
// without a webview.
EndpointRead read_endpoint_request(const platform::HttpRequest& request, bool webview_exists) {
  EndpointRead out{EndpointRead::Failed, {}, {}};
  auto fail = [&](std::string text) {
    out.kind = EndpointRead::Failed;
    out.failure = std::move(text);
    return out;
  };
  if (request.method == "OPTIONS") {
    out.kind = EndpointRead::Preflight;
    return out;
  }
  if (request.method != "POST") {
    out.kind = EndpointRead::MethodNotAllowed;
    return out;
  }
  if (!webview_exists) return fail("failed to acquire webview reference");

  IncomingCall& call = out.call;
  call.command = command_from_uri(request.uri);

  std::string content_type = "application/octet-stream";
  if (const std::string* value = find_header(request.headers, "Content-Type")) {
    auto essence = media_type_essence(*value);
    // A malformed value fails here; a well-formed but unsupported type fails only after the key,
    // Origin and id checks.
    if (!essence) return fail("unknown content type");
    content_type = *essence;
  }

  auto key = ascii_header(request.headers, kInvokeKey);
  if (!key) return fail(key.error());
  call.invoke_key = *key;

  auto origin = ascii_header(request.headers, kOrigin);
  if (!origin) return fail(origin.error());
  // Only parsing is checked; the stored origin is the header text as sent.
  if (!parse_url(*origin)) return fail("Origin header is not a valid URL");
  call.origin = *origin;

  auto callback = numeric_header(request.headers, kCallback);
  if (!callback) return fail(callback.error());
  call.callback = *callback;
  auto error = numeric_header(request.headers, kError);
  if (!error) return fail(error.error());
  call.error = *error;

  if (content_type == "application/octet-stream") {
    call.payload = request.body;
  } else if (content_type == "application/json") {
    // An empty JSON body reads as {} rather than a parse error.
    if (request.body.empty()) {
      call.payload = json::object();
    } else {
      auto parsed = parse_json_text(std::string_view(
          reinterpret_cast<const char*>(request.body.data()), request.body.size()));
      if (!parsed) return fail(parsed.error());
      call.payload = std::move(parsed).value();
    }
  } else {
    return fail("content type " + content_type + " is not implemented");
  }
  call.headers = request.headers;
  out.kind = EndpointRead::Call;
  return out;
}

// Allowing any request header lets the Kzv- headers pass the browser's preflight.
platform::HttpResponse preflight_response() {
  platform::HttpResponse r;
  r.status = 200;
  r.headers.push_back({"Access-Control-Allow-Headers", "*"});
  add_cors(r.headers);
  return r;
}

platform::HttpResponse method_not_allowed_response() {
  return text_response(405, "only POST and OPTIONS are allowed");
}

platform::HttpResponse failure_response(const std::string& text) {
  return text_response(500, text);
}

// JSON replies are dumped compactly, with ill-formed UTF-8 replaced by U+FFFD instead of throwing.
std::string reply_json_text(const Reply& reply) {
  if (const auto* bytes = std::get_if<Bytes>(&reply)) {
    std::string out;
    append_bytes_as_json(out, *bytes);
    return out;
  }
  return std::get<ordered_json>(reply).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Status is 200 even when ok is false; only the Kzv-Response marker differs. Byte replies go out
// raw, not as a number array.
platform::HttpResponse call_response(bool ok, const Reply& reply) {
  platform::HttpResponse r;
  r.status = 200;
  r.headers.push_back({std::string(kResponseHeader), ok ? "ok" : "error"});
  if (const auto* bytes = std::get_if<Bytes>(&reply)) {
    r.headers.push_back({"Content-Type", "application/octet-stream"});
    r.body = *bytes;
  } else {
    r.headers.push_back({"Content-Type", "application/json"});
    const std::string text = reply_json_text(reply);
    r.body.assign(text.begin(), text.end());
  }
  add_cors(r.headers);
  return r;
}

// The origin is the page URL, since a message carries no Origin header; the first failing field
// decides the error.
Result<IncomingCall> parse_fallback_message(std::string_view text, std::string_view page_url) {
  auto parsed = parse_json_text(text);
  if (!parsed) return std::move(parsed).take_error();
  const json& m = *parsed;
  if (!m.is_object()) return err(invalid_type_reason(m, "a bridge message"));

  IncomingCall call;
  call.origin = std::string(page_url);

  const json* cmd = field(m, "cmd");
  if (!cmd) return err("missing field `cmd`");
  if (!cmd->is_string()) return err(invalid_type_reason(*cmd, "a string"));
  call.command = cmd->get<std::string>();

  for (auto [key, target] : {std::pair{"callback", &call.callback}, {"error", &call.error}}) {
    const json* id = field(m, key);
    if (!id) return err("missing field `" + std::string(key) + "`");
    auto value = detail::ArgRead<uint32_t>::read(*id);
    if (!value) return err(value.error());
    *target = *value;
  }

  const json* payload = field(m, "payload");
  if (!payload) return err("missing field `payload`");
  // Any JSON value, null included, is accepted, but the field must be present.
  call.payload = *payload;

  const json* key = field(m, kInvokeKeyField);
  if (!key) return err("missing field `" + std::string(kInvokeKeyField) + "`");
  if (!key->is_string()) return err(invalid_type_reason(*key, "a string"));
  call.invoke_key = key->get<std::string>();

  // Absent or null options or headers are skipped rather than refused.
  if (const json* options = field(m, "options"); options && !options->is_null()) {
    if (!options->is_object()) return err(invalid_type_reason(*options, "struct options"));
    if (const json* headers = field(*options, "headers"); headers && !headers->is_null()) {
      if (!headers->is_object()) return err(invalid_type_reason(*headers, "a map"));
      for (const auto& [name, value] : headers->items()) {
        // Entries that could not travel as HTTP headers are left out, as the endpoint would.
        if (!value.is_string()) continue;
        const auto& v = value.get_ref<const std::string&>();
        if (valid_header_name(name) && valid_header_value(v)) call.headers.push_back({name, v});
      }
    }
  }
  return call;
}

std::string fallback_answer_script(uint32_t id, const Reply& reply) {
  std::string value = escape_line_separators(reply_json_text(reply));
  std::string script = "window.kzvHost.runCallback(" + std::to_string(id) + ", ";
  // Id 7 and reply {"a":1} give "window.kzvHost.runCallback(7, {"a":1})"; a long string reply
  // stays a literal.
  if (value.size() > 10240 && (value[0] == '{' || value[0] == '[')) {
    // Large structures parse faster as a JSON text than as a script literal.
    script += "JSON.parse('";
    // Escaping backslash and quote makes the literal yield the JSON text unchanged; the compact
    // dump holds no raw newline.
    for (char c : value) {
      if (c == '\\' || c == '\'') script.push_back('\\');
      script.push_back(c);
    }
    script += "')";
  } else {
    script += value;
  }
  script += ")";
  return script;
}

// Quoting the text as a JSON string escapes quotes and controls: bad "x" gives console.error("bad
// \"x\"").
std::string console_error_script(const std::string& text) {
  return "console.error(" +
         escape_line_separators(json(text).dump(-1, ' ', false, json::error_handler_t::replace)) +
         ")";
}

}  // namespace kzv::bridge
