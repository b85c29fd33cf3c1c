#include "calendar/CalendarEventPart.h"

#include "calendar/CalendarTime.h"
#include "text/CanonicalText.h"
#include "json/JsonWriter.h"

#include <QJsonArray>
#include <QTextBoundaryFinder>

namespace VorlaCore {

namespace {

void insertIfPresent(QJsonObject& object, QLatin1StringView key, const std::optional<QString>& text)
{
    if (text)
        object.insert(key, *text);
}

void insertIfPresent(QJsonObject& object, QLatin1StringView key, const std::optional<bool>& flag)
{
    if (flag)
        object.insert(key, *flag);
}

qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// `start` and then `end` must read as instants, whatever `allDay` says.
void checkInstants(JsonReader& r, const QString& start, const QString& end)
{
    if (!r.ok())
        return;
    if (!CalendarTime::date(start))
        r.fail(DecodeError::invalidResponse(QStringLiteral("start is not an instant: ") + start));
    else if (!CalendarTime::date(end))
        r.fail(DecodeError::invalidResponse(QStringLiteral("end is not an instant: ") + end));
}

} // namespace

// MARK: CalendarPerson

Decoded<CalendarPerson> CalendarPerson::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    CalendarPerson person;
    person.name = r.optional<QString>(u"name");
    person.email = r.required<QString>(u"email");
    return r.finish(std::move(person));
}

QJsonObject CalendarPerson::toJson() const
{
    QJsonObject object;
    insertIfPresent(object, QLatin1StringView("name"), name);
    object.insert(QLatin1StringView("email"), email);
    return object;
}

bool CalendarPerson::operator==(const CalendarPerson& other) const
{
    return canonicallyEqual(name, other.name) && canonicallyEqual(email, other.email);
}

// MARK: CalendarAttendee

Decoded<CalendarAttendee> CalendarAttendee::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    CalendarAttendee attendee;
    attendee.name = r.optional<QString>(u"name");
    attendee.email = r.required<QString>(u"email");
    attendee.rsvp = r.required<Rsvp>(u"rsvp");
    return r.finish(std::move(attendee));
}

QJsonObject CalendarAttendee::toJson() const
{
    QJsonObject object;
    insertIfPresent(object, QLatin1StringView("name"), name);
    object.insert(QLatin1StringView("email"), email);
    object.insert(QLatin1StringView("rsvp"), rawValue(rsvp));
    return object;
}

bool CalendarAttendee::operator==(const CalendarAttendee& other) const
{
    return canonicallyEqual(name, other.name) && canonicallyEqual(email, other.email) &&
           rsvp == other.rsvp;
}

// MARK: CalendarConference

Decoded<CalendarConference> CalendarConference::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    CalendarConference conference;
    conference.provider = r.required<Provider>(u"provider");
    conference.state = r.required<State>(u"state");
    conference.url = r.optional<QString>(u"url");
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

bool CalendarConference::operator==(const CalendarConference& other) const
{
    return provider == other.provider && state == other.state && canonicallyEqual(url, other.url);
}

// MARK: CalendarChange

Decoded<CalendarChange> CalendarChange::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    CalendarChange change;
    change.field = r.required<QString>(u"field");
    change.from = r.required<QString>(u"from");
    change.to = r.required<QString>(u"to");
    return r.finish(std::move(change));
}

QJsonObject CalendarChange::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1StringView("field"), field);
    object.insert(QLatin1StringView("from"), from);
    object.insert(QLatin1StringView("to"), to);
    return object;
}

bool CalendarChange::operator==(const CalendarChange& other) const
{
    return canonicallyEqual(field, other.field) && canonicallyEqual(from, other.from) &&
           canonicallyEqual(to, other.to);
}

// MARK: CalendarEvent

Decoded<CalendarEvent> CalendarEvent::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    CalendarEvent event;
    event.id = r.required<QString>(u"id");
    event.title = r.optional<QString>(u"title").value_or(QString());
    event.start = r.required<QString>(u"start");
    event.end = r.required<QString>(u"end");
    event.allDay = r.optional<bool>(u"allDay");
    event.kind = r.required<Kind>(u"kind");
    event.isPrivate = r.optional<bool>(u"private");
    checkInstants(r, event.start, event.end);
    return r.finish(std::move(event));
}

QJsonObject CalendarEvent::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1StringView("id"), id);
    object.insert(QLatin1StringView("title"), title);
    object.insert(QLatin1StringView("start"), start);
    object.insert(QLatin1StringView("end"), end);
    insertIfPresent(object, QLatin1StringView("allDay"), allDay);
    object.insert(QLatin1StringView("kind"), rawValue(kind));
    insertIfPresent(object, QLatin1StringView("private"), isPrivate);
    return object;
}

bool CalendarEvent::operator==(const CalendarEvent& other) const
{
    return canonicallyEqual(id, other.id) && canonicallyEqual(title, other.title) &&
           canonicallyEqual(start, other.start) && canonicallyEqual(end, other.end) &&
           allDay == other.allDay && kind == other.kind && isPrivate == other.isPrivate;
}

// MARK: CalendarEventDetail

