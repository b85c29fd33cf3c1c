/*
 * Decodes the payload of a calendar card, with its nested day, event, people and changes, and
 * writes it back as JSON. CalendarEventPart is the entry point: its reads lead down to the
 * fromJson of the nested types, and writeTo goes down through their toJson in the same way.
 * Decoders first read their members and only then, if the reader is still ok, test rules that
 * depend on content or on several members. Optional members that are absent stay out of the
 * output, whereas lists and the title are written even when empty, so the output can hold keys the
 * input lacked.
 */
#include "calendar/CalendarEventPart.h"

#include "calendar/CalendarTime.h"
#include "json/JsonWriter.h"

#include <QJsonArray>
#include <QTextBoundaryFinder>

namespace VorlaCore {

namespace {

void insertIfPresent(QJsonObject& object, QLatin1StringView key,
                     const std::optional<CanonicalText>& text)
{
    // An absent text leaves the key out instead of writing null, while a text that is present but
    // empty is still written.
    if (text)
        object.insert(key, text->text());
}

void insertIfPresent(QJsonObject& object, QLatin1StringView key, const std::optional<bool>& flag)
{
    // Tests presence, not the flag's value: a false that was received is written as false, so it
    // stays distinct from a missing flag.
    if (flag)
        object.insert(key, *flag);
}

qsizetype graphemeCount(const QString& text)
{
    // The finder starts at position 0, and each step to a next boundary passes one grapheme until
    // -1 marks the end. A letter followed by a combining accent counts as 1, and empty text gives
    // 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

// MARK: CalendarPerson

Decoded<CalendarPerson> CalendarPerson::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    CalendarPerson person;
    // A missing name stays empty and does not fail the person; the email is what must be there.
    person.name = r.optional<CanonicalText>(u"name");
    person.email = r.required<CanonicalText>(u"email");
    return r.finish(std::move(person));
}

QJsonObject CalendarPerson::toJson() const
{
    QJsonObject object;
    insertIfPresent(object, QLatin1StringView("name"), name);
    object.insert(QLatin1StringView("email"), email.text());
    return object;
}

// MARK: CalendarAttendee

Decoded<CalendarAttendee> CalendarAttendee::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    CalendarAttendee attendee;
    attendee.name = r.optional<CanonicalText>(u"name");
    attendee.email = r.required<CanonicalText>(u"email");
    // An answer is required here: the Pending default of the field does not stand in for a missing
    // one.
    attendee.rsvp = r.required<Rsvp>(u"rsvp");
    return r.finish(std::move(attendee));
}

QJsonObject CalendarAttendee::toJson() const
{
    QJsonObject object;
    insertIfPresent(object, QLatin1StringView("name"), name);
    object.insert(QLatin1StringView("email"), email.text());
    object.insert(QLatin1StringView("rsvp"), rawValue(rsvp));
    return object;
}

// MARK: CalendarConference

Decoded<CalendarConference> CalendarConference::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    CalendarConference conference;
    // State and url are read independently, so a conference in the state Ready decodes without a
    // url, and code that opens the link must test for it.
    conference.provider = r.required<Provider>(u"provider");
    conference.state = r.required<State>(u"state");
    conference.url = r.optional<CanonicalText>(u"url");
    return r.finish(std::move(conference));
}

QJsonObject CalendarConference::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1StringView("provider"), rawValue(provider));
    object.insert(QLatin1StringView("state"), rawValue(state));
    insertIfPresent(object, QLatin1StringView("url"), url);
    return object;
}

// MARK: CalendarChange

Decoded<CalendarChange> CalendarChange::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    CalendarChange change;
    // All three texts are required, so a change cannot leave out its earlier or later value.
    change.field = r.required<CanonicalText>(u"field");
    change.from = r.required<CanonicalText>(u"from");
    change.to = r.required<CanonicalText>(u"to");
    return r.finish(std::move(change));
}

QJsonObject CalendarChange::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1StringView("field"), field.text());
    object.insert(QLatin1StringView("from"), from.text());
    object.insert(QLatin1StringView("to"), to.text());
    return object;
}

// MARK: CalendarEventBasics

void CalendarEventBasics::read(JsonReader& r)
{
    // Only reads. The instants are judged by checkInstants, which each decoder calls itself after
    // its own members, so a new type built on these basics must make that call too.
    id = r.required<CanonicalText>(u"id");
    // Missing and empty titles become the same value here, and writeTo then writes both as an
    // empty string.
    title = r.optional<CanonicalText>(u"title").value_or(CanonicalText());
    start = r.required<CanonicalText>(u"start");
    end = r.required<CanonicalText>(u"end");
    allDay = r.optional<bool>(u"allDay");
}

