#pragma once

#include "calendar/CalendarView.h"
#include "text/CanonicalText.h"
#include "json/JsonReader.h"
#include "json/RawEnum.h"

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
template <>
struct RawValues<Rsvp> {
    static constexpr std::array table{
        std::pair{Rsvp::Yes, std::u16string_view(u"yes")},
        std::pair{Rsvp::No, std::u16string_view(u"no")},
        std::pair{Rsvp::Maybe, std::u16string_view(u"maybe")},
        std::pair{Rsvp::Pending, std::u16string_view(u"pending")},
    };
};

// What a calendar card is about.
enum class CalendarIntent { Propose, Create, Update, Cancel, Remove, Invited, Info };
template <>
struct RawValues<CalendarIntent> {
    static constexpr std::array table{
        std::pair{CalendarIntent::Propose, std::u16string_view(u"propose")},
        std::pair{CalendarIntent::Create, std::u16string_view(u"create")},
        std::pair{CalendarIntent::Update, std::u16string_view(u"update")},
        std::pair{CalendarIntent::Cancel, std::u16string_view(u"cancel")},
        std::pair{CalendarIntent::Remove, std::u16string_view(u"remove")},
        std::pair{CalendarIntent::Invited, std::u16string_view(u"invited")},
        std::pair{CalendarIntent::Info, std::u16string_view(u"info")},
    };
};

// A person an event names: its organizer.
struct CalendarPerson {
    std::optional<CanonicalText> name;
    CanonicalText email;

    static Decoded<CalendarPerson> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    bool operator==(const CalendarPerson&) const = default;
};

// One guest of an event.
struct CalendarAttendee {
    std::optional<CanonicalText> name;
    CanonicalText email;
    Rsvp rsvp = Rsvp::Pending;

    const QString& id() const { return email; }

    static Decoded<CalendarAttendee> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    bool operator==(const CalendarAttendee&) const = default;
};

// The video meeting of an event.
struct CalendarConference {
    enum class Provider { GoogleMeet, Zoom };
    // None: no meeting; Requested: asked for, no link yet; Ready: the link exists.
    enum class State { None, Requested, Ready };

    Provider provider = Provider::GoogleMeet;
    State state = State::None;
    std::optional<CanonicalText> url;

    static Decoded<CalendarConference> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    bool operator==(const CalendarConference&) const = default;
};
template <>
struct RawValues<CalendarConference::Provider> {
    static constexpr std::array table{
        std::pair{CalendarConference::Provider::GoogleMeet, std::u16string_view(u"googleMeet")},
        std::pair{CalendarConference::Provider::Zoom, std::u16string_view(u"zoom")},
    };
};
template <>
struct RawValues<CalendarConference::State> {
    static constexpr std::array table{
        std::pair{CalendarConference::State::None, std::u16string_view(u"none")},
        std::pair{CalendarConference::State::Requested, std::u16string_view(u"requested")},
        std::pair{CalendarConference::State::Ready, std::u16string_view(u"ready")},
    };
};

// One changed property of an event, its values before and after as text.
struct CalendarChange {
    CanonicalText field;
    CanonicalText from;
    CanonicalText to;

    const QString& id() const { return field; }

    static Decoded<CalendarChange> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    bool operator==(const CalendarChange&) const = default;
};

// What an entry of a day and an event shown in full both carry. `start` and `end` are kept
// exactly as received and always read as instants.
struct CalendarEventBasics {
    CanonicalText id;
    CanonicalText title; // empty when missing or null
    CanonicalText start;
    CanonicalText end;
    std::optional<bool> allDay;

    // Reads the five members; fails when `start` or `end` is not an instant.
    void read(JsonReader& reader);
    void checkInstants(JsonReader& reader) const;
    void writeTo(QJsonObject& object) const;
    bool operator==(const CalendarEventBasics&) const = default;
};

// One entry of a day; its identity is its `id`.
struct CalendarEvent : CalendarEventBasics {
    // The member's own event, time only known to be busy, or the event the card proposes.
    enum class Kind { Mine, Busy, Proposed };

    Kind kind = Kind::Mine;
    std::optional<bool> isPrivate; // "private" in JSON

    static Decoded<CalendarEvent> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    bool operator==(const CalendarEvent&) const = default;
};
template <>
struct RawValues<CalendarEvent::Kind> {
    static constexpr std::array table{
        std::pair{CalendarEvent::Kind::Mine, std::u16string_view(u"mine")},
        std::pair{CalendarEvent::Kind::Busy, std::u16string_view(u"busy")},
        std::pair{CalendarEvent::Kind::Proposed, std::u16string_view(u"proposed")},
    };
};

// One event shown in full.
struct CalendarEventDetail : CalendarEventBasics {
    std::optional<CanonicalText> location;
    std::optional<CanonicalText> description;
    std::optional<CanonicalText> recurrence;
    std::optional<CalendarPerson> organizer;
    QList<CalendarAttendee> attendees;
    std::optional<Rsvp> myRsvp;
    std::optional<CanonicalText> timezone;
    std::optional<CalendarConference> conference;

    static Decoded<CalendarEventDetail> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    bool operator==(const CalendarEventDetail&) const = default;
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

    CanonicalText date;
    QList<CalendarEvent> events;
    std::optional<WorkingHours> workingHours;

    static Decoded<CalendarDay> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    bool operator==(const CalendarDay&) const = default;
};

// The payload of a "calendar_event" chat part. A decoded value never has the Remove intent,
// holds exactly the day of a day card or the event of an event card, and keeps `accountId`
// as lower-case UUID text.
struct CalendarEventPart {
    CalendarView view = CalendarView::Day;
    CalendarIntent intent = CalendarIntent::Info;
    CanonicalText accountId;
    CanonicalText timezone; // checked only when presented
    std::optional<CalendarDay> day;
    std::optional<CalendarEventDetail> event;
    QList<CalendarChange> changes;
    std::optional<bool> approval;
    std::optional<CanonicalText> note;

    // Reads the payload's keys from the part object itself; other keys are ignored.
    static Decoded<CalendarEventPart> fromJson(const QJsonObject& partObject);
    // Writes the payload's keys into the part object, beside the caller's own.
    void writeTo(QJsonObject& partObject) const;
    bool operator==(const CalendarEventPart&) const = default;

    // Both the part's zone and its event's zone (when it has one) resolve; a part that
    // fails this gate is neither presented nor summarised.
    bool hasKnownTimeZones() const;

    static const QString partType;
    // App keys whose connected accounts hold calendars.
    static const QSet<QString>& calendarApps();
};

} // namespace VorlaCore
