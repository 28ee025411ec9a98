#pragma once
#include <string>
#include <utility>

#include "engine/core/Result.h"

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
    kReasonUnavailable = 16013,      ///< the shared storage cannot be reached; retry shortly
};

// Every service call returns the engine's one result type: a value, or a failure carrying an English message and
// one of the reasons above. The HTTP status of the answer follows from the reason.
using engine::Error;
using engine::Ok;
using engine::Result;

inline Error Invalid(std::string message) { return {std::move(message), kReasonValidation}; }
inline Error Forbidden(std::string message) { return {std::move(message), kReasonForbidden}; }
inline Error LobbyNotFound() { return {"lobby not found", kReasonLobbyNotFound}; }
inline Error Internal(std::string message) { return {std::move(message), kReasonInternal}; }

/// The HTTP status of an answer failing for this reason
inline int StatusOf(int reason) {
    switch (reason) {
        case kReasonValidation: return 400;
        case kReasonUnauthorized: return 401;
        case kReasonForbidden: return 403;
        case kReasonLobbyNotFound:
        case kReasonPlayerNotFound:
        case kReasonUnknownRoute:
        case kReasonAllocationNotFound:
        case kReasonJoinCodeNotFound: return 404;
        case kReasonLobbyFull: return 409;
        case kReasonTooLarge: return 413;
        case kReasonRateLimited: return 429;
        case kReasonConflict:  // no free code: a retry will do
        case kReasonUnavailable: return 503;
        default: return 500;
    }
}

/// An error answer as it leaves: HTTP status, numeric reason and an English message for logs. The HTTP edge sets
/// statuses of its own (405, 415, 431); a failed service call gets the status of its reason.
struct ApiError {
    int status = 500;
    int reason = kReasonInternal;
    std::string message;

    template <class T>
    static ApiError Of(const Result<T>& failure) {
        const int reason = failure.reason ? failure.reason : kReasonInternal;
        return {StatusOf(reason), reason, failure.error};
    }
};

}  // namespace services
