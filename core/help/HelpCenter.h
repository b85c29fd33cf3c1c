#pragma once

#include "account/ProblemError.h"
#include "api/APIPath.h"
#include "api/StagingAPI.h"
#include "json/JsonReader.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace VorlaCore {

// The help centre, support requests, feedback, the experience rating and bug reports. The
// library sends none of these requests; a caller does, and words its failures here.

extern const APIPath helpPath;             // "/api/v1/help"
extern const APIPath helpSupportPath;      // "/api/v1/help/support"
extern const APIPath helpFeedbackPath;     // "/api/v1/help/feedback"
extern const APIPath experienceRatingPath; // "/api/v1/help/experience-rating"
extern const APIPath experienceAskPath;    // "/api/v1/help/experience-ask"
extern const APIPath bugReportsPath;       // "/api/v1/bug-reports"

inline const QString reportABugIdentifier = QStringLiteral("report-a-bug");
inline const QString rateLimitedText =
    QStringLiteral("You just sent a request. Please wait a minute, then try again.");

// The help centre's content.
struct HelpCatalog {
    struct Topic {
        QString id;
        QString title;
        QString description;
        std::optional<QString> icon;

        // The local icon of the topic; "file" for a missing or unknown key.
        QString symbolName() const;

        static Decoded<Topic> fromJson(const QJsonObject& object);
        bool operator==(const Topic&) const = default;
    };
    struct Article {
        QString id;
        QString title;
        QString summary;
        QString collectionId; // the id of its topic
        QString kind;
        qint64 minutes = 0;
        QString updated;
        QString body; // Markdown

        static Decoded<Article> fromJson(const QJsonObject& object);
        bool operator==(const Article&) const = default;
    };

    QList<Topic> collections;
    QList<Article> articles; // in catalog order

    // The articles holding every word of the query (case-insensitive) in title, summary or
    // body; those with every word in the title first, then some, then none, each group in
    // catalog order. A blank query finds nothing.
    QList<Article> searchHelpArticles(const QString& query) const;
    // Each topic's first article, in topic order, six at most.
    QList<Article> featuredArticles() const;
    std::optional<QString> topicTitle(const QString& id) const;

    static Decoded<HelpCatalog> fromJson(const QJsonObject& object);
    bool operator==(const HelpCatalog&) const = default;
};

// The service's acknowledgement of a help submission.
struct HelpSaved {
    bool ok = false;

    static Decoded<HelpSaved> fromJson(const QJsonObject& object);
    bool operator==(const HelpSaved&) const = default;
};

// Whether the experience question is due.
struct ExperienceAsk {
    bool due = false;

    static Decoded<ExperienceAsk> fromJson(const QJsonObject& object);
    bool operator==(const ExperienceAsk&) const = default;
};

struct BugReport {
    struct Attachment {
        QString id;
        QString fileName;
        QString contentType;
        qint64 sizeBytes = 0;

        static Decoded<Attachment> fromJson(const QJsonObject& object);
        bool operator==(const Attachment&) const = default;
    };

    QString id;
    QString title;
    QString description;
    QString status;
    QString createdAt; // as sent
    QList<Attachment> attachments;

    // "Pending review", "In progress", "Won’t fix", "Resolved", or the status itself.
    QString bugReportStatusLabel() const;

    static Decoded<BugReport> fromJson(const QJsonObject& object);
    bool operator==(const BugReport&) const = default;
};

// One step of the experience scale.
struct ExperienceRating {
    qint64 value = 0;
    QString label;
    QString emoji;

    // From "Awful" (1) to "Excellent" (5).
    static const QList<ExperienceRating>& all();
    static inline const QString question =
        QStringLiteral("How would you describe your experience with Vorla today?");
    // The one further limit beside the scale; nothing here reads it.
    static constexpr qint64 limit = 500;

    bool operator==(const ExperienceRating&) const = default;
};

// Limits of the support form, in characters. Only the lower bounds are checked here.
namespace HelpLimits {
struct Range {
    qint64 lower = 0;
    qint64 upper = 0;
};
inline constexpr Range subject{3, 160};
inline constexpr Range message{20, 10000};
// The third limit; nothing here reads it.
inline constexpr qint64 limit = 1000;
} // namespace HelpLimits

// The level-two heading titles of an article body, in order, outside fenced blocks. Lines
// are split at line feeds only; a carriage return stays in the title.
QStringList helpArticleSections(const QString& body);

// One text per field that keeps the support form from being sent; all absent means send.
struct SupportFormErrors {
    std::optional<QString> topic;
    std::optional<QString> subject;
    std::optional<QString> message;

    bool operator==(const SupportFormErrors&) const = default;
};
SupportFormErrors validateSupportForm(const std::optional<QString>& topic, const QString& subject,
                                      const QString& message);

// The sentence for a failed help request: the rate-limit text for a 429, else the service's
// detail, else a general sentence; `fallback` for failures that are not the service's.
QString helpErrorMessage(const ProblemFailure& error, const QString& fallback);

// The id of the bug report an https link on the service's host points to
// ("/bug-reports/<uuid>"), as written; nothing for any other link.
std::optional<QString> bugReportID(const QUrl& url, const QUrl& origin = StagingAPI::origin());

} // namespace VorlaCore
