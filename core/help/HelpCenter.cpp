/*
 * Decodes the help centre's content, bug reports and short replies from JSON, and answers what the
 * help screens ask of them: search, featured articles, topic titles, article headings, form errors
 * and failure texts. The decoders share one pattern: a reader fills a struct in member order and
 * finish() turns it into a value or an error. The other functions compute their results from their
 * arguments and the decoded fields alone, and change neither. Besides constants, the only lasting
 * state is two tables built on first use.
 */
#include "help/HelpCenter.h"

#include "text/StrictText.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace VorlaCore {

using namespace literals;

const APIPath helpPath = "/api/v1/help"_path;
const APIPath helpSupportPath = "/api/v1/help/support"_path;
const APIPath helpFeedbackPath = "/api/v1/help/feedback"_path;
const APIPath experienceRatingPath = "/api/v1/help/experience-rating"_path;
const APIPath experienceAskPath = "/api/v1/help/experience-ask"_path;
const APIPath bugReportsPath = "/api/v1/bug-reports"_path;

namespace {

// Pieces between runs of white space, empty ones dropped.
QStringList words(const QString& text)
{
    // `start` is -1 between words. The loop runs one step past the last character and treats the
    // end as white space, which closes a final word: " a bc" gives mid(1, 1) and, at i = 5, mid(3,
    // 2).
    QStringList out;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        if (space && start >= 0) {
            out.append(text.mid(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return out;
}

// What a reader counts as characters: user-perceived ones, so an emoji with its modifiers
// is one.
qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder starts at position 0, so each boundary it reports ends one character, and an
    // empty text counts 0.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Takes off less than QString::trimmed(), which would also remove a carriage return. The result is
// a view into the caller's text and must not outlive it.
QStringView trimmedSpacesAndTabs(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin);
}

// The run of backquotes and tildes right after fewer than four leading spaces, when it
// makes a fence: three or more of one character.
std::optional<QStringView> fenceRun(QStringView line)
{
    // Three leading spaces still allow a fence, four do not. A tab is not counted as a space, so a
    // line that starts with one yields an empty run and no fence.
    qsizetype spaces = 0;
    while (spaces < line.size() && line.at(spaces) == u' ')
        ++spaces;
    if (spaces >= 4)
        return std::nullopt;
    qsizetype end = spaces;
    // Both characters are collected before the check that they are the same, so three backquotes
    // followed by a tilde are refused as a whole, not cut down to a run of three. Text after the
    // run does not matter: "~~~cpp" gives "~~~".
    while (end < line.size() && (line.at(end) == u'`' || line.at(end) == u'~'))
        ++end;
    const QStringView run = line.sliced(spaces, end - spaces);
    if (run.size() < 3)
        return std::nullopt;
    const QChar first = run.front();
    if (!std::all_of(run.begin(), run.end(), [first](QChar c) { return c == first; }))
        return std::nullopt;
    return run;
}

} // namespace

QString HelpCatalog::Topic::symbolName() const
{
    // Keys are matched exactly, case included. The table is built on the first call and kept for
    // later ones.
    static const QHash<QString, QString> names{
        {QStringLiteral("agent"), QStringLiteral("vorla")},
        {QStringLiteral("plugin"), QStringLiteral("apps")},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("help"), QStringLiteral("chat")},
        {QStringLiteral("users"), QStringLiteral("team")},
        {QStringLiteral("billing"), QStringLiteral("card")},
        {QStringLiteral("settings"), QStringLiteral("settings")},
        {QStringLiteral("document"), QStringLiteral("file")},
    };
    if (!icon)
        return QStringLiteral("file");
    return names.value(*icon, QStringLiteral("file"));
}

Decoded<HelpCatalog::Topic> HelpCatalog::Topic::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    // Values go to the members by position, and braces evaluate them left to right. Keep this
    // order in step with the struct: two swapped QString members would still compile and hold each
    // other's text.
    Topic topic{r.required<QString>(u"id"), r.required<QString>(u"title"),
                r.required<QString>(u"description"), r.optional<QString>(u"icon")};
    return r.finish(std::move(topic));
}

