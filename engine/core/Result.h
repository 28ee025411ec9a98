#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace engine {

/// A failure: message for logs and players, and a numeric reason where a service gives one.
struct Error {
    std::string message;
    int reason = 0;
    Error(std::string m, int r = 0) : message(std::move(m)), reason(r) {}
};

/// The value of an operation that may fail (engine and service boundaries never throw).
template <class T>
class Result {
public:
    Result(T v) : value_(std::move(v)) {}
    Result(Error e) : error(std::move(e.message)), reason(e.reason) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { Check(); return *value_; }
    T& value() & { Check(); return *value_; }
    T&& value() && { Check(); return std::move(*value_); }
    const T* operator->() const { Check(); return &*value_; }
    T* operator->() { Check(); return &*value_; }
    T value_or(T fallback) const { return ok() ? *value_ : std::move(fallback); }

    std::string error;  ///< empty on success
    int reason = 0;     ///< numeric reason of a failure (service codes), 0 when none

private:
    void Check() const {
        if (!value_) throw std::logic_error("Result::value() on a failure: " + error);
    }
    std::optional<T> value_;
};

template <>
class Result<void> {
public:
    Result() = default;
    Result(Error e) : error(std::move(e.message)), reason(e.reason), failed_(true) {
        if (error.empty()) error = "unknown error";
    }
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }

    std::string error;
    int reason = 0;

private:
    bool failed_ = false;
};

/// A successful Result<void>.
inline Result<void> Ok() { return {}; }

}  // namespace engine
