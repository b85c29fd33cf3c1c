#include "workspace/AppCatalog.h"

#include "config/Info.h"

#include <QChar>
#include <QLoggingCategory>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <unicode/uchar.h>

namespace VorlaCore {

namespace {

Q_LOGGING_CATEGORY(lcCatalog, "ai.vorla.desktop.catalog")

const QLatin1StringView logoBaseURLKey("VorlaLogoBaseURL");

CatalogEntry featured(const char* app, const char* name, const QString& description,
                      QStringList categories, bool oauth = true)
{
    const QString key = QString::fromLatin1(app);
    return CatalogEntry{key,
                        QString::fromUtf8(name),
                        description,
                        FeaturedApps::logoURL(key),
                        std::move(categories),
                        {oauth ? QStringLiteral("oauth") : QStringLiteral("api_key")}};
}

QList<CatalogEntry> featuredRows()
{
    using S = QStringList;
    return {
        featured("googlesuper", "Google Super",
                 QStringLiteral("Google Super App combines all Google services including Drive, "
                                "Calendar, Gmail, Sheets, Analytics, Ads, and more, providing a "
                                "unified platform for seamless integration and management of "
                                "your digital life."),
                 S{"file management & storage", "calendar", "spreadsheets"}),
        featured("gmail", "Gmail",
                 QStringLiteral("Gmail is Google\u2019s email service, featuring spam protection, "
                                "search functions, and seamless integration with other G Suite "
                                "apps for productivity"),
                 S{"email"}),
        featured("googlecalendar", "Google Calendar",
                 QStringLiteral("Google Calendar is a time management tool providing scheduling "
                                "features, event reminders, and integration with email and other "
                                "apps for streamlined organization"),
                 S{"scheduling & booking"}),
        featured("googledrive", "Google Drive",
                 QStringLiteral("Google Drive is a cloud storage solution for uploading, sharing, "
                                "and collaborating on files across devices, with robust search "
                                "and offline access"),
                 S{"file management & storage"}),
        featured("outlook", "Outlook",
                 QStringLiteral("Outlook is Microsoft's email and calendaring platform "
                                "integrating contacts and scheduling, enabling users to manage "
                                "communications and events in a unified workspace"),
                 S{"email", "calendar"}),
        featured("one_drive", "OneDrive",
                 QStringLiteral("OneDrive is Microsoft\u2019s cloud storage solution enabling "
                                "users to store, sync, and share files across devices, offering "
                                "offline access, real-time collaboration, and enterprise-grade "
                                "security"),
                 S{"file management & storage"}),
        featured("brellum_mcp", "brellum",
                 QStringLiteral("Manage brellum boards, items, and workspaces through its MCP "
                                "server."),
                 S{"project management", "productivity", "model context protocol"}),
        featured("fireflies", "Fireflies",
                 QStringLiteral("Fireflies helps your team transcribe, summarize, search, and "
                                "analyze voice conversations."),
                 S{"ai meeting assistants", "transcription"}, false),
        featured("googlesheets", "Google Sheets",
                 QStringLiteral("Google Sheets is a cloud-based spreadsheet tool enabling "
                                "real-time collaboration, data analysis, and integration with "
                                "other Google Workspace apps"),
                 S{"spreadsheets"}),
        featured("slack", "Slack",
                 QStringLiteral("Slack is a channel-based messaging platform. With Slack, people "
                                "can work together more effectively, connect all their software "
                                "tools and services, and find the information they need to do "
                                "their best work - all within a secure, enterprise-grade "
                                "environment."),
                 S{"team chat", "team collaboration"}),
        featured("googledocs", "Google Docs",
                 QStringLiteral("Google Docs is a cloud-based word processor with real-time "
                                "collaboration, version history, and integration with other "
                                "Google Workspace apps"),
                 S{"documents"}),
        featured("hubspot", "HubSpot",
                 QStringLiteral("HubSpot is an inbound marketing, sales, and customer service "
                                "platform integrating CRM, email automation, and analytics to "
                                "facilitate lead nurturing and seamless customer experiences"),
                 S{"crm", "marketing automation"}),
        featured("linear", "Linear",
                 QStringLiteral("Linear is a streamlined issue tracking and project planning "
                                "tool for modern teams, featuring fast workflows, keyboard "
                                "shortcuts, and GitHub integrations"),
                 S{"project management", "task management"}),
        featured("jira", "Jira",
                 QStringLiteral("A tool for bug tracking, issue tracking, and agile project "
                                "management."),
                 S{"project management", "task management"}),
        featured("googletasks", "Google Tasks",
                 QStringLiteral("Google Tasks provides a simple to-do list and task management "
                                "system integrated into Gmail and Google Calendar for quick and "
                                "easy tracking"),
                 S{"task management"}),
        featured("figma", "Figma", QStringLiteral("A collaborative interface design tool."),
                 S{"images & design", "team collaboration"}),
        featured("microsoft_teams", "Microsoft Teams",
                 QStringLiteral("Microsoft Teams integrates chat, video meetings, and file "
                                "storage within Microsoft 365, providing virtual collaboration "
                                "and communication for distributed teams"),
                 S{"team chat", "team collaboration", "video conferencing"}),
        featured("linkedin", "LinkedIn",
                 QStringLiteral("LinkedIn is a professional networking platform enabling job "
                                "seekers, companies, and thought leaders to connect, share "
                                "content, and discover business opportunities"),
                 S{"social media accounts", "marketing automation"}),
        featured("salesforce", "Salesforce",
                 QStringLiteral("Salesforce is a leading CRM platform integrating sales, service, "
                                "marketing, and analytics to build customer relationships and "
                                "drive business growth"),
                 S{"crm", "contact management"}),
        featured("calendly", "Calendly",
                 QStringLiteral("Calendly is an appointment scheduling tool that automates "
                                "meeting invitations, availability checks, and reminders, "
                                "helping individuals and teams avoid email back-and-forth"),
                 S{"scheduling & booking", "calendar"}),
    };
}

// Letters, marks and numbers stay as they are in a logo URL.
bool keepsInLogoURL(char32_t c)
{
    constexpr auto kept = (1u << QChar::Mark_NonSpacing) | (1u << QChar::Mark_SpacingCombining) |
                          (1u << QChar::Mark_Enclosing) | (1u << QChar::Number_DecimalDigit) |
                          (1u << QChar::Number_Letter) | (1u << QChar::Number_Other) |
                          (1u << QChar::Letter_Uppercase) | (1u << QChar::Letter_Lowercase) |
                          (1u << QChar::Letter_Titlecase) | (1u << QChar::Letter_Modifier) |
                          (1u << QChar::Letter_Other);
    return (kept >> QChar::category(c)) & 1u;
}

bool isWhiteSpace(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE);
}

// The words of a text between runs of White_Space characters; empty words never occur.
QList<QStringView> words(QStringView text)
{
    QList<QStringView> out;
    qsizetype start = -1;
    qsizetype i = 0;
    while (i < text.size()) {
        char32_t c = text[i].unicode();
        qsizetype width = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            width = 2;
        }
        if (isWhiteSpace(c)) {
            if (start >= 0)
                out.append(text.sliced(start, i - start));
            start = -1;
        } else if (start < 0) {
            start = i;
        }
        i += width;
    }
    if (start >= 0)
        out.append(text.sliced(start));
    return out;
}