Decoded<HelpCatalog::Article> HelpCatalog::Article::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Article article{r.required<QString>(u"id"),      r.required<QString>(u"title"),
                    r.required<QString>(u"summary"), r.required<QString>(u"collectionId"),
                    r.required<QString>(u"kind"),    r.required<qint64>(u"minutes"),
                    r.required<QString>(u"updated"), r.required<QString>(u"body")};
    return r.finish(std::move(article));
}

Decoded<HelpCatalog> HelpCatalog::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    HelpCatalog catalog{r.required<QList<Topic>>(u"collections"),
                        r.required<QList<Article>>(u"articles")};
    return r.finish(std::move(catalog));
}

QList<HelpCatalog::Article> HelpCatalog::searchHelpArticles(const QString& query) const
{
    // Without the check for no words, a blank query would put every article in the top group,
    // since 0 titled words equals 0 wanted ones.
    const QStringList wanted = words(query.toLower());
    if (wanted.isEmpty())
        return {};
    // Filling three lists in one pass keeps catalog order inside each group without a sort.
    QList<Article> ranked[3]; // by score: none, some, every word in the title
    for (const Article& article : articles) {
        const QString title = article.title.toLower();
        const QString summary = article.summary.toLower();
        const QString body = article.body.toLower();
        qsizetype inTitle = 0;
        bool matches = true;
        // Words match as substrings, so "pass" finds "password". For "reset password", the title
        // "Reset your password" counts 2 and scores 2; "Password rules" with "reset" in its body
        // counts 1 and scores 1; both words only in the body score 0. One word found nowhere drops
        // the article.
        for (const QString& word : wanted) {
            const bool titled = title.contains(word);
            inTitle += titled ? 1 : 0;
            if (!titled && !summary.contains(word) && !body.contains(word)) {
                matches = false;
                break;
            }
        }
        if (!matches)
            continue;
        const int score = inTitle == wanted.size() ? 2 : inTitle > 0 ? 1 : 0;
        ranked[score].append(article);
    }
    return ranked[2] + ranked[1] + ranked[0];
}

QList<HelpCatalog::Article> HelpCatalog::featuredArticles() const
{
    QList<Article> featured;
    // A topic without articles is skipped and does not use up one of the six places.
    for (const Topic& topic : collections) {
        const auto first =
            std::find_if(articles.cbegin(), articles.cend(),
                         [&topic](const Article& a) { return a.collectionId == topic.id; });
        if (first != articles.cend())
            featured.append(*first);
        if (featured.size() == 6)
            break;
    }
    return featured;
}

std::optional<QString> HelpCatalog::topicTitle(const QString& id) const
{
    const auto topic = std::find_if(collections.cbegin(), collections.cend(),
                                    [&id](const Topic& t) { return t.id == id; });
    if (topic == collections.cend())
        return std::nullopt;
    return topic->title;
}

Decoded<HelpSaved> HelpSaved::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    // An `ok` of false decodes successfully, so a caller has to look at the value as well as at
    // the decoding result.
    HelpSaved saved{r.required<bool>(u"ok")};
    return r.finish(std::move(saved));
}

Decoded<ExperienceAsk> ExperienceAsk::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    ExperienceAsk ask{r.required<bool>(u"due")};
    return r.finish(std::move(ask));
}

Decoded<BugReport::Attachment> BugReport::Attachment::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Attachment attachment{r.required<QString>(u"id"), r.required<QString>(u"fileName"),
                          r.required<QString>(u"contentType"), r.required<qint64>(u"sizeBytes")};
    return r.finish(std::move(attachment));
}

Decoded<BugReport> BugReport::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    BugReport report{
        r.required<QString>(u"id"),          r.required<QString>(u"title"),
        r.required<QString>(u"description"), r.required<QString>(u"status"),
        r.required<QString>(u"createdAt"),   r.required<QList<Attachment>>(u"attachments")};
    return r.finish(std::move(report));
}

QString BugReport::bugReportStatusLabel() const
{
    if (status == u"pending_review")
        return QStringLiteral("Pending review");
    if (status == u"in_progress")
        return QStringLiteral("In progress");
    if (status == u"wont_fix")
        return QStringLiteral("Won\u2019t fix");
    if (status == u"resolved")
        return QStringLiteral("Resolved");
    return status;
}

