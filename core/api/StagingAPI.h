#pragma once

#include "api/APIPath.h"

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
    // Its text as configured: scheme, "://", host, with the host's letter case and an IPv6
    // host's brackets kept. The value of the "Origin" header.
    static const QString& originText();

    // The origin a build uses when "VorlaAPIOrigin" is missing, not a string, or fails the rule.
    static QString defaultOriginText();

    // Reads "VorlaAPIOrigin" from the compiled-in information keys.
    static QUrl configuredOrigin();
    // The same rule over a given information dictionary.
    static QUrl configuredOrigin(const QJsonObject& info);
    // The origin's text as the dictionary gives it, or the default origin's text.
    static QString configuredOriginText(const QJsonObject& info);

    // The tests of the origin rule, in the order they are applied.
    enum class OriginProblem { NotAURL, NotHTTPS, NoHost, ExtraComponents, HasPath, HasPort };
    // The first test that `text` fails, or nothing when it is a valid origin.
    static std::optional<OriginProblem> originProblem(const QString& text);
    // The URL when `text` passes every test, judged exactly as given (no trimming).
    static std::optional<QUrl> validatedOrigin(const QString& text);

    static const APIPath mePath;
    static const APIPath agentsPath;
    static const APIPath socialSignInPath;
    static const APIPath emailSignInPath;
    static const APIPath signOutPath;
    static const APIPath billingStatusPath;
    static inline const QString includeTodosQueryName = QStringLiteral("include_todos");

    // "/api/v1/agents/" + the agent's lower-case UUID text + suffix.
    static APIPath agentPath(const QUuid& agent, QStringView suffix = {});
    static APIPath lifecyclePath(const QUuid& agent);
    static APIPath webchatPath(const QUuid& agent, QStringView suffix = {});
    static APIPath webchatMediaPath(const QUuid& agent);
    static APIPath webchatSearchPath(const QUuid& agent);
    static APIPath webchatMessagesPath(const QUuid& agent);
};

} // namespace VorlaCore
