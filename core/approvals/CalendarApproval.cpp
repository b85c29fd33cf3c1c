/*
 * Turns a waiting calendar tool call into the data for an approval card, or into nothing when some
 * part of the call can't be shown faithfully. The entry point picks a builder from the action
 * name. The create builder reads the proposed event out of the tool input, while the delete and
 * reply builders take the event from the snapshot attached to the action and use the input for
 * checks, the calendar name and the reply. Times from either source are first brought to one UTC
 * text form, so they can be compared and stored alike. Nothing is kept between calls, and an empty
 * optional is the way a builder refuses.
 */
#include "approvals/CalendarApproval.h"

#include "calendar/CalendarTime.h"
#include "calendar/CalendarZones.h"
#include "text/StrictText.h"

#include <cmath>

namespace VorlaCore {

namespace {

const QString googleSuperPrefix = QStringLiteral("GOOGLESUPER_");
const QString googleCalendarPrefix = QStringLiteral("GOOGLECALENDAR_");

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

// Passes the text on untrimmed, so surrounding spaces survive; only text made up wholly of
// whitespace counts as missing.
std::optional<QString> nonBlankString(const std::optional<QString>& text)
{
    if (text && !isBlank(*text))
        return text;
    return std::nullopt;
}

// Looser than nonBlankString: a text of spaces alone still counts as present here.
std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    if (text && !text->isEmpty())
        return text;
    return std::nullopt;
}

// Wraps a text that is present and keeps a missing one missing, so optional event fields can be
// filled in one expression.
std::optional<CanonicalText> canonical(const std::optional<QString>& text)
{
    return text ? std::optional<CanonicalText>(*text) : std::nullopt;
}

// Numbers of the wall-time rule: an optional sign and decimal digits, nothing else.
std::optional<QList<qint64>> wholeNumbers(const QString& text, QChar separator)
{
    QList<qint64> numbers;
    // One unreadable piece voids the whole list, so a caller never sees a partial date. For
    // example "2024-05-01" split at '-' gives 2024, 5 and 1; the caller checks how many numbers
    // came back.
    for (const QString& piece : text.split(separator)) {
        const std::optional<qint64> number = parseInteger(piece);
        if (!number)
            return std::nullopt;
        numbers.append(*number);
    }
    return numbers;
}

// Also covers a key that is absent, since findMember's null result fails the first test.
bool isNumber(const ApprovalValue* value)
{
    return value && value->kind == ApprovalValue::Kind::Number;
}

} // namespace

// The complete set of inputs a create card can account for. acceptsInput refuses a call with any
// other key, so a key added here needs handling in createEventPresentation as well, or the user
// would approve something the card doesn't reflect.
const QStringList& CalendarApproval::createInputKeys()
{
    static const QStringList keys{QStringLiteral("summary"),
                                  QStringLiteral("start_datetime"),
                                  QStringLiteral("end_datetime"),
                                  QStringLiteral("event_duration_hour"),
                                  QStringLiteral("event_duration_minutes"),
                                  QStringLiteral("timezone"),
                                  QStringLiteral("attendees"),
                                  QStringLiteral("description"),
                                  QStringLiteral("location"),
                                  QStringLiteral("calendar_id"),
                                  QStringLiteral("create_meeting_room"),
                                  QStringLiteral("send_updates"),
                                  QStringLiteral("exclude_organizer")};
    return keys;
}

const QStringList& CalendarApproval::deleteInputKeys()
{
    static const QStringList keys{QStringLiteral("event_id"), QStringLiteral("calendar_id"),
                                  QStringLiteral("send_updates")};
    return keys;
}

const QStringList& CalendarApproval::patchInputKeys()
{
    static const QStringList keys{QStringLiteral("event_id"), QStringLiteral("calendar_id"),
                                  QStringLiteral("rsvp_response"), QStringLiteral("send_updates")};
    return keys;
}

// Matches the exact lower-case words. Unlike rsvp, it keeps an unknown word apart from a real
// answer, which lets patchEventPresentation refuse it.
std::optional<Rsvp> CalendarApproval::responseRsvp(const QString& response)
{
    if (response == QLatin1StringView("accepted"))
        return Rsvp::Yes;
    if (response == QLatin1StringView("declined"))
        return Rsvp::No;
    if (response == QLatin1StringView("tentative"))
        return Rsvp::Maybe;
    return std::nullopt;
}

