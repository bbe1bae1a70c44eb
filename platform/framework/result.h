#pragma once

#include <string>
#include <utility>
#include <variant>

namespace fw {

// The error half of a Result: a display text, nothing more.
struct Error {
    std::string text;
};

inline Error error(std::string text) { return Error{std::move(text)}; }

// A value or an error text. Operations that can fail return one of these instead of throwing.
template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Error e) : m_value(std::move(e)) {}

    bool ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_value); }
    const T& value() const& { return std::get<0>(m_value); }
    T&& value() && { return std::get<0>(std::move(m_value)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { return std::get<1>(m_value).text; }
    Error take_error() && { return std::get<1>(std::move(m_value)); }

  private:
    std::variant<T, Error> m_value;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Error e) : m_error(std::move(e.text)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    void value() const {}
    const std::string& error() const { return m_error; }
    Error take_error() && { return Error{std::move(m_error)}; }

  private:
    std::string m_error;
    bool m_failed = false;
};

inline Result<void> ok() { return {}; }

}  // namespace fw

// Evaluates a Result expression; on error returns the error from the enclosing function, otherwise
// yields the value. Works for Result<void> too (then it yields nothing).
#define FW_TRY(expr)                                                             \
    ({                                                                           \
        auto&& fw_try_result_ = (expr);                                          \
        if (!fw_try_result_.ok()) return std::move(fw_try_result_).take_error(); \
        std::move(fw_try_result_).value();                                       \
    })
