/*
 * Turns waiting tool actions into the approval cards of a chat timeline. Approvals::approvalItems
 * sorts the actions by creation time, looks up each one's local status and reason by id, and
 * combines them through cardStatus and approvalCard. approvalCard offers the action to the
 * calendar code first and builds a generic draft from the action name and input only when that
 * declines. The functions work on their arguments alone; the keyword and slug tables are constant
 * and built on first use.
 */
#include "approvals/ApprovalCards.h"

#include "approvals/CalendarApproval.h"
#include "text/CanonicalText.h"

#include <QLocale>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace VorlaCore {

namespace {

const QString googleSuperPrefix = QStringLiteral("GOOGLESUPER_");
const QString defaultApp = QStringLiteral("gmail");

struct KeywordRow {
    QStringList keywords;
    QString app;
};

// Rows are tried from top to bottom and the first hit wins, so their order is part of the rule: a
// name holding both DRIVE and DOC belongs to googledrive because that row comes before googledocs.
const QList<KeywordRow>& googleSuperAppKeywords()
{
    static const QList<KeywordRow> rows{
        {{QStringLiteral("EVENT"), QStringLiteral("CALENDAR"), QStringLiteral("FREE_BUSY")},
         QStringLiteral("googlecalendar")},
        {{QStringLiteral("DRIVE"), QStringLiteral("FILE"), QStringLiteral("PERMISSION")},
         QStringLiteral("googledrive")},
        {{QStringLiteral("SHEET")}, QStringLiteral("googlesheets")},
        {{QStringLiteral("SLIDE"), QStringLiteral("PRESENTATION")}, QStringLiteral("googleslides")},
        {{QStringLiteral("DOC")}, QStringLiteral("googledocs")},
    };
    return rows;
}

// Entries must be lower case, because appSlug lower-cases the first word of the action name before
// looking it up here.
const QSet<QString>& knownAppSlugs()
{
    static const QSet<QString> slugs{
        QStringLiteral("airtable"),     QStringLiteral("dropbox"),
        QStringLiteral("figma"),        QStringLiteral("github"),
        QStringLiteral("gmail"),        QStringLiteral("googlecalendar"),
        QStringLiteral("googledocs"),   QStringLiteral("googledrive"),
        QStringLiteral("googlemeet"),   QStringLiteral("googlesheets"),
        QStringLiteral("googleslides"), QStringLiteral("hubspot"),
        QStringLiteral("jira"),         QStringLiteral("linear"),
        QStringLiteral("brellum"),      QStringLiteral("notion"),
        QStringLiteral("outlook"),      QStringLiteral("salesforce"),
        QStringLiteral("slack"),        QStringLiteral("stripe"),
        QStringLiteral("telegram"),     QStringLiteral("whatsapp"),
        QStringLiteral("zoom"),
    };
    return slugs;
}

// The code point at `i` and the index after it.
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype i)
{
    const QChar unit = text[i];
    // A surrogate without its partner falls through and is returned as a single unit. The index
    // therefore moves forward on malformed text too, and text[i + 1] is never read past the end.
    // The caller must pass an index below the size.
    if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(unit, text[i + 1]), i + 2};
    return {unit.unicode(), i + 1};
}

} // namespace

QString appSlug(const QString& actionName)
{
    if (actionName.startsWith(googleSuperPrefix)) {
        for (const KeywordRow& row : googleSuperAppKeywords()) {
            for (const QString& keyword : row.keywords) {
                // This is a case-sensitive substring match, so SHEET also covers SHEETS.
                // GOOGLESUPER_CREATE_EVENT contains EVENT and gives googlecalendar.
                if (actionName.contains(keyword))
                    return row.app;
            }
        }
        return defaultApp;
    }
    // SLACK_SEND_MESSAGE gives "slack", which is in the table. A name without an underscore is
    // looked up whole, and an empty name ends at the default.
    const QString first = actionName.section(u'_', 0, 0).toLower();
    return knownAppSlugs().contains(first) ? first : defaultApp;
}

