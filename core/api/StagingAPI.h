#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace VorlaCore {

// Where the service is and how its paths are spelled. A namespace of static members.
class StagingAPI {
public:
    StagingAPI() = delete;

    // The service origin: https, a host, nothing else. Computed once, on first use.
    static const QUrl& origin();
    // Its text: scheme, "://", host; the value of the "Origin" header.
    static QString originText();

    // The origin a build uses when "VorlaAPIOrigin" is missing, not a string, or fails the rule.
    static QString defaultOriginText();

    // Reads "VorlaAPIOrigin" from the compiled-in information keys.
    static QUrl configuredOrigin();
    // The same rule over a given information dictionary.
    static QUrl configuredOrigin(const QJsonObject& info);

    // The tests of the origin rule, in the order they are applied.
    enum class OriginProblem { NotAURL, NotHTTPS, NoHost, ExtraComponents, HasPath, HasPort };
    // The first test that `text` fails, or nothing when it is a valid origin.
    static std::optional<OriginProblem> originProblem(const QString& text);
    // The URL when `text` passes every test, judged exactly as given (no trimming).
    static std::optional<QUrl> validatedOrigin(const QString& text);

    static inline const QString mePath = QStringLiteral("/api/v1/me");
    static inline const QString agentsPath = QStringLiteral("/api/v1/agents");
    static inline const QString socialSignInPath = QStringLiteral("/api/auth/sign-in/social");
    static inline const QString emailSignInPath = QStringLiteral("/api/auth/sign-in/email");
    static inline const QString signOutPath = QStringLiteral("/api/auth/sign-out");
    static inline const QString billingStatusPath = QStringLiteral("/api/v1/billing/status");
    static inline const QString includeTodosQueryName = QStringLiteral("include_todos");

    // "/api/v1/agents/" + the agent's lower-case UUID text + suffix.
    static QString agentPath(const QUuid& agent, QStringView suffix = {});
    static QString lifecyclePath(const QUuid& agent);
    static QString webchatPath(const QUuid& agent, QStringView suffix = {});
    static QString webchatMediaPath(const QUuid& agent);
    static QString webchatSearchPath(const QUuid& agent);
    static QString webchatMessagesPath(const QUuid& agent);
};

} // namespace VorlaCore
