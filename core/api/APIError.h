#pragma once

#include <QHash>
#include <QString>

namespace VorlaCore {

// The error of every answered service call, with the sentence the member sees.
// Transport failures (no connection, time-out, TLS) are not APIErrors: see TransportError.
class APIError {
public:
    enum class Kind { Unavailable, Operation, SignedOut, Forbidden, SsoRequired, InvalidResponse };

    static APIError unavailable(int status) { return APIError(Kind::Unavailable, status, {}); }
    static APIError operation(QString message)
    {
        return APIError(Kind::Operation, 0, std::move(message));
    }
    static APIError signedOut() { return APIError(Kind::SignedOut, 0, {}); }
    static APIError forbidden() { return APIError(Kind::Forbidden, 0, {}); }
    static APIError ssoRequired() { return APIError(Kind::SsoRequired, 0, {}); }
    static APIError invalidResponse() { return APIError(Kind::InvalidResponse, 0, {}); }

    Kind kind() const { return m_kind; }
    // The HTTP status of `Unavailable`; 0 for every other kind.
    int status() const { return m_status; }
    // The text of `Operation`; empty for every other kind.
    const QString& message() const { return m_message; }

    QString errorDescription() const;

    // The service's error codes and the sentences that `Operation` carries for them.
    static const QHash<QString, QString>& errorCodeTexts();

private:
    APIError(Kind kind, int status, QString message)
        : m_kind(kind), m_status(status), m_message(std::move(message))
    {
    }

    Kind m_kind;
    int m_status;
    QString m_message;
};

} // namespace VorlaCore