QString sentenceCased(const QString& text)
{
    const QString lower = text.trimmed().toLower();
    if (lower.isEmpty())
        return lower;
    // The first grapheme cluster is upper-cased as a unit, so a letter followed by a combining
    // accent stays together. If no boundary is found, the whole text counts as the first cluster.
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, lower);
    const qsizetype firstEnd = clusters.toNextBoundary();
    const qsizetype cut = firstEnd > 0 ? firstEnd : lower.size();
    return lower.left(cut).toUpper() + lower.mid(cut);
}

QString humanizedInputKey(const QString& key)
{
    QString spaced;
    spaced.reserve(key.size() + 8);
    std::optional<char32_t> previous;
    for (qsizetype i = 0; i < key.size();) {
        const auto [codePoint, next] = codePointAt(key, i);
        // A space goes in only where an upper-case letter follows a lower-case letter or a number,
        // so runs of capitals stay whole: "htmlURL" becomes "html URL" and finally "Html url".
        // `previous` is empty for the first character, which prevents a leading space.
        if (QChar::isUpper(codePoint) && previous &&
            (QChar::isLower(*previous) || QChar::isNumber(*previous)))
            spaced += u' ';
        spaced += QStringView(key).mid(i, next - i);
        previous = codePoint;
        i = next;
    }
    // Underscores are replaced after the loop. During it they count as neither lower case nor
    // number, so "send_Updates" gets one space and not two.
    spaced.replace(u'_', u' ');
    return sentenceCased(spaced);
}

QString approvalJSONText(const ApprovalValue& value)
{
    return value.compactJson();
}

QString approvalValueText(const ApprovalValue& value)
{
    switch (value.kind) {
    case ApprovalValue::Kind::String:
        return value.string;
    case ApprovalValue::Kind::Number: {
        const double x = value.number;
        // The bound keeps the cast within qint64 and the integer exact in a double. 3.0 reads "3",
        // while 2.5 takes the shortest form below. writeNumber in ApprovalValue.cpp uses the same
        // bound, so a finite number reads alike in a row and in JSON.
        if (std::isfinite(x) && x == std::trunc(x) && std::abs(x) < 1e15)
            return QString::number(qint64(x)); // -0 reads "0"
        return QString::number(x, 'g', QLocale::FloatingPointShortest);
    }
    case ApprovalValue::Kind::Bool:
        return value.boolean ? QStringLiteral("true") : QStringLiteral("false");
    case ApprovalValue::Kind::Array: {
        // Must come before the flat test, which an empty array would pass, giving an empty text.
        if (value.array.empty())
            return QStringLiteral("none");
        // One null, array or object among the elements sends the whole array to JSON: [1,"a",true]
        // reads "1, a, true", but [1,null] reads "[1,null]".
        const bool flat = std::all_of(value.array.begin(), value.array.end(), [](const auto& e) {
            return e.kind == ApprovalValue::Kind::String || e.kind == ApprovalValue::Kind::Number ||
                   e.kind == ApprovalValue::Kind::Bool;
        });
        if (!flat)
            return approvalJSONText(value);
        QStringList texts;
        for (const ApprovalValue& element : value.array)
            texts << approvalValueText(element);
        return texts.join(QStringLiteral(", "));
    }
    case ApprovalValue::Kind::Object:
    case ApprovalValue::Kind::Null:
        break;
    }
    return approvalJSONText(value);
}

