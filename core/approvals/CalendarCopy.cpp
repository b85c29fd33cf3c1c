/*
 * Chooses the wording of calendar cards: button titles, progress and result texts, and the footer
 * line for each status. It also builds a card from a calendar event part once the matching account
 * is found. The footer function is where the choices meet: chat-only cards come first, then
 * invitations with a chosen reply, then the general texts by intent. The texts depend only on the
 * arguments, so the same card and status give the same words.
 */
#include "approvals/CalendarCopy.h"

namespace VorlaCore {

namespace {

const QString waitingForOK = QStringLiteral("Waiting for your OK");
const QString separator = QStringLiteral(" \u00b7 ");

// Prefers the name and falls back to the email. Empty without an organizer, so callers ask
// hasOrganizer first and put in a general phrase instead.
QString organizerText(const CalendarPresentation& presentation)
{
    if (!presentation.event || !presentation.event->organizer)
        return {};
    const CalendarPerson& organizer = *presentation.event->organizer;
    return organizer.name ? organizer.name->text() : organizer.email.text();
}

bool hasOrganizer(const CalendarPresentation& presentation)
{
    return presentation.event && presentation.event->organizer;
}

// Footer for a card that already holds a reply, so it can name the answer and who hears of it. In
// each result the first flag is true only for Done and the second only for Failed.
CalendarFooterCopy invitationFooter(const CalendarPresentation& presentation, Rsvp reply,
                                    CardStatus status)
{
    const bool known = hasOrganizer(presentation);
    switch (status) {
    case CardStatus::Idle:
        // The fallback starts with a capital here, while the Done text further down uses "the
        // organizer" in lower case. Each text keeps its own wording.
        return {waitingForOK + separator +
                    (known ? organizerText(presentation) : QStringLiteral("The organizer")) +
                    QStringLiteral(" will be told"),
                false, false};
    case CardStatus::Pending:
        return {QStringLiteral("Sending your reply\u2026"), false, false};
    case CardStatus::Done: {
        QString prefix;
        // For a Yes to an organizer named "Sales Desk" the pieces join to "You’re going · Sales
        // Desk was told".
        switch (reply) {
        case Rsvp::Yes:
            prefix = QStringLiteral("You\u2019re going") + separator;
            break;
        case Rsvp::Maybe:
            prefix = QStringLiteral("You replied maybe") + separator;
            break;
        case Rsvp::No:
        // Pending shares the declined wording to keep the switch complete; the replies that
        // CalendarApproval sets are Yes, No or Maybe.
        case Rsvp::Pending:
            prefix = QStringLiteral("Declined") + separator;
            break;
        }
        return {prefix + (known ? organizerText(presentation) : QStringLiteral("the organizer")) +
                    QStringLiteral(" was told"),
                true, false};
    }
    case CardStatus::Failed:
        return {QStringLiteral("Your reply was not sent"), false, true};
    case CardStatus::Dismissed:
        return {QStringLiteral("Denied") + separator + QStringLiteral("no reply was sent"), false,
                false};
    }
    return {};
}

} // namespace

// Empty for Info, which has no action to wait for. The switch lists each intent without a default,
// so compilers that check enum switches can point out a newly added one.
QString CalendarCopy::progressText(CalendarIntent intent)
{
    switch (intent) {
    case CalendarIntent::Propose:
        return QStringLiteral("Adding to your calendar\u2026");
    case CalendarIntent::Create:
        return QStringLiteral("Creating event\u2026");
    case CalendarIntent::Update:
        return QStringLiteral("Updating event\u2026");
    case CalendarIntent::Cancel:
        return QStringLiteral("Canceling event\u2026");
    case CalendarIntent::Remove:
        return QStringLiteral("Removing from your calendar\u2026");
    case CalendarIntent::Invited:
        return QStringLiteral("Sending your reply\u2026");
    case CalendarIntent::Info:
        break;
    }
    return {};
}

// Used after success. An invitation whose card has no stored reply gets the plain "Reply sent",
// since there is no answer to name.
QString CalendarCopy::doneText(CalendarIntent intent)
{
    switch (intent) {
    case CalendarIntent::Propose:
        return QStringLiteral("Added to your calendar");
    case CalendarIntent::Create:
        return QStringLiteral("Event created");
    case CalendarIntent::Update:
        return QStringLiteral("Event updated \u00b7 guests were told");
    case CalendarIntent::Cancel:
        return QStringLiteral("Event canceled \u00b7 guests were told");
    case CalendarIntent::Remove:
        return QStringLiteral("Removed from your calendar");
    case CalendarIntent::Invited:
        return QStringLiteral("Reply sent");
    case CalendarIntent::Info:
        break;
    }
    return {};
}

// Each sentence says that the change did not happen, so the user knows the calendar is as it was
// before.
QString CalendarCopy::failedText(CalendarIntent intent)
{
    switch (intent) {
    case CalendarIntent::Propose:
        return QStringLiteral("Couldn\u2019t add it. Your calendar is unchanged.");
    case CalendarIntent::Create:
        return QStringLiteral("Event was not created");
    case CalendarIntent::Update:
        return QStringLiteral("Event was not updated");
    case CalendarIntent::Cancel:
        return QStringLiteral("Event was not canceled");
    case CalendarIntent::Remove:
        return QStringLiteral("Event was not removed");
    case CalendarIntent::Invited:
        return QStringLiteral("Your reply was not sent");
    case CalendarIntent::Info:
        break;
    }
    return {};
}

// The short form of the progress text, a single word without the object; Info again gives an empty
// string.
QString CalendarCopy::verb(CalendarIntent intent)
{
    switch (intent) {
    case CalendarIntent::Propose:
        return QStringLiteral("Adding");
    case CalendarIntent::Create:
        return QStringLiteral("Creating");
    case CalendarIntent::Update:
        return QStringLiteral("Updating");
    case CalendarIntent::Cancel:
        return QStringLiteral("Canceling");
    case CalendarIntent::Remove:
        return QStringLiteral("Removing");
    case CalendarIntent::Invited:
        return QStringLiteral("Sending");
    case CalendarIntent::Info:
        break;
    }
    return {};
}

// Intents that affect others or take something away name their effect on the button. The remaining
// ones share the general title at the end.
QString CalendarCopy::approveButtonTitle(const CalendarPresentation& presentation)
{
    switch (presentation.intent) {
    case CalendarIntent::Cancel:
        return QStringLiteral("Cancel for everyone");
    case CalendarIntent::Remove:
        return QStringLiteral("Remove from my calendar");
    case CalendarIntent::Invited:
        // The button names the answer that will be sent, so approving can't be mistaken for
        // accepting: a stored Maybe shows "Reply maybe" and a stored No shows "Decline".
        if (presentation.reply == Rsvp::Yes)
            return QStringLiteral("Accept");
        if (presentation.reply == Rsvp::Maybe)
            return QStringLiteral("Reply maybe");
        return QStringLiteral("Decline");
    case CalendarIntent::Propose:
    case CalendarIntent::Create:
    case CalendarIntent::Update:
    case CalendarIntent::Info:
        break;
    }
    return QStringLiteral("Approve once");
}

// The refusing button. For deletions it says what is kept, as "Cancel" or "Deny" beside "Cancel
// for everyone" would be easy to misread.
QString CalendarCopy::otherButtonTitle(const CalendarPresentation& presentation)
{
    switch (presentation.intent) {
    case CalendarIntent::Cancel:
    case CalendarIntent::Remove:
        return QStringLiteral("Keep it");
    case CalendarIntent::Invited:
        return QStringLiteral("Don\u2019t reply");
    // Unlike the other switches this one has a default, so a new intent would get "Deny" without a
    // compiler warning.
    default:
        return QStringLiteral("Deny");
    }
}

// The order of the checks matters: decideInChat overrides both status and reply, and a stored
// reply overrides the general texts. The flags follow the same pattern as in invitationFooter.
CalendarFooterCopy calendarFooter(const CalendarPresentation& presentation, CardStatus status,
                                  bool decideInChat)
{
    const CalendarIntent intent = presentation.intent;
    // Such a card points to the chat instead of reporting a state, so the status isn't looked at.
    if (decideInChat) {
        if (intent == CalendarIntent::Info)
            return {QStringLiteral("Ask in chat to change it."), false, false};
        if (intent == CalendarIntent::Invited)
            return {QStringLiteral("Reply in chat to accept or decline."), false, false};
        return {QStringLiteral("Approve or request changes in chat."), false, false};
    }
    // Only cards with a reply can say which answer goes out. Other invitations fall through to the
    // general texts for Invited.
    if (intent == CalendarIntent::Invited && presentation.reply)
        return invitationFooter(presentation, *presentation.reply, status);

    switch (status) {
    case CardStatus::Idle:
        if (intent == CalendarIntent::Remove)
            return {waitingForOK + separator + QStringLiteral("Only your calendar changes"), false,
                    false};
        // The email is mentioned only if the event has attendees; without guests the plain waiting
        // text is used.
        if (intent == CalendarIntent::Cancel && presentation.event &&
            !presentation.event->attendees.isEmpty())
            return {waitingForOK + separator + QStringLiteral("Guests get a cancellation email"),
                    false, false};
        return {waitingForOK, false, false};
    case CardStatus::Pending:
        return {CalendarCopy::progressText(intent), false, false};
    case CardStatus::Done:
        return {CalendarCopy::doneText(intent), true, false};
    case CardStatus::Failed:
        return {CalendarCopy::failedText(intent), false, true};
    case CardStatus::Dismissed:
        return {QStringLiteral("Denied") + separator + QStringLiteral("nothing changed"), false,
                false};
    }
    return {};
}

// Gives none if a time zone in the part is unknown or no calendar account matches, so a card is
// never shown under a wrong or missing account.
std::optional<CalendarPresentation> presentation(const CalendarEventPart& part,
                                                 const QList<AppAccount>& accounts)
{
    if (!part.hasKnownTimeZones())
        return std::nullopt;
    // Only the account's id is lowered, so the part's id has to be in lower case already to match.
    // The app is checked too, because an id alone could belong to an account of another kind.
    const auto account = std::find_if(accounts.begin(), accounts.end(), [&](const AppAccount& a) {
        return a.id.toLower() == part.accountId.text() &&
               CalendarEventPart::calendarApps().contains(a.app);
    });
    if (account == accounts.end())
        return std::nullopt;
    // The account shows its display name, or its label when there is none. The reply stays empty,
    // so an invitation built here takes the general footer texts, not those of invitationFooter.
    return CalendarPresentation{
        .view = part.view,
        .intent = part.intent,
        .account = account->identity.displayName.value_or(account->label),
        .timezone = part.timezone.text(),
        .day = part.day,
        .event = part.event,
        .changes = part.changes,
        .approval = part.approval == true,
        .reply = std::nullopt,
        .note = part.note ? std::optional<QString>(part.note->text()) : std::nullopt,
    };
}

} // namespace VorlaCore
