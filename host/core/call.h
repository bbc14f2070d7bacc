// One bridge call as a service command sees it, and what the command answers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/grants.h"
#include "host/util/result.h"

namespace kzv {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;
using Bytes = std::vector<uint8_t>;

// Request headers in arrival order; names as sent (compare them without case).
struct Header {
  std::string name;
  std::string value;
};
using Headers = std::vector<Header>;

// Finds a header by name, ignoring ASCII case.
const std::string* find_header(const Headers& headers, std::string_view name);

// A command's answer: a JSON value, or raw bytes (sent as a raw body over the endpoint).
using Reply = std::variant<ordered_json, Bytes>;

inline Reply reply_null() { return ordered_json(nullptr); }

struct Call {
  std::string command;      // full name as called, "plugin:fs|exists"
  std::string service;      // "fs"
  std::string name;         // "exists"
  std::variant<json, Bytes> payload;  // the argument object, or a raw body
  Headers headers;
  std::string window_label;
  std::string webview_label;
  // What the grant check handed over: the scopes of the entries that matched, and the service's
  // global scope (empty when it has none).
  std::vector<config::Scope> command_scopes;
  config::Scope global_scope;
};

}  // namespace kzv