Decoded<CalendarEventDetail> CalendarEventDetail::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    CalendarEventDetail detail;
    detail.id = r.required<QString>(u"id");
    detail.title = r.optional<QString>(u"title").value_or(QString());
    detail.start = r.required<QString>(u"start");
    detail.end = r.required<QString>(u"end");
    detail.allDay = r.optional<bool>(u"allDay");
    detail.location = r.optional<QString>(u"location");
    detail.description = r.optional<QString>(u"description");
    detail.recurrence = r.optional<QString>(u"recurrence");
    detail.organizer = r.optional<CalendarPerson>(u"organizer");
    detail.attendees = r.listOrEmpty<CalendarAttendee>(u"attendees");
    detail.myRsvp = r.optional<Rsvp>(u"myRsvp");
    detail.timezone = r.optional<QString>(u"timezone");
    detail.conference = r.optional<CalendarConference>(u"conference");
    checkInstants(r, detail.start, detail.end);
    return r.finish(std::move(detail));
}

QJsonObject CalendarEventDetail::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1StringView("id"), id);
    object.insert(QLatin1StringView("title"), title);
    object.insert(QLatin1StringView("start"), start);
    object.insert(QLatin1StringView("end"), end);
    insertIfPresent(object, QLatin1StringView("allDay"), allDay);
    insertIfPresent(object, QLatin1StringView("location"), location);
    insertIfPresent(object, QLatin1StringView("description"), description);
    insertIfPresent(object, QLatin1StringView("recurrence"), recurrence);
    if (organizer)
        object.insert(QLatin1StringView("organizer"), organizer->toJson());
    object.insert(QLatin1StringView("attendees"), toJsonArray(attendees));
    if (myRsvp)
        object.insert(QLatin1StringView("myRsvp"), rawValue(*myRsvp));
    insertIfPresent(object, QLatin1StringView("timezone"), timezone);
    if (conference)
        object.insert(QLatin1StringView("conference"), conference->toJson());
    return object;
}

bool CalendarEventDetail::operator==(const CalendarEventDetail& other) const
{
    return canonicallyEqual(id, other.id) && canonicallyEqual(title, other.title) &&
           canonicallyEqual(start, other.start) && canonicallyEqual(end, other.end) &&
           allDay == other.allDay && canonicallyEqual(location, other.location) &&
           canonicallyEqual(description, other.description) &&
           canonicallyEqual(recurrence, other.recurrence) && organizer == other.organizer &&
           attendees == other.attendees && myRsvp == other.myRsvp &&
           canonicallyEqual(timezone, other.timezone) && conference == other.conference;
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
    day.date = r.required<QString>(u"date");
    day.events = r.listOrEmpty<CalendarEvent>(u"events");
    day.workingHours = r.optional<WorkingHours>(u"workingHours");
    if (r.ok()) {
        // Ten user-perceived characters that read as a calendar date at noon UTC.
        if (day.date.size() < 10 || graphemeCount(day.date) != 10 ||
            !CalendarTime::date(day.date + QLatin1StringView("T12:00:00Z")))
            r.fail(
                DecodeError::invalidResponse(QStringLiteral("not a calendar date: ") + day.date));
    }
    return r.finish(std::move(day));
}

QJsonObject CalendarDay::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1StringView("date"), date);
    object.insert(QLatin1StringView("events"), toJsonArray(events));
    if (workingHours)
        object.insert(QLatin1StringView("workingHours"), workingHours->toJson());
    return object;
}

bool CalendarDay::operator==(const CalendarDay& other) const
{
    return canonicallyEqual(date, other.date) && events == other.events &&
           workingHours == other.workingHours;
}

// MARK: CalendarEventPart

const QString CalendarEventPart::partType = QStringLiteral("calendar_event");

const QSet<QString>& CalendarEventPart::calendarApps()
{
    static const QSet<QString> apps{QStringLiteral("googlecalendar"),
                                    QStringLiteral("googlesuper")};
    return apps;
}

Decoded<CalendarEventPart> CalendarEventPart::fromJson(const QJsonObject& partObject)
{
    JsonReader r(partObject);
    CalendarEventPart part;
    part.view = r.required<CalendarPresentation::View>(u"view");
    part.intent = r.required<CalendarIntent>(u"intent");
    part.accountId = uuidText(r.required<QUuid>(u"accountId"));
    part.timezone = r.required<QString>(u"timezone");
    part.day = r.optional<CalendarDay>(u"day");
    part.event = r.optional<CalendarEventDetail>(u"event");
    part.changes = r.listOrEmpty<CalendarChange>(u"changes");
    part.approval = r.optional<bool>(u"approval");
    part.note = r.optional<QString>(u"note");

    if (r.ok()) {
        using View = CalendarPresentation::View;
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
    partObject.insert(QLatin1StringView("view"), rawValue(view));
    partObject.insert(QLatin1StringView("intent"), rawValue(intent));
    partObject.insert(QLatin1StringView("accountId"), accountId);
    partObject.insert(QLatin1StringView("timezone"), timezone);
    if (day)
        partObject.insert(QLatin1StringView("day"), day->toJson());
    if (event)
        partObject.insert(QLatin1StringView("event"), event->toJson());
    partObject.insert(QLatin1StringView("changes"), toJsonArray(changes));
    insertIfPresent(partObject, QLatin1StringView("approval"), approval);
    insertIfPresent(partObject, QLatin1StringView("note"), note);
}

bool CalendarEventPart::operator==(const CalendarEventPart& other) const
{
    return view == other.view && intent == other.intent &&
           canonicallyEqual(accountId, other.accountId) &&
           canonicallyEqual(timezone, other.timezone) && day == other.day && event == other.event &&
           changes == other.changes && approval == other.approval &&
           canonicallyEqual(note, other.note);
}

} // namespace VorlaCore
