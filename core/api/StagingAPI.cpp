/*
 * Settles which origin the service is reached at and builds the paths below it. The configured
 * text is judged by originProblem(); text that fails gives way to the default origin. originText()
 * keeps the chosen text for the life of the program and origin() is parsed from it, so the two
 * always agree. The agent paths build on one another, from agentPath() through webchatPath() to
 * the single webchat calls.
 */
#include "api/StagingAPI.h"

#include "config/Info.h"
#include "text/StrictText.h"

#include <QLoggingCategory>

namespace VorlaCore {

namespace {

Q_LOGGING_CATEGORY(lcOrigin, "ai.vorla.desktop.api")

const char* describe(StagingAPI::OriginProblem problem)
{
    switch (problem) {
    case StagingAPI::OriginProblem::NotAURL:
        return "it is not a URL";
    case StagingAPI::OriginProblem::NotHTTPS:
        return "its scheme is not https";
    case StagingAPI::OriginProblem::NoHost:
        return "it has no host";
    case StagingAPI::OriginProblem::ExtraComponents:
        return "it has a user, password, query or fragment";
    case StagingAPI::OriginProblem::HasPath:
        return "it has a path";
    case StagingAPI::OriginProblem::HasPort:
        return "it has a port";
    }
    return "";
}

// Counts the characters before the first "/", "?" or "#", or all of them when there is none:
// "host:8443/x" gives 9.
qsizetype authorityLength(QStringView afterSlashes)
{
    qsizetype i = 0;
    while (i < afterSlashes.size() && afterSlashes[i] != u'/' && afterSlashes[i] != u'?' &&
           afterSlashes[i] != u'#')
        ++i;
    return i;
}

} // namespace

using namespace literals;

// These are initialised at program start, so initialisers of statics in other source files must
// not rely on them.
const APIPath StagingAPI::mePath = "/api/v1/me"_path;
const APIPath StagingAPI::agentsPath = "/api/v1/agents"_path;
const APIPath StagingAPI::socialSignInPath = "/api/auth/sign-in/social"_path;
const APIPath StagingAPI::emailSignInPath = "/api/auth/sign-in/email"_path;
const APIPath StagingAPI::signOutPath = "/api/auth/sign-out"_path;
const APIPath StagingAPI::billingStatusPath = "/api/v1/billing/status"_path;

const QString& StagingAPI::originText()
{
    // A function-local static: computed exactly once even when first uses race.
    static const QString text = configuredOriginText(Info::dictionary());
    return text;
}

const QUrl& StagingAPI::origin()
{
    // Later changes to the information keys have no effect, since both this URL and its text are
    // fixed on first use.
    static const QUrl value(originText(), QUrl::StrictMode);
    return value;
}

QString StagingAPI::defaultOriginText()
{
    return QStringLiteral("https://app.vorla.ai");
}

QUrl StagingAPI::configuredOrigin()
{
    return configuredOrigin(Info::dictionary());
}

QUrl StagingAPI::configuredOrigin(const QJsonObject& info)
{
    return QUrl(configuredOriginText(info), QUrl::StrictMode);
}

QString StagingAPI::configuredOriginText(const QJsonObject& info)
{
    // A missing key or a value that is not a string leads to the default without a warning; only a
    // string that fails the rule is logged.
    const QJsonValue value = info.value(QLatin1StringView("VorlaAPIOrigin"));
    if (value.isString()) {
        const QString text = value.toString();
        if (!originProblem(text))
            return text;
        // A build misconfiguration: never guess at an origin, fall back to our own.
        qCWarning(lcOrigin, "VorlaAPIOrigin is not used because %s; using %s",
                  describe(*originProblem(text)), qUtf8Printable(defaultOriginText()));
    }
    return defaultOriginText();
}

// The order matters: a text with several faults reports only the first, and later tests build on
// earlier ones, such as the colon and the host being present.
std::optional<StagingAPI::OriginProblem> StagingAPI::originProblem(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return OriginProblem::NotAURL;
    // QUrl lower-cases the scheme; the rule compares it exactly as written.
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0 || QStringView(text).first(colon) != u"https")
        return OriginProblem::NotHTTPS;
    if (url.host().isEmpty())
        return OriginProblem::NoHost;
    // The authority as written: QUrl forgets an empty user ("https://@host") and an empty
    // port ("https://host:").
    const QStringView rest = QStringView(text).sliced(colon + 1);
    const QStringView authority = rest.startsWith(u"//")
                                      ? rest.sliced(2).first(authorityLength(rest.sliced(2)))
                                      : QStringView();
    if (!url.userInfo().isEmpty() || authority.contains(u'@') || url.hasQuery() ||
        url.hasFragment())
        return OriginProblem::ExtraComponents;
    if (!url.path().isEmpty())
        return OriginProblem::HasPath;
    // Colons inside IPv6 brackets are not port separators, so the search starts at the closing
    // bracket. In "[::1]" it starts at index 4 and finds none; in "[::1]:" it finds the one at
    // index 5. An explicit 443 is refused like any other port.
    const qsizetype hostEnd = authority.startsWith(u'[') ? authority.indexOf(u']') : 0;
    if (url.port() != -1 || authority.indexOf(u':', qMax<qsizetype>(hostEnd, 0)) >= 0)
        return OriginProblem::HasPort;
    return std::nullopt;
}

std::optional<QUrl> StagingAPI::validatedOrigin(const QString& text)
{
    if (originProblem(text))
        return std::nullopt;
    return QUrl(text, QUrl::StrictMode);
}

APIPath StagingAPI::agentPath(const QUuid& agent, QStringView suffix)
{
    // The suffix is appended without encoding or an added separator, so it must bring its own "/".
    return "/api/v1/agents/"_path.appending(uuidText(agent)).appending(suffix);
}

APIPath StagingAPI::lifecyclePath(const QUuid& agent)
{
    return agentPath(agent, u"/lifecycle");
}

APIPath StagingAPI::webchatPath(const QUuid& agent, QStringView suffix)
{
    // An agent's "/media" suffix yields "/api/v1/agents/<uuid>/webchat/media".
    return agentPath(agent, u"/webchat").appending(suffix);
}

APIPath StagingAPI::webchatMediaPath(const QUuid& agent)
{
    return webchatPath(agent, u"/media");
}

APIPath StagingAPI::webchatSearchPath(const QUuid& agent)
{
    return webchatPath(agent, u"/search");
}

APIPath StagingAPI::webchatMessagesPath(const QUuid& agent)
{
    return webchatPath(agent, u"/messages");
}

} // namespace VorlaCore