ApprovalCard approvalCard(const WaitingAction& action, const std::optional<QString>& detail,
                          const QString& memberZone)
{
    // The calendar card does not receive `detail`; approvalItems keeps the reason beside the card
    // in ApprovalItem.
    if (std::optional<CalendarPresentation> calendar =
            CalendarApproval::presentation(action, memberZone))
        return std::move(*calendar);

    ApprovalDraft draft;
    draft.app = appSlug(action.action);
    QStringList words = action.action.split(u'_');
    // Drops the toolkit word, so GOOGLESUPER_CREATE_EVENT reads "Create event". A name of one word
    // is kept, as removing it would leave no title.
    if (words.size() > 1)
        words.removeFirst();
    draft.action = sentenceCased(words.join(u' '));
    draft.detail = detail.value_or(QStringLiteral("Vorla wants to do this for you"));
    // The input's members are already in code point order of their keys.
    for (const ApprovalMember& member : action.input)
        draft.rows.append({humanizedInputKey(member.key), approvalValueText(member.value)});
    return draft;
}

CardStatus cardStatus(const std::optional<ApprovalActionState>& state,
                      const std::optional<CardStatus>& local)
{
    // A missing state counts as pending, and only then does the local status show. Once the
    // service reports Running, a local Failed gives way to Pending.
    switch (state.value_or(ApprovalActionState::Pending)) {
    case ApprovalActionState::Pending:
        return local.value_or(CardStatus::Idle);
    case ApprovalActionState::Running:
        return CardStatus::Pending;
    case ApprovalActionState::Done:
        return CardStatus::Done;
    case ApprovalActionState::Failed:
        return CardStatus::Failed;
    case ApprovalActionState::Cancelled:
        return CardStatus::Dismissed;
    }
    return CardStatus::Idle;
}

QList<ApprovalItem> Approvals::approvalItems(const QList<WaitingAction>& actions,
                                             const QHash<QString, CardStatus>& statuses,
                                             const QHash<QString, QString>& reasons,
                                             const QString& memberZone)
{
    // Sorting pointers avoids copying the actions. They point into `actions`, which must stay
    // unchanged until the loop below ends.
    QList<const WaitingAction*> ordered;
    ordered.reserve(actions.size());
    for (const WaitingAction& action : actions)
        ordered.append(&action);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto* a, const auto* b) { return a->createdAt < b->createdAt; });

    QList<ApprovalItem> items;
    items.reserve(actions.size());
    for (const WaitingAction* action : ordered) {
        const auto localIt = statuses.constFind(action->id);
        const std::optional<CardStatus> local =
            localIt == statuses.constEnd() ? std::nullopt : std::optional(*localIt);
        const auto reasonIt = reasons.constFind(action->id);
        const std::optional<QString> reason =
            reasonIt == reasons.constEnd() ? std::nullopt : std::optional(*reasonIt);
        const bool undecided = !action->state || *action->state == ApprovalActionState::Pending;
        // A local failure may be tried again, but a failure reported by the service may not: both
        // show as Failed, yet only the first leaves the action undecided. A local Pending or Done
        // also blocks a second decision.
        const bool canDecide =
            undecided && (!local || *local == CardStatus::Idle || *local == CardStatus::Failed);
        items.append({action->id, action->createdAt, cardStatus(action->state, local), canDecide,
                      approvalCard(*action, reason, memberZone), reason});
    }
    return items;
}

QList<WaitingAction> Approvals::mergeWaitingActions(const QList<WaitingAction>& current,
                                                    const QList<WaitingAction>& previous,
                                                    const QSet<QString>& keeping)
{
    QList<WaitingAction> merged = current;
    if (keeping.isEmpty())
        return merged;
    // For an id in both lists the entry from `current` wins, so its newer state is not hidden by
    // the earlier one. Ids compare case-sensitively, so `keeping` must use the lower-cased form
    // that WaitingAction::fromJson produces.
    QSet<QString> currentIds;
    for (const WaitingAction& action : current)
        currentIds.insert(action.id);
    for (const WaitingAction& action : previous) {
        if (keeping.contains(action.id) && !currentIds.contains(action.id))
            merged.append(action);
    }
    return merged;
}

} // namespace VorlaCore
