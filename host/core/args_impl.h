// The readers behind arg<T>() of args.h, one per argument type. Reasons follow the usual
// wording of typed JSON readers: "invalid type: integer `5`, expected a string",
// "invalid value: integer `-1`, expected u32".
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kzv {

// "invalid type: <what the value is>, expected <expected>".
std::string invalid_type_reason(const json& value, std::string_view expected);

namespace detail {

// Only declared: reading an argument type with no specialization below fails to compile.
template <class T>
struct ArgRead;

template <>
struct ArgRead<json> {
  static Result<json> read(const json& v) { return v; }
};

template <>
struct ArgRead<std::string> {
  static Result<std::string> read(const json& v) {
    if (!v.is_string()) return err(invalid_type_reason(v, "a string"));
    return v.get<std::string>();
  }
};

template <>
struct ArgRead<bool> {
  static Result<bool> read(const json& v) {
    if (!v.is_boolean()) return err(invalid_type_reason(v, "a boolean"));
    return v.get<bool>();
  }
};

template <>
struct ArgRead<double> {
  static Result<double> read(const json& v) {
    // is_number accepts integers too, so a JSON 3 reads as 3.0.
    if (!v.is_number()) return err(invalid_type_reason(v, "f64"));
    return v.get<double>();
  }
};

template <class I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<I, int64_t>) return "i64";
  else if constexpr (std::is_same_v<I, uint64_t>) return "u64";
  else if constexpr (std::is_same_v<I, uint32_t>) return "u32";
  else if constexpr (std::is_same_v<I, int32_t>) return "i32";
  else static_assert(sizeof(I) == 0, "unsupported integer argument type");
}

// Shared by the four integer widths. Floats are type errors even when whole, such as 2.0. A value
// the JSON holds as unsigned is checked only against I's maximum, and a signed one against both of
// I's bounds.
template <class I>
struct IntegerRead {
  static Result<I> read(const json& v) {
    constexpr auto name = integer_name<I>();
    if (!v.is_number_integer()) return err(invalid_type_reason(v, name));
    if (v.is_number_unsigned()) {
      const auto u = v.get<uint64_t>();
      // For example, 4294967296 read as uint32_t exceeds 4294967295 and is refused. For int64_t,
      // 18446744073709551615 exceeds the signed maximum.
      if (u > static_cast<uint64_t>(std::numeric_limits<I>::max()))
        return err("invalid value: integer `" + std::to_string(u) + "`, expected " +
                   std::string(name));
      return static_cast<I>(u);
    }
    const auto s = v.get<int64_t>();
    if constexpr (std::is_signed_v<I>) {
      if (s < static_cast<int64_t>(std::numeric_limits<I>::min()) ||
          s > static_cast<int64_t>(std::numeric_limits<I>::max()))
        return err("invalid value: integer `" + std::to_string(s) + "`, expected " +
                   std::string(name));
    } else {
      // For an unsigned I, a negative value is refused before the cast: -1 as u32 gives "invalid
      // value: integer `-1`, expected u32".
      if (s < 0 || static_cast<uint64_t>(s) > std::numeric_limits<I>::max())
        return err("invalid value: integer `" + std::to_string(s) + "`, expected " +
                   std::string(name));
    }
    return static_cast<I>(s);
  }
};

template <>
struct ArgRead<int64_t> : IntegerRead<int64_t> {};
template <>
struct ArgRead<uint64_t> : IntegerRead<uint64_t> {};
template <>
struct ArgRead<uint32_t> : IntegerRead<uint32_t> {};
template <>
struct ArgRead<int32_t> : IntegerRead<int32_t> {};

template <>
struct ArgRead<std::vector<std::string>> {
  static Result<std::vector<std::string>> read(const json& v) {
    if (!v.is_array()) return err(invalid_type_reason(v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const auto& item : v) {
      // The first non-string element ends the read, and its reason does not say which position
      // failed.
      if (!item.is_string()) return err(invalid_type_reason(item, "a string"));
      out.push_back(item.get<std::string>());
    }
    return out;
  }
};

template <class T>
struct ArgRead<std::optional<T>> {
  static Result<std::optional<T>> read(const json& v) {
    // Null means absent; any other value goes to T's reader, whose reason is passed on unchanged.
    if (v.is_null()) return std::optional<T>{};
    auto r = ArgRead<T>::read(v);
    if (!r) return std::move(r).take_error();
    return std::optional<T>(std::move(r).value());
  }
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

}  // namespace detail

// An absent key gives an empty optional or a "missing field" error. A key that is present but null
// is handed to the reader, so a required string reports "invalid type: null, expected a string".
// The reader's reason is wrapped by invalid_args, so the key and command name are added once,
// here.
template <class T>
Result<T> arg(const Call& call, std::string_view key) {
  const json& args = call_args(call);
  auto it = args.find(std::string(key));
  if (it == args.end()) {
    if constexpr (detail::IsOptional<T>::value) return T{};
    return err(invalid_args(call, key, "missing field `" + std::string(key) + "`"));
  }
  auto r = detail::ArgRead<T>::read(*it);
  if (!r) return err(invalid_args(call, key, r.error()));
  return r;
}

}  // namespace kzv