// Treats a missing member, a value of another kind and a blank string alike, so callers have one
// "not given" case to handle.
std::optional<QString> CalendarApproval::nonBlankText(const ApprovalValue* value)
{
    if (value && value->kind == ApprovalValue::Kind::String && !isBlank(value->string))
        return value->string;
    return std::nullopt;
}

std::optional<CalendarPresentation> CalendarApproval::presentation(const WaitingAction& action,
                                                                   const QString& memberZone)
{
    // A view into action.action, valid because the action outlives this call.
    // "GOOGLESUPER_CREATE_EVENT" leaves "CREATE_EVENT", so both prefixes share the comparisons
    // below.
    QStringView rest;
    if (action.action.startsWith(googleSuperPrefix))
        rest = QStringView(action.action).mid(googleSuperPrefix.size());
    else if (action.action.startsWith(googleCalendarPrefix))
        rest = QStringView(action.action).mid(googleCalendarPrefix.size());
    else
        return std::nullopt;
    if (rest == u"CREATE_EVENT")
        return createEventPresentation(action, memberZone);
    if (rest == u"DELETE_EVENT")
        return deleteEventPresentation(action, memberZone);
    if (rest == u"PATCH_EVENT")
        return patchEventPresentation(action, memberZone);
    return std::nullopt;
}

// Decides whether a text fixes its own instant or has to be read in a zone. It looks at the form
// alone and doesn't check that the offset is in range.
bool CalendarApproval::hasExplicitOffset(const QString& text)
{
    if (text.endsWith(u'Z') || text.endsWith(u'z'))
        return true;
    // Dates contain '-' too, so the last sign counts as an offset only after a 'T'. In
    // "2024-05-01" the last '-' has no 'T' before it and the answer is false; in
    // "2024-05-01T10:00:00-0700" it has one.
    const qsizetype sign = std::max(text.lastIndexOf(u'+'), text.lastIndexOf(u'-'));
    if (sign < 0 || !text.left(sign).contains(u'T'))
        return false;
    // With the colon removed, "-07:00" and "-0700" both leave the four digits 0700. A bare "-07"
    // leaves two and isn't taken as an offset.
    QString offset = text.mid(sign + 1);
    offset.remove(u':');
    return offset.size() == 4 &&
           std::all_of(offset.begin(), offset.end(), [](QChar c) { return c.isDigit(); });
}

// Two routes lead to an instant: a text with an offset is parsed directly and ignores the zone,
// any other is split into numbers and placed in the zone. Both end in the same range check and the
// same output form.
std::optional<QString> CalendarApproval::normalizedDateTime(const QString& text,
                                                            const QString& zone)
{
    std::optional<QDateTime> instant;
    if (hasExplicitOffset(text)) {
        QString withOffset = text;
        // Brings "-0700" to "-07:00" before parsing: the third character from the end is '7', not
        // ':', so a colon goes in before the last two digits. Texts ending in Z, or with the colon
        // already there, stay as they are.
        if (!text.endsWith(u'Z') && !text.endsWith(u'z') && text.size() >= 3 &&
            text[text.size() - 3] != u':')
            withOffset.insert(text.size() - 2, u':');
        instant = CalendarTime::date(withOffset.toUpper());
    } else {
        // The zone matters only on this route, so an unknown zone doesn't spoil a text that has
        // its own offset.
        if (!isKnownTimeZone(zone))
            return std::nullopt;
        const QStringList pieces = text.split(u'T');
        // Ten characters is the length of a fully padded date, so "2024-5-1" is refused although
        // its numbers could be read.
        if (pieces.size() != 2 || pieces[0].size() != 10)
            return std::nullopt;
        const auto date = wholeNumbers(pieces[0], u'-');
        const auto time = wholeNumbers(pieces[1], u':');
        if (!date || date->size() != 3 || !time || time->size() < 2 || time->size() > 3)
            return std::nullopt;
        // Seconds may be left out: "09:30" gives two numbers and is read as 09:30:00.
        instant = wallTimeInstant((*date)[0], (*date)[1], (*date)[2], (*time)[0], (*time)[1],
                                  time->size() == 3 ? (*time)[2] : 0, zone);
    }
    // Instants outside the four-digit years have no ISO text the readers take back.
    if (!instant || !isWritableInstant(instant->toMSecsSinceEpoch()))
        return std::nullopt;
    return CalendarTime::text(*instant);
}

