#pragma once

#include "account/AccountRequestError.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>
#include <variant>

namespace VorlaCore {

// A non-2xx answer of a profile or usage request with the service's problem detail. It has
// no text of its own: callers word it.
struct ProblemError {
    int status = 0;
    std::optional<QString> detail; // "detail", or "message" when the body has no "detail" key

    // Reads the error body leniently: a body of any other shape gives no detail.
    static ProblemError fromResponse(int status, const QByteArray& body);

    bool operator==(const ProblemError&) const = default;
};

// Every way a profile or usage request can fail: no answer, an answer that is not HTTP
// (APIError's invalidResponse), a non-2xx answer, a 2xx body that does not decode, or a body
// that could not be written.
using ProblemFailure =
    std::variant<TransportError, APIError, DecodeError, ProblemError, SerializationError>;

template <typename T>
using ProblemResult = std::expected<T, ProblemFailure>;

} // namespace VorlaCore
