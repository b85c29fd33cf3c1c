#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace VorlaCore {

struct CalendarPresentation {
    // Which card a calendar part shows: a whole day, or one event.
    enum class View { Day, Event };
};

inline QString rawValue(CalendarPresentation::View view)
{
    switch (view) {
    case CalendarPresentation::View::Day:
        return QStringLiteral("day");
    case CalendarPresentation::View::Event:
        return QStringLiteral("event");
    }
    return {};
}

inline std::optional<CalendarPresentation::View> fromRawCalendarPresentationView(QStringView text)
{
    if (text == u"day")
        return CalendarPresentation::View::Day;
    if (text == u"event")
        return CalendarPresentation::View::Event;
    return std::nullopt;
}

} // namespace VorlaCore