const QList<ExperienceRating>& ExperienceRating::all()
{
    static const QList<ExperienceRating> scale{
        {1, QStringLiteral("Awful"), QStringLiteral("\U0001F620")},
        {2, QStringLiteral("Poor"), QStringLiteral("\U0001F641")},
        {3, QStringLiteral("Neutral"), QStringLiteral("\U0001F610")},
        {4, QStringLiteral("Good"), QStringLiteral("\U0001F642")},
        {5, QStringLiteral("Excellent"), QStringLiteral("\U0001F929")},
    };
    return scale;
}

QStringList helpArticleSections(const QString& body)
{
    QStringList headings;
    // The run that opened the current fence, kept for its character and length. It is a view into
    // `body`, which outlives the loop.
    std::optional<QStringView> open;
    for (const QStringView line : QStringView(body).split(u'\n')) {
        // A fence closes only on a run of its own character that is at least as long: after four
        // backquotes, three backquotes or four tildes leave it open, five backquotes close it. A
        // fence that is never closed hides the headings down to the end of the body.
        if (const auto run = fenceRun(line)) {
            if (!open)
                open = run;
            else if (run->front() == open->front() && run->size() >= open->size())
                open.reset();
            continue;
        }
        if (open)
            continue;
        // The marker must start the line and end in a space, so "### Details" does not match: its
        // third character is "#".
        if (line.startsWith(u"## "))
            headings.append(trimmedSpacesAndTabs(line.sliced(3)).toString());
    }
    return headings;
}

SupportFormErrors validateSupportForm(const std::optional<QString>& topic, const QString& subject,
                                      const QString& message)
{
    SupportFormErrors errors;
    if (!topic)
        errors.topic = QStringLiteral("Choose a topic.");
    // White space at the ends does not count: "  ab  " has 2 characters and fails the minimum of
    // 3. The fields are checked independently, so one call reports all their errors.
    if (characterCount(subject.trimmed()) < HelpLimits::subject.lower)
        errors.subject =
            QStringLiteral("Use at least %1 characters.").arg(HelpLimits::subject.lower);
    if (characterCount(message.trimmed()) < HelpLimits::message.lower)
        errors.message = QStringLiteral("Tell us a little more: at least %1 characters.")
                             .arg(HelpLimits::message.lower);
    return errors;
}

QString helpErrorMessage(const ProblemFailure& error, const QString& fallback)
{
    const auto* problem = std::get_if<ProblemError>(&error);
    if (!problem)
        return fallback;
    // Tested before the detail, so a 429 gets the fixed text even when the service sent a detail
    // of its own.
    if (problem->status == 429)
        return rateLimitedText;
    if (problem->detail)
        return *problem->detail;
    return QStringLiteral("The request could not be completed. Please try again.");
}

std::optional<QString> bugReportID(const QUrl& url, const QUrl& origin)
{
    // Only the host of `origin` is compared; the scheme and port are held to fixed values here,
    // whatever `origin` has.
    if (!url.isValid() || url.scheme() != u"https" || url.host() != origin.host())
        return std::nullopt;
    // An "@" in the authority is user information, even an empty one.
    if (url.authority(QUrl::FullyEncoded).contains(u'@'))
        return std::nullopt;
    // port() is -1 when the link names none; 443 is the https default written out.
    if (url.port() != -1 && url.port() != 443)
        return std::nullopt;
    // "/bug-reports/<uuid>" splits into an empty part, "bug-reports" and the id. A trailing slash
    // adds a fourth part and is refused, as is an encoded slash, because the path is decoded
    // before the split. Query and fragment are not looked at.
    const QStringList parts = url.path(QUrl::FullyDecoded).split(u'/');
    if (parts.size() != 3 || !parts.at(0).isEmpty() || parts.at(1) != u"bug-reports")
        return std::nullopt;
    if (!parseUuid(parts.at(2)))
        return std::nullopt;
    return parts.at(2);
}

} // namespace VorlaCore