// The first user-perceived character by the full upper-case mapping ("ß" gives "SS").
QString withCapitalFirst(QStringView word)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word.data(), word.size());
    const qsizetype end = graphemes.toNextBoundary();
    const qsizetype split = end > 0 ? end : word.size();
    return word.first(split).toString().toUpper().append(word.sliced(split));
}

} // namespace

QString FeaturedApps::defaultLogoBaseURL()
{
    return QStringLiteral("https://logos.vorla.ai/api/");
}

const QString& FeaturedApps::logoBaseURL()
{
    static const QString base = logoBaseURL(Info::dictionary());
    return base;
}

QString FeaturedApps::logoBaseURL(const QJsonObject& info)
{
    const QJsonValue value = info.value(logoBaseURLKey);
    if (!value.isString())
        return defaultLogoBaseURL();
    const QString text = value.toString();
    if (const std::optional<QString> problem = logoBaseURLProblem(text)) {
        qCWarning(lcCatalog, "%s is not used because %s; using %s", logoBaseURLKey.data(),
                  qUtf8Printable(*problem), qUtf8Printable(defaultLogoBaseURL()));
        return defaultLogoBaseURL();
    }
    return text;
}

std::optional<QString> FeaturedApps::logoBaseURLProblem(const QString& text)
{
    // The scheme as written: QUrl lower-cases what it parses.
    if (!text.startsWith(u"https://"))
        return QStringLiteral("it is not an https URL");
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("it names no host");
    // The authority as written, since QUrl forgets an empty user ("https://@host").
    constexpr qsizetype authorityStart = 8; // after "https://"
    qsizetype authorityEnd = authorityStart;
    while (authorityEnd < text.size() && text[authorityEnd] != u'/' && text[authorityEnd] != u'?' &&
           text[authorityEnd] != u'#')
        ++authorityEnd;
    if (QStringView(text).sliced(authorityStart, authorityEnd - authorityStart).contains(u'@'))
        return QStringLiteral("it holds a user or a password");
    if (url.hasQuery() || url.hasFragment() || url.path(QUrl::FullyEncoded) != u"/api/")
        return QStringLiteral("its path is not /api/ alone");
    return std::nullopt;
}