// The gate each builder passes before it returns a card. An input the card has no place for would
// otherwise be approved without the user seeing it.
bool CalendarApproval::acceptsInput(const ApprovalObject& input, const QStringList& allowedKeys)
{
    for (const ApprovalMember& member : input) {
        if (!allowedKeys.contains(member.key))
            return false;
    }
    // Reply and cancellation cards say that people are told, so when this key is given, only the
    // string "all" passes. Leaving it out is accepted.
    const ApprovalValue* sendUpdates = findMember(input, u"send_updates");
    return !sendUpdates || (sendUpdates->kind == ApprovalValue::Kind::String &&
                            sendUpdates->string == QLatin1StringView("all"));
}

// Empty for the primary calendar, and also when no usable calendar_id is given; any other id is
// returned as it stands.
QString CalendarApproval::calendarAccount(const ApprovalObject& input)
{
    const std::optional<QString> calendar = nonBlankText(findMember(input, u"calendar_id"));
    if (calendar && *calendar != QLatin1StringView("primary"))
        return *calendar;
    return {};
}

// For showing attendees, where a missing or unknown answer may simply appear as pending.
Rsvp CalendarApproval::rsvp(const std::optional<QString>& response)
{
    if (!response)
        return Rsvp::Pending;
    return responseRsvp(*response).value_or(Rsvp::Pending);
}

