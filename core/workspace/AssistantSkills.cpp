#include "workspace/AssistantSkills.h"

#include "api/StagingAPI.h"
#include "text/TextLines.h"

#include <QHash>

namespace VorlaCore {

APIPath skillsPath(const QUuid& agent)
{
    return StagingAPI::agentPath(agent, u"/assistant-skills");
}

Decoded<AssistantSkill> AssistantSkill::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    AssistantSkill skill{r.required<QString>(u"id"),          r.required<QString>(u"name"),
                         r.required<QString>(u"description"), r.required<QString>(u"revision"),
                         r.required<bool>(u"enabled"),        r.required<bool>(u"valid"),
                         r.optional<QString>(u"error"),       r.required<QString>(u"createdAt"),
                         r.required<QString>(u"updatedAt"),   r.optional<QString>(u"body"),
                         r.optional<QString>(u"content")};
    return r.finish(std::move(skill));
}

Decoded<AssistantSkills> AssistantSkills::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    AssistantSkills list{r.required<QList<AssistantSkill>>(u"skills")};
    return r.finish(std::move(list));
}

namespace {

bool isDelimiter(QStringView line)
{
    return trimmedInlineSpaces(line) == u"---";
}

// The value after a key's ":", trimmed of inline spaces, then of any run of quotes of
// either kind at both ends; quotes inside stay.
QString frontMatterValue(QStringView raw)
{
    QStringView value = trimmedInlineSpaces(raw);
    const auto isQuote = [](QChar c) { return c == u'"' || c == u'\''; };
    while (!value.isEmpty() && isQuote(value.front()))
        value = value.sliced(1);
    while (!value.isEmpty() && isQuote(value.back()))
        value.chop(1);
    return value.toString();
}

// The "key: value" lines between an opening "---" on the first line and the next "---";
// empty without both delimiters. A later key replaces an earlier one.
QHash<QString, QString> frontMatter(const QString& text)
{
    QHash<QString, QString> fields;
    const QList<QStringView> lines = splitLines(text);
    if (!isDelimiter(lines.front()))
        return fields;
    qsizetype closing = 1;
    while (closing < lines.size() && !isDelimiter(lines[closing]))
        ++closing;
    if (closing == lines.size())
        return fields;
    for (qsizetype i = 1; i < closing; ++i) {
        const QStringView line = lines[i];
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0 || line.startsWith(u' '))
            continue;
        fields.insert(line.first(colon).toString(), frontMatterValue(line.sliced(colon + 1)));
    }
    return fields;
}

} // namespace

SkillUpload::SkillUpload(const QString& defaultName, const QString& text) : content(text)
{
    const QHash<QString, QString> fields = frontMatter(text);
    const QString named = fields.value(QStringLiteral("name"));
    name = named.isEmpty() ? defaultName : named;
    description = fields.value(QStringLiteral("description"));
}

QString SkillFailure::skillRequestMessage(const AccountRequestError& error)
{
    if (error.status == 401)
        return CustomerError::sessionExpired;
    if (error.status == 429)
        return CustomerError::rateLimited;
    return CustomerError::connectionFallback;
}

QString SkillFailure::skillFailureMessage(const AccountRequestError& error)
{
    if (error.status == 401 || error.status == 429)
        return skillRequestMessage(error);
    if (!error.detail)
        return changeUnconfirmed;
    if (error.detail->startsWith(QLatin1StringView("Skill changed since you opened it")))
        return changedWhileOpen;
    return *error.detail;
}

std::optional<QString> SkillFailure::skillValidationMessage(const AccountRequestError& error)
{
    const QString detail = error.detail.value_or(QString());
    if (detail.contains(QLatin1StringView("skill requires a nonblank Markdown body")))
        return bodyMissing;
    if (detail.contains(QLatin1StringView("missing or escaped reference")))
        return referenceMissing;
    return std::nullopt;
}

} // namespace VorlaCore