// `start` and then `end` must read as instants, whatever `allDay` says. Checked once every
// member has been read, so a later member's type error is reported first.
void CalendarEventBasics::checkInstants(JsonReader& r) const
{
    // After a failed read, start and end may still hold their defaults, which say nothing about
    // the input.
    if (!r.ok())
        return;
    // When both texts are bad, only start is reported. The two are not compared, so an end before
    // its start decodes.
    if (!CalendarTime::date(start.text()))
        r.fail(DecodeError::invalidResponse(QStringLiteral("start is not an instant: ") +
                                            start.text()));
    else if (!CalendarTime::date(end.text()))
        r.fail(
            DecodeError::invalidResponse(QStringLiteral("end is not an instant: ") + end.text()));
}

void CalendarEventBasics::writeTo(QJsonObject& object) const
{
    // Adds to the object it is given, so the toJson of a derived type can call it first and append
    // its own members.
    object.insert(QLatin1StringView("id"), id.text());
    object.insert(QLatin1StringView("title"), title.text());
    object.insert(QLatin1StringView("start"), start.text());
    object.insert(QLatin1StringView("end"), end.text());
    insertIfPresent(object, QLatin1StringView("allDay"), allDay);
}

// MARK: CalendarEvent

Decoded<CalendarEvent> CalendarEvent::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    CalendarEvent event;
    event.read(r);
    event.kind = r.required<Kind>(u"kind");
    // The JSON key is a C++ keyword, hence the different name of the member.
    event.isPrivate = r.optional<bool>(u"private");
    // Has to stay behind the reads of kind and private: an entry with an unknown kind and an
    // unreadable start then fails on the kind.
    event.checkInstants(r);
    return r.finish(std::move(event));
}

QJsonObject CalendarEvent::toJson() const
{
    QJsonObject object;
    writeTo(object);
    object.insert(QLatin1StringView("kind"), rawValue(kind));
    insertIfPresent(object, QLatin1StringView("private"), isPrivate);
    return object;
}

// MARK: CalendarEventDetail

Decoded<CalendarEventDetail> CalendarEventDetail::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    CalendarEventDetail detail;
    detail.read(r);
    detail.location = r.optional<CanonicalText>(u"location");
    detail.description = r.optional<CanonicalText>(u"description");
    detail.recurrence = r.optional<CanonicalText>(u"recurrence");
    detail.organizer = r.optional<CalendarPerson>(u"organizer");
    // An event without this key gets an empty list, which toJson writes back as an empty array.
    detail.attendees = r.listOrEmpty<CalendarAttendee>(u"attendees");
    detail.myRsvp = r.optional<Rsvp>(u"myRsvp");
    detail.timezone = r.optional<CanonicalText>(u"timezone");
    detail.conference = r.optional<CalendarConference>(u"conference");
    // Comes last for the same reason as in CalendarEvent: a type error in any member above is
    // reported before a bad instant.
    detail.checkInstants(r);
    return r.finish(std::move(detail));
}

QJsonObject CalendarEventDetail::toJson() const
{
    QJsonObject object;
    writeTo(object);
    insertIfPresent(object, QLatin1StringView("location"), location);
    insertIfPresent(object, QLatin1StringView("description"), description);
    insertIfPresent(object, QLatin1StringView("recurrence"), recurrence);
    if (organizer)
        object.insert(QLatin1StringView("organizer"), organizer->toJson());
    object.insert(QLatin1StringView("attendees"), toJsonArray(attendees));
    // Absent is not the same as Pending: Pending is written out as "pending", an absent answer
    // leaves no key.
    if (myRsvp)
        object.insert(QLatin1StringView("myRsvp"), rawValue(*myRsvp));
    insertIfPresent(object, QLatin1StringView("timezone"), timezone);
    if (conference)
        object.insert(QLatin1StringView("conference"), conference->toJson());
    return object;
}

// MARK: CalendarDay

Decoded<CalendarDay::WorkingHours> CalendarDay::WorkingHours::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    WorkingHours hours;
    hours.start = r.required<qint64>(u"start");
    hours.end = r.required<qint64>(u"end");
    return r.finish(std::move(hours));
}