// Title, start and an end later than the start are required. The event has no snapshot to fall
// back on, so each of its details comes from the tool input.
std::optional<CalendarPresentation>
CalendarApproval::createEventPresentation(const WaitingAction& action, const QString& memberZone)
{
    const ApprovalObject& input = action.input;
    if (!acceptsInput(input, createInputKeys()))
        return std::nullopt;
    // Only a missing key or a literal false goes through. True, or a value of another kind such as
    // the string "false", yields no card.
    if (const ApprovalValue* exclude = findMember(input, u"exclude_organizer");
        exclude && !(exclude->kind == ApprovalValue::Kind::Bool && !exclude->boolean))
        return std::nullopt;
    const std::optional<QString> title = nonBlankText(findMember(input, u"summary"));
    const std::optional<QString> startText = nonBlankText(findMember(input, u"start_datetime"));
    if (!title || !startText)
        return std::nullopt;
    // Reads both start and end when they have no offset, and falls back to the member's own zone.
    const QString eventZone = nonBlankText(findMember(input, u"timezone")).value_or(memberZone);

    const std::optional<QString> start = normalizedDateTime(*startText, eventZone);
    // The normalized text is parsed back so that the comparison and the duration sum work on the
    // very instant the card will store.
    const std::optional<QDateTime> startInstant = start ? CalendarTime::date(*start) : std::nullopt;
    if (!startInstant)
        return std::nullopt;

    const ApprovalValue* hours = findMember(input, u"event_duration_hour");
    const ApprovalValue* minutes = findMember(input, u"event_duration_minutes");
    // In minutes; a missing or non-numeric part counts as zero. One hour and 30 minutes give 60 *
    // 1 + 30 = 90, which adds 5,400,000 ms to the start below.
    const double duration = 60.0 * (isNumber(hours) ? hours->number : 0.0) +
                            (isNumber(minutes) ? minutes->number : 0.0);

    std::optional<QString> end;
    // An explicit end wins over a duration. If that end can't be read, the duration isn't tried
    // and the request gets no card.
    if (const std::optional<QString> endText = nonBlankText(findMember(input, u"end_datetime"))) {
        end = normalizedDateTime(*endText, eventZone);
    } else if (duration > 0) {
        // In doubles and range-checked first: a huge duration must not wrap the instant.
        const double endMsecs = double(startInstant->toMSecsSinceEpoch()) + duration * 60'000.0;
        if (std::isfinite(endMsecs) && std::abs(endMsecs) < 1e15 &&
            isWritableInstant(qint64(std::floor(endMsecs))))
            end = CalendarTime::text(
                QDateTime::fromMSecsSinceEpoch(qint64(std::floor(endMsecs)), Qt::UTC));
    }
    const std::optional<QDateTime> endInstant = end ? CalendarTime::date(*end) : std::nullopt;
    // Covers three cases at once: no end given, an end that couldn't be read, and an end equal to
    // or before the start.
    if (!endInstant || *endInstant <= *startInstant)
        return std::nullopt;

    QList<CalendarAttendee> attendees;
    if (const ApprovalValue* list = findMember(input, u"attendees");
        list && list->kind == ApprovalValue::Kind::Array) {
        // Elements may be plain strings or objects with an "email" member. One element that is
        // neither ends the whole card, because a guest left off the list would be invited unseen.
        for (const ApprovalValue& element : list->array) {
            if (element.kind == ApprovalValue::Kind::String) {
                attendees.append({std::nullopt, element.string, Rsvp::Pending});
            } else if (const std::optional<QString> email = nonBlankText(element.find(u"email"))) {
                attendees.append({std::nullopt, *email, Rsvp::Pending});
            } else {
                return std::nullopt;
            }
        }
    }

    CalendarEventDetail event;
    event.id = action.id;
    event.title = *title;
    event.start = *start;
    event.end = *end;
    event.location = canonical(nonBlankText(findMember(input, u"location")));
    event.description = canonical(nonBlankText(findMember(input, u"description")));
    event.attendees = attendees;
    // Set only when it differs from the member's zone, so an empty value means the event shares
    // that zone.
    if (eventZone != memberZone)
        event.timezone = eventZone;
    const ApprovalValue* meetingRoom = findMember(input, u"create_meeting_room");
    // A meeting link is the default: only a literal false leaves it out. It doesn't exist before
    // approval, hence the Requested state and no address.
    if (!(meetingRoom && meetingRoom->kind == ApprovalValue::Kind::Bool && !meetingRoom->boolean))
        event.conference = CalendarConference{CalendarConference::Provider::GoogleMeet,
                                              CalendarConference::State::Requested, std::nullopt};

    return CalendarPresentation{.view = CalendarView::Event,
                                .intent = CalendarIntent::Create,
                                .account = calendarAccount(input),
                                .timezone = memberZone,
                                .day = std::nullopt,
                                .event = std::move(event),
                                .changes = {},
                                .approval = true,
                                .reply = std::nullopt,
                                .note = std::nullopt};
}

