#pragma once

#include <QString>

namespace VorlaCore {

// Sentences the member sees about failed service calls that several subjects say alike,
// written once here and named by each subject's own texts.
struct ServiceErrorText final {
    ServiceErrorText() = delete;

    static inline const QString unreachable =
        QStringLiteral("Couldn\u2019t reach Vorla. Check your connection and try again.");
    static inline const QString sessionExpired =
        QStringLiteral("Your session has expired. Please sign in again.");
    static inline const QString rateLimited =
        QStringLiteral("Too many requests. Wait a minute and try again.");
    // The text of the "file_unavailable" error code.
    static inline const QString filesUnavailable =
        QStringLiteral("Files are unavailable. Reconnect the assistant and try again.");
};

} // namespace VorlaCore
