// Reading a command's arguments by their camel-case keys. Every failure has the bridge's text
// "invalid args `<key>` for command `<command>`: <reason>".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/core/call.h"

namespace kzv {

// The argument object of a call (an empty object when the payload is raw bytes).
const json& call_args(const Call& call);

std::string invalid_args(const Call& call, std::string_view key, std::string_view reason);

// The value under `key`: a required argument fails with "missing field `<key>`" when absent;
// an optional one (std::optional<T>) is nothing when absent or null. Type errors read like
// "invalid type: integer `5`, expected a string".
template <class T>
Result<T> arg(const Call& call, std::string_view key);

// Describes a JSON value for "invalid type" reasons: "string \"x\"", "integer `5`",
// "floating point `1.5`", "boolean `true`", "null", "sequence", "map".
std::string describe_json(const json& value);

}  // namespace kzv

#include "host/core/args_impl.h"
