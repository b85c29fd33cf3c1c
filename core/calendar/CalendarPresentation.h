#pragma once

#include "calendar/CalendarEventPart.h"
#include "calendar/CalendarView.h"

#include <QList>
#include <QString>

#include <optional>

namespace VorlaCore {

// What a calendar card shows, made from a chat part or from a waiting calendar action.
struct CalendarPresentation {
    using View = CalendarView;

    View view = View::Event;
    CalendarIntent intent = CalendarIntent::Info;
    // A chat part's account name, or the calendar of a tool action ("" for the primary one).
    QString account;
    QString timezone;
    std::optional<CalendarDay> day;
    std::optional<CalendarEventDetail> event;
    QList<CalendarChange> changes;
    bool approval = false;
    // The answer an invitation reply will send; only for waiting tool actions.
    std::optional<Rsvp> reply;
    std::optional<QString> note;

    bool operator==(const CalendarPresentation&) const = default;

    static const QString providerName;
};

} // namespace VorlaCore
