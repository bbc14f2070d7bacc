// The bridge's wire formats: reading an endpoint request and a fallback message into one
// incoming call, and writing the answers of both transports. Pure functions, so that they can
// be tested and fuzzed without a host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "host/core/call.h"
#include "host/platform/platform.h"

namespace kzv::bridge {

// Names shared with the page scripts.
inline constexpr std::string_view kCallbackHeader = "Kzv-Callback";
inline constexpr std::string_view kErrorHeader = "Kzv-Error";
inline constexpr std::string_view kInvokeKeyHeader = "Kzv-Invoke-Key";
inline constexpr std::string_view kResponseHeader = "Kzv-Response";
inline constexpr std::string_view kInvokeKeyField = "kzvInvokeKey";
inline constexpr std::string_view kChannelFetchCommand = "plugin:channel|fetch";

// A call as read from either transport, before the invoke-key and grant checks.
struct IncomingCall {
  std::string command;
  std::variant<json, Bytes> payload;
  Headers headers;
  std::string origin;      // the Origin header, or the page URL for a fallback message
  std::string invoke_key;
  uint32_t callback = 0;
  uint32_t error = 0;
};

struct EndpointRead {
  enum Kind { Call, Preflight, MethodNotAllowed, Failed } kind;
  IncomingCall call;    // Call
  std::string failure;  // Failed: the text answered with status 500
};

// Reads an endpoint request in the fixed order of its checks; the first failing check decides.
EndpointRead read_endpoint_request(const platform::HttpRequest& request, bool webview_exists);

// The command of a request URI: its path without the leading "/", percent-decoded, with
// ill-formed UTF-8 replaced.
std::string command_from_uri(std::string_view uri);

// The lower-case "type/subtype" of a Content-Type value, or nothing when it is not a media type.
std::optional<std::string> media_type_essence(std::string_view value);

// Parses a JSON text the way both transports do: a depth limit guards the host's stack, and the
// error text is the parser's message.
Result<json> parse_json_text(std::string_view text);

// Endpoint answers. Every one carries the CORS headers the page's cross-origin fetch needs.
platform::HttpResponse preflight_response();
platform::HttpResponse method_not_allowed_response();
platform::HttpResponse failure_response(const std::string& text);
platform::HttpResponse call_response(bool ok, const Reply& reply);

// Fallback channel.
Result<IncomingCall> parse_fallback_message(std::string_view text, std::string_view page_url);
// The script that hands an answer to the page's callback `id`.
std::string fallback_answer_script(uint32_t id, const Reply& reply);
// The script that reports an unreadable fallback message in the page's console.
std::string console_error_script(const std::string& text);

// JSON text of a reply value as the page receives it; never throws on text that is not UTF-8.
std::string reply_json_text(const Reply& reply);

// True for a header name (an HTTP token) and a header value (no controls but tab).
bool valid_header_name(std::string_view name);
bool valid_header_value(std::string_view value);

}  // namespace kzv::bridge