// Builds the event as it stands now from the action's snapshot, for the delete and reply cards.
// Without a snapshot, or without readable start and end times, there is nothing reliable to show
// and it gives none.
std::optional<CalendarApproval::ExistingEvent>
CalendarApproval::existingEvent(const WaitingAction& action, const QString& memberZone)
{
    if (!action.event)
        return std::nullopt;
    const WaitingEvent& waiting = *action.event;
    if (!waiting.start || !waiting.end)
        return std::nullopt;
    // Both ends need a date-time text; an event that lacks one at either end gets no card.
    const std::optional<QString> startText = nonBlankString(waiting.start->dateTime);
    const std::optional<QString> endText = nonBlankString(waiting.end->dateTime);
    if (!startText || !endText)
        return std::nullopt;
    const QString eventZone = nonBlankString(waiting.start->timeZone).value_or(memberZone);
    const std::optional<QString> start = normalizedDateTime(*startText, eventZone);
    const std::optional<QString> end = normalizedDateTime(*endText, eventZone);
    if (!start || !end)
        return std::nullopt;

    ExistingEvent existing;
    // Without a known organizer this stays false, which makes a deletion a removal from the
    // member's own calendar and leaves replying possible.
    existing.organizerIsMe = waiting.organizer && waiting.organizer->isSelf == true;
    CalendarEventDetail& event = existing.event;
    event.id = action.id;
    event.title = nonBlankString(waiting.title).value_or(QStringLiteral("(No title)"));
    event.start = *start;
    event.end = *end;
    event.location = canonical(nonBlankString(waiting.location));
    // Any other value leaves recurrence unset, so the card makes no statement about a series.
    if (waiting.repeats == QLatin1StringView("occurrence"))
        event.recurrence = CanonicalText(QStringLiteral("Only this meeting of the series"));
    else if (waiting.repeats == QLatin1StringView("series"))
        event.recurrence = CanonicalText(QStringLiteral("Every meeting in the series"));
    if (waiting.organizer && nonEmpty(waiting.organizer->email))
        event.organizer =
            CalendarPerson{canonical(nonEmpty(waiting.organizer->name)), *waiting.organizer->email};

    std::optional<Rsvp> mine;
    for (const WaitingEvent::Person& person :
         waiting.attendees.value_or(QList<WaitingEvent::Person>{})) {
        // An attendee without an email is left out entirely, and so can't supply the member's own
        // answer below either.
        if (!nonEmpty(person.email))
            continue;
        event.attendees.append(
            {canonical(nonEmpty(person.name)), *person.email, rsvp(person.response)});
        // The first entry marked as the member decides; later ones don't overwrite it. With no
        // such entry, myRsvp becomes Pending.
        if (!mine && person.isSelf == true)
            mine = rsvp(person.response);
    }
    event.myRsvp = mine.value_or(Rsvp::Pending);

    if (const std::optional<QString> meet = nonBlankString(waiting.meetURL)) {
        QString url = *meet;
        if (url.startsWith(QLatin1StringView("https://")))
            url.remove(0, 8);
        else if (url.startsWith(QLatin1StringView("http://")))
            url.remove(0, 7);
        event.conference = CalendarConference{CalendarConference::Provider::GoogleMeet,
                                              CalendarConference::State::Ready, url};
    }
    if (eventZone != memberZone)
        event.timezone = eventZone;
    return existing;
}

// The organizer's deletion is shown as Cancel and anyone else's as Remove. The two intents lead to
// different buttons and footers in CalendarCopy.
std::optional<CalendarPresentation>
CalendarApproval::deleteEventPresentation(const WaitingAction& action, const QString& memberZone)
{
    std::optional<ExistingEvent> existing = existingEvent(action, memberZone);
    if (!existing || !acceptsInput(action.input, deleteInputKeys()))
        return std::nullopt;
    return CalendarPresentation{.view = CalendarView::Event,
                                .intent = existing->organizerIsMe ? CalendarIntent::Cancel
                                                                  : CalendarIntent::Remove,
                                .account = calendarAccount(action.input),
                                .timezone = memberZone,
                                .day = std::nullopt,
                                .event = std::move(existing->event),
                                .changes = {},
                                .approval = true,
                                .reply = std::nullopt,
                                .note = std::nullopt};
}

// Handles a patch only as an answer to an invitation. The allowed keys leave no room for edits to
// the event itself.
std::optional<CalendarPresentation>
CalendarApproval::patchEventPresentation(const WaitingAction& action, const QString& memberZone)
{
    std::optional<ExistingEvent> existing = existingEvent(action, memberZone);
    // An organizer has no invitation to answer, so their patch gets no card.
    if (!existing || existing->organizerIsMe)
        return std::nullopt;
    const ApprovalValue* response = findMember(action.input, u"rsvp_response");
    if (!response || response->kind != ApprovalValue::Kind::String)
        return std::nullopt;
    // A word other than the three known answers stops here, so a card from this builder has a
    // definite reply of Yes, No or Maybe.
    const std::optional<Rsvp> reply = responseRsvp(response->string);
    if (!reply || !acceptsInput(action.input, patchInputKeys()))
        return std::nullopt;
    return CalendarPresentation{.view = CalendarView::Event,
                                .intent = CalendarIntent::Invited,
                                .account = calendarAccount(action.input),
                                .timezone = memberZone,
                                .day = std::nullopt,
                                .event = std::move(existing->event),
                                .changes = {},
                                .approval = true,
                                .reply = reply,
                                .note = std::nullopt};
}

} // namespace VorlaCore
