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

qsizetype authorityLength(QStringView afterSlashes)
{
    qsizetype i = 0;
    while (i < afterSlashes.size() && afterSlashes[i] != u'/' && afterSlashes[i] != u'?' &&
           afterSlashes[i] != u'#')
        ++i;
    return i;
}

} // namespace

const QUrl& StagingAPI::origin()
{
    // A function-local static: computed exactly once even when first uses race.
    static const QUrl value = configuredOrigin();
    return value;
}

QString StagingAPI::originText()
{
    static const QString text = origin().toString(QUrl::FullyEncoded);
    return text;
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
    const QJsonValue value = info.value(QLatin1StringView("VorlaAPIOrigin"));
    if (value.isString()) {
        const QString text = value.toString();
        if (auto url = validatedOrigin(text))
            return *url;
        // A build misconfiguration: never guess at an origin, fall back to our own.
        qCWarning(lcOrigin, "VorlaAPIOrigin is not used because %s; using %s",
                  describe(*originProblem(text)), qUtf8Printable(defaultOriginText()));
    }
    return QUrl(defaultOriginText(), QUrl::StrictMode);
}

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

QString StagingAPI::agentPath(const QUuid& agent, QStringView suffix)
{
    QString path = QStringLiteral("/api/v1/agents/") + uuidText(agent);
    return path.append(suffix);
}

QString StagingAPI::lifecyclePath(const QUuid& agent)
{
    return agentPath(agent, u"/lifecycle");
}

QString StagingAPI::webchatPath(const QUuid& agent, QStringView suffix)
{
    return agentPath(agent, u"/webchat").append(suffix);
}

QString StagingAPI::webchatMediaPath(const QUuid& agent)
{
    return webchatPath(agent, u"/media");
}

QString StagingAPI::webchatSearchPath(const QUuid& agent)
{
    return webchatPath(agent, u"/search");
}

QString StagingAPI::webchatMessagesPath(const QUuid& agent)
{
    return webchatPath(agent, u"/messages");
}

} // namespace VorlaCore
