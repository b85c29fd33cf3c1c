#pragma once

#include "api/RequestBody.h"
#include "api/ServiceError.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>
#include <variant>

namespace VorlaCore {

// A non-2xx answer of an account request, with what the service said about it. Callers word
// it themselves (CustomerError and the models' tables); errorDescription() is the generic text.
struct AccountRequestError {
    int status = 0;
    std::optional<QString> code;   // "code", or "error" when the body has no "code" key
    std::optional<QString> type;   // "type": a problem-type URN
    std::optional<QString> detail; // "detail", or "message" when the body has no "detail" key

    // Reads the error body leniently: a body of any other shape leaves the three texts absent.
    static AccountRequestError fromResponse(int status, const QByteArray& body);

    QString errorDescription() const;

    bool operator==(const AccountRequestError&) const = default;
};

// The owner of a request moved on (a newer generation, or cancel()) before it could use the
// answer. The request layer itself never reports it: a destroyed RequestHandle drops its
// callback instead. Models that chain requests report it to keep their failure type whole.
struct RequestCancelled {
    bool operator==(const RequestCancelled&) const = default;
};

// Every way an account request can fail: no answer, an answer that is not HTTP (APIError's
// invalidResponse), a non-2xx answer, a 2xx body that does not decode, a body that could not
// be written, or a cancellation.
using AccountFailure = std::variant<TransportError, APIError, DecodeError, AccountRequestError,
                                    SerializationError, RequestCancelled>;

template <typename T>
using AccountResult = std::expected<T, AccountFailure>;

} // namespace VorlaCore
