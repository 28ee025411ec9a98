#pragma once
#include <string>
#include <utility>
#include <variant>

namespace services {

/// Numeric reasons carried by every error answer (the "reason" field); docs/services.md lists them.
enum Reason : int {
    kReasonValidation = 16000,       ///< malformed JSON, wrong types, values out of range
    kReasonLobbyNotFound = 16001,    ///< no lobby with that id or code (or no longer)
    kReasonConflict = 16002,         ///< the change collides with the current state
    kReasonForbidden = 16003,        ///< signed in, but not allowed to do this
    kReasonLobbyFull = 16004,        ///< the lobby has no free slot
    kReasonPlayerNotFound = 16005,   ///< the player named is not a member of the lobby
    kReasonRateLimited = 16006,      ///< the player sent too many requests; retry later
    kReasonUnauthorized = 16007,     ///< missing, expired or forged token / credential
    kReasonTooLarge = 16008,         ///< request body above the size limit
    kReasonUnknownRoute = 16009,     ///< no such path or method
    kReasonAllocationNotFound = 16010,  ///< relay allocation gone or never existed
    kReasonJoinCodeNotFound = 16011,    ///< no live allocation has that join code
    kReasonInternal = 16012,         ///< the server failed; nothing was changed
};

/// An error answer: HTTP status, numeric reason and an English message for logs.
struct ApiError {
    int status = 500;
    int reason = kReasonInternal;
    std::string message;
};

inline ApiError Invalid(std::string message) { return {400, kReasonValidation, std::move(message)}; }
inline ApiError Forbidden(std::string message) { return {403, kReasonForbidden, std::move(message)}; }
inline ApiError LobbyNotFound() { return {404, kReasonLobbyNotFound, "lobby not found"}; }

/// Either a value or an ApiError.
template <class T>
class Outcome {
public:
    Outcome(T value) : v_(std::move(value)) {}
    Outcome(ApiError error) : v_(std::move(error)) {}
    bool ok() const { return v_.index() == 0; }
    const T& value() const { return std::get<0>(v_); }
    T& value() { return std::get<0>(v_); }
    const ApiError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, ApiError> v_;
};

/// Success carrying nothing.
struct Done {};

}  // namespace services