const QList<CatalogEntry>& FeaturedApps::entries()
{
    static const QList<CatalogEntry> rows = featuredRows();
    return rows;
}

QString FeaturedApps::logoURL(QStringView app)
{
    const QString& base = logoBaseURL();
    QString encoded = base;
    static constexpr char hex[] = "0123456789ABCDEF";
    for (qsizetype i = 0; i < app.size(); ++i) {
        const QChar unit = app[i];
        qsizetype width = 1;
        char32_t c = unit.unicode();
        if (unit.isSurrogate()) {
            if (!unit.isHighSurrogate() || i + 1 >= app.size() || !app[i + 1].isLowSurrogate())
                return QString(base).append(app); // a lone surrogate has no UTF-8 form
            c = QChar::surrogateToUcs4(unit, app[i + 1]);
            width = 2;
        }
        const QStringView character = app.sliced(i, width);
        if (keepsInLogoURL(c)) {
            encoded += character;
        } else {
            for (const char byte : character.toUtf8()) {
                const auto value = static_cast<unsigned char>(byte);
                encoded += u'%';
                encoded += QLatin1Char(hex[value >> 4]);
                encoded += QLatin1Char(hex[value & 0xF]);
            }
        }
        i += width - 1;
    }
    return encoded;
}

QList<CatalogEntry> FeaturedApps::mergeFeaturedApps(const QList<CatalogEntry>& entries)
{
    QHash<QString, const CatalogEntry*> byKey;
    for (const CatalogEntry& entry : entries)
        if (!byKey.contains(entry.app)) // the first entry of a key wins
            byKey.insert(entry.app, &entry);
    const QList<CatalogEntry>& rows = FeaturedApps::entries();
    QSet<QString> featuredKeys;
    QList<CatalogEntry> merged;
    merged.reserve(rows.size() + entries.size());
    for (const CatalogEntry& row : rows) {
        featuredKeys.insert(row.app);
        const auto found = byKey.constFind(row.app);
        merged.append(found != byKey.cend() ? **found : row);
    }
    for (const CatalogEntry& entry : entries) {
        if (!featuredKeys.contains(entry.app))
            merged.append(entry);
    }
    return merged;
}

const QHash<QString, QString>& AppCategories::categoryAcronyms()
{
    static const QHash<QString, QString> acronyms{
        {QStringLiteral("ai"), QStringLiteral("AI")},
        {QStringLiteral("crm"), QStringLiteral("CRM")},
        {QStringLiteral("seo"), QStringLiteral("SEO")},
        {QStringLiteral("hr"), QStringLiteral("HR")},
        {QStringLiteral("api"), QStringLiteral("API")},
    };
    return acronyms;
}

QString AppCategories::categoryDisplayName(QStringView category)
{
    const QHash<QString, QString>& acronyms = categoryAcronyms();
    QStringList shown;
    for (const QStringView word : words(category)) {
        const auto acronym = acronyms.constFind(word.toString().toLower());
        if (acronym != acronyms.cend())
            shown.append(*acronym);
        else if (shown.isEmpty())
            shown.append(withCapitalFirst(word));
        else
            shown.append(word.toString());
    }
    return shown.join(u' ');
}

QStringList AppCategories::normalizedCategories(const std::optional<QStringList>& categories)
{
    QStringList names;
    if (!categories)
        return names;
    for (const QString& label : *categories) {
        for (const QStringView piece : QStringView(label).split(u',', Qt::SkipEmptyParts)) {
            QString name = categoryDisplayName(piece);
            if (!name.isEmpty() && !names.contains(name))
                names.append(std::move(name));
        }
    }
    return names;
}

QStringList CatalogEntry::displayCategories() const
{
    QStringList names = AppCategories::normalizedCategories(categories);
    if (names.isEmpty())
        names.append(QStringLiteral("Other"));
    return names;
}

bool CatalogEntry::supportsOAuth() const
{
    return methods.contains(QStringLiteral("oauth"));
}

} // namespace VorlaCore
