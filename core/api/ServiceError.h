#pragma once

#include "api/APIError.h"
#include "json/JsonReader.h"

#include <QString>

#include <expected>
#include <variant>

namespace VorlaCore {

// A request that never got an HTTP answer: no connection, DNS, time-out, TLS refusal.
// Kept apart from APIError so callers can tell "the service said no" from "no answer".
struct TransportError {
    enum class Kind {
        ConnectionRefused,
        ConnectionClosed, // the peer closed the connection before answering
        HostNotFound,
        Timeout,
        Tls,
        Proxy,
        TooManyRedirects,
        Other,
    };

    Kind kind = Kind::Other;
    QString detail; // for developers; never holds a body or a cookie

    bool isTimeout() const { return kind == Kind::Timeout; }
};

// Every way a service call can fail: no answer, an answer that is an error, or an answer
// whose body does not decode as the expected type.
using ServiceError = std::variant<TransportError, APIError, DecodeError>;

template <typename T>
using ServiceResult = std::expected<T, ServiceError>;

} // namespace VorlaCore
