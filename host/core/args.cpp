/*
 * Builds the texts that argument reading fails with. call_args yields the payload when it is a
 * JSON object, and otherwise a shared empty object. invalid_args wraps a reason with the key and
 * the command's short name. describe_json and invalid_type_reason name a value's kind, and the
 * readers in args_impl.h use them for type errors.
 */
#include "host/core/args.h"

namespace kzv {

namespace {

// The Debug form of a text: in double quotes, with quotes, backslashes and controls escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static const char hex[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 16) out += hex[c >> 4];
          out += hex[c & 15];
          out += "}";
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

const json& call_args(const Call& call) {
  // A static object, so the returned reference stays valid after the call. A Bytes payload and a
  // JSON payload that is not an object both get it.
  static const json kEmpty = json::object();
  if (const auto* args = std::get_if<json>(&call.payload); args && args->is_object()) return *args;
  return kEmpty;
}

std::string invalid_args(const Call& call, std::string_view key, std::string_view reason) {
  std::string out = "invalid args `";
  // Uses call.name, so "plugin:fs|mkdir" is reported as `mkdir`.
  out.append(key).append("` for command `").append(call.name).append("`: ").append(reason);
  return out;
}

std::string describe_json(const json& value) {
  switch (value.type()) {
    case json::value_t::string: return "string " + quoted(value.get<std::string>());
    // Signed and unsigned integers are kept apart, so 18446744073709551615 prints as itself and
    // not as a wrapped negative.
    case json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    // dump() keeps the float's written form, so 2.0 reads "2.0" and not "2".
    case json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::null: return "null";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type_reason(const json& value, std::string_view expected) {
  std::string out = "invalid type: " + describe_json(value) + ", expected ";
  out.append(expected);
  return out;
}

}  // namespace kzv
