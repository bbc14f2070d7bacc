// Value-or-error-text, the return type of everything that can fail across the bridge.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace kzv {

struct Error {
  std::string text;
};

inline Error err(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error e) : v_(std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(v_).text; }
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

// Result<void>: success carries nothing.
struct Ok {};
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Ok) {}
  Result(Error e) : err_(std::move(e.text)), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return err_; }
  Error take_error() && { return Error{std::move(err_)}; }

 private:
  std::string err_;
  bool failed_ = false;
};

}  // namespace kzv

// The error path of a Result in one line: evaluates the expression; on failure the enclosing
// function returns its error, else `decl` is initialised with the value.
//   KZV_TRY(auto path, read_path_arg(call));
#define KZV_TRY(decl, ...) KZV_TRY_AT_(decl, KZV_TRY_NAME_(__LINE__), __VA_ARGS__)
// The same where there is no value to keep (a Result<void>, or a check only).
#define KZV_CHECK(...)                                                      \
  do {                                                                      \
    if (auto kzv_check_ = (__VA_ARGS__); !kzv_check_)                       \
      return std::move(kzv_check_).take_error();                            \
  } while (0)

#define KZV_TRY_NAME_(line) KZV_TRY_JOIN_(kzv_try_, line)
#define KZV_TRY_JOIN_(a, b) a##b
#define KZV_TRY_AT_(decl, tmp, ...)             \
  auto tmp = (__VA_ARGS__);                     \
  if (!tmp) return std::move(tmp).take_error(); \
  decl = std::move(tmp).value()