QJsonObject CalendarDay::WorkingHours::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1StringView("start"), start);
    object.insert(QLatin1StringView("end"), end);
    return object;
}

Decoded<CalendarDay> CalendarDay::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    CalendarDay day;
    day.date = r.required<CanonicalText>(u"date");
    day.events = r.listOrEmpty<CalendarEvent>(u"events");
    day.workingHours = r.optional<WorkingHours>(u"workingHours");
    if (r.ok()) {
        // Ten user-perceived characters that read as a calendar date at noon UTC.
        const QString& date = day.date;
        // A grapheme takes at least one UTF-16 unit, so a text under 10 units fails without being
        // scanned: a one-digit month leaves 9. The count also refuses text that already carries a
        // time, before the suffix completes the date to an instant that CalendarTime can read.
        if (date.size() < 10 || graphemeCount(date) != 10 ||
            !CalendarTime::date(date + QLatin1StringView("T12:00:00Z")))
            r.fail(DecodeError::invalidResponse(QStringLiteral("not a calendar date: ") + date));
    }
    return r.finish(std::move(day));
}

QJsonObject CalendarDay::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1StringView("date"), date.text());
    object.insert(QLatin1StringView("events"), toJsonArray(events));
    if (workingHours)
        object.insert(QLatin1StringView("workingHours"), workingHours->toJson());
    return object;
}

// MARK: CalendarEventPart

const QString CalendarEventPart::partType = QStringLiteral("calendar_event");

const QSet<QString>& CalendarEventPart::calendarApps()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const QSet<QString> apps{QStringLiteral("googlecalendar"),
                                    QStringLiteral("googlesuper")};
    return apps;
}

Decoded<CalendarEventPart> CalendarEventPart::fromJson(const QJsonObject& partObject)
{
    JsonReader r(partObject);
    CalendarEventPart part;
    part.view = r.required<CalendarView>(u"view");
    part.intent = r.required<CalendarIntent>(u"intent");
    // Parsing to a QUuid and formatting it again brings differently written ids to one form: "AB"
    // in the input becomes "ab", and parts for the same account compare equal.
    part.accountId = uuidText(r.required<QUuid>(u"accountId"));
    part.timezone = r.required<CanonicalText>(u"timezone");
    part.day = r.optional<CalendarDay>(u"day");
    part.event = r.optional<CalendarEventDetail>(u"event");
    part.changes = r.listOrEmpty<CalendarChange>(u"changes");
    part.approval = r.optional<bool>(u"approval");
    part.note = r.optional<CanonicalText>(u"note");

    // Skipped after a failed read, because a member that was not read still holds its default,
    // such as the view Day, and the rules would judge that instead of the input.
    if (r.ok()) {
        using View = CalendarView;
        // The raw value table knows "remove", so the read above accepts it and it has to be
        // refused here. The branches after it make the view and its content agree: a day card
        // fails with no day, and also with a day plus an event; event cards mirror this.
        if (part.intent == CalendarIntent::Remove)
            r.fail(DecodeError::invalidResponse(
                QStringLiteral("a calendar card cannot have the intent remove")));
        else if (part.view == View::Day && (!part.day || part.event))
            r.fail(DecodeError::invalidResponse(
                QStringLiteral("a day card needs a day and no event")));
        else if (part.view == View::Event && (!part.event || part.day))
            r.fail(DecodeError::invalidResponse(
                QStringLiteral("an event card needs an event and no day")));
    }
    return r.finish(std::move(part));
}

void CalendarEventPart::writeTo(QJsonObject& partObject) const
{
    // Inserting replaces a value already stored under the same key, so the caller's own keys must
    // differ from the ones written here.
    partObject.insert(QLatin1StringView("view"), rawValue(view));
    partObject.insert(QLatin1StringView("intent"), rawValue(intent));
    partObject.insert(QLatin1StringView("accountId"), accountId.text());
    partObject.insert(QLatin1StringView("timezone"), timezone.text());
    // Day and event are each written when present, without looking at the view. A part built by
    // hand with both would write both, and fromJson would refuse the result.
    if (day)
        partObject.insert(QLatin1StringView("day"), day->toJson());
    if (event)
        partObject.insert(QLatin1StringView("event"), event->toJson());
    partObject.insert(QLatin1StringView("changes"), toJsonArray(changes));
    insertIfPresent(partObject, QLatin1StringView("approval"), approval);
    insertIfPresent(partObject, QLatin1StringView("note"), note);
}

} // namespace VorlaCore
