#pragma once

#include "calendar/CalendarPresentation.h"
#include "json/JsonReader.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

namespace VorlaCore {

// A person's answer to an invitation; Pending means not answered yet.
enum class Rsvp { Yes, No, Maybe, Pending };
QString rawValue(Rsvp value);
std::optional<Rsvp> fromRawRsvp(QStringView text);
inline size_t qHash(Rsvp value, size_t seed = 0) noexcept
{
    return ::qHash(std::to_underlying(value), seed);
}

// What a calendar card is about.
enum class CalendarIntent { Propose, Create, Update, Cancel, Remove, Invited, Info };
QString rawValue(CalendarIntent value);
std::optional<CalendarIntent> fromRawCalendarIntent(QStringView text);
inline size_t qHash(CalendarIntent value, size_t seed = 0) noexcept
{
    return ::qHash(std::to_underlying(value), seed);
}

inline size_t qHash(CalendarPresentation::View value, size_t seed = 0) noexcept
{
    return ::qHash(std::to_underlying(value), seed);
}

// A person an event names: its organizer.
struct CalendarPerson {
    std::optional<QString> name;
    QString email;

    static Decoded<CalendarPerson> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    bool operator==(const CalendarPerson& other) const;
};

// One guest of an event.
struct CalendarAttendee {
    std::optional<QString> name;
    QString email;
    Rsvp rsvp = Rsvp::Pending;

    const QString& id() const { return email; }

    static Decoded<CalendarAttendee> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    bool operator==(const CalendarAttendee& other) const;
};

// The video meeting of an event.
struct CalendarConference {
    enum class Provider { GoogleMeet, Zoom };
    // None: no meeting; Requested: asked for, no link yet; Ready: the link exists.
    enum class State { None, Requested, Ready };

    Provider provider = Provider::GoogleMeet;
    State state = State::None;
    std::optional<QString> url;

    static Decoded<CalendarConference> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    bool operator==(const CalendarConference& other) const;
};
QString rawValue(CalendarConference::Provider value);
std::optional<CalendarConference::Provider> fromRawCalendarConferenceProvider(QStringView text);
QString rawValue(CalendarConference::State value);
std::optional<CalendarConference::State> fromRawCalendarConferenceState(QStringView text);
inline size_t qHash(CalendarConference::Provider value, size_t seed = 0) noexcept
{
    return ::qHash(std::to_underlying(value), seed);
}
inline size_t qHash(CalendarConference::State value, size_t seed = 0) noexcept
{
    return ::qHash(std::to_underlying(value), seed);
}

// One changed property of an event, its values before and after as text.
struct CalendarChange {
    QString field;
    QString from;
    QString to;

    const QString& id() const { return field; }

    static Decoded<CalendarChange> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    bool operator==(const CalendarChange& other) const;
};

// One entry of a day; its identity is its `id`. `start` and `end` are kept exactly as
// received and always read as instants.
struct CalendarEvent {
    // The member's own event, time only known to be busy, or the event the card proposes.
    enum class Kind { Mine, Busy, Proposed };

    QString id;
    QString title;
    QString start;
    QString end;
    std::optional<bool> allDay;
    Kind kind = Kind::Mine;
    std::optional<bool> isPrivate; // "private" in JSON

    static Decoded<CalendarEvent> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    bool operator==(const CalendarEvent& other) const;
};
QString rawValue(CalendarEvent::Kind value);
std::optional<CalendarEvent::Kind> fromRawCalendarEventKind(QStringView text);
inline size_t qHash(CalendarEvent::Kind value, size_t seed = 0) noexcept
{
    return ::qHash(std::to_underlying(value), seed);
}

// One event shown in full.
struct CalendarEventDetail {
    QString id;
    QString title;
    QString start;
    QString end;
    std::optional<bool> allDay;
    std::optional<QString> location;
    std::optional<QString> description;
    std::optional<QString> recurrence;
    std::optional<CalendarPerson> organizer;
    QList<CalendarAttendee> attendees;
    std::optional<Rsvp> myRsvp;
    std::optional<QString> timezone;
    std::optional<CalendarConference> conference;

    static Decoded<CalendarEventDetail> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    bool operator==(const CalendarEventDetail& other) const;
};

// One day of the member's calendar; `date` is "yyyy-MM-dd" as received.
struct CalendarDay {
    // No unit is fixed for these, and they are not compared with each other.
    struct WorkingHours {
        qint64 start = 0;
        qint64 end = 0;

        static Decoded<WorkingHours> fromJson(const QJsonObject& object);
        QJsonObject toJson() const;
        bool operator==(const WorkingHours&) const = default;
    };

    QString date;
    QList<CalendarEvent> events;
    std::optional<WorkingHours> workingHours;

    static Decoded<CalendarDay> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    bool operator==(const CalendarDay& other) const;
};

// The payload of a "calendar_event" chat part. A decoded value never has the Remove intent,
// holds exactly the day of a day card or the event of an event card, and keeps `accountId`
// as lower-case UUID text.
struct CalendarEventPart {
    CalendarPresentation::View view = CalendarPresentation::View::Day;
    CalendarIntent intent = CalendarIntent::Info;
    QString accountId;
    QString timezone; // checked only when presented
    std::optional<CalendarDay> day;
    std::optional<CalendarEventDetail> event;
    QList<CalendarChange> changes;
    std::optional<bool> approval;
    std::optional<QString> note;

    // Reads the payload's keys from the part object itself; other keys are ignored.
    static Decoded<CalendarEventPart> fromJson(const QJsonObject& partObject);
    // Writes the payload's keys into the part object, beside the caller's own.
    void writeTo(QJsonObject& partObject) const;
    bool operator==(const CalendarEventPart& other) const;

    static const QString partType;
    // App keys whose connected accounts hold calendars.
    static const QSet<QString>& calendarApps();
};

namespace json {

template <>
struct ValueDecoder<Rsvp> {
    static Decoded<Rsvp> decode(const QJsonValue& value);
};
template <>
struct ValueDecoder<CalendarIntent> {
    static Decoded<CalendarIntent> decode(const QJsonValue& value);
};
template <>
struct ValueDecoder<CalendarPresentation::View> {
    static Decoded<CalendarPresentation::View> decode(const QJsonValue& value);
};
template <>
struct ValueDecoder<CalendarConference::Provider> {
    static Decoded<CalendarConference::Provider> decode(const QJsonValue& value);
};
template <>
struct ValueDecoder<CalendarConference::State> {
    static Decoded<CalendarConference::State> decode(const QJsonValue& value);
};
template <>
struct ValueDecoder<CalendarEvent::Kind> {
    static Decoded<CalendarEvent::Kind> decode(const QJsonValue& value);
};

} // namespace json

} // namespace VorlaCore
