#pragma once

#include "json/RawEnum.h"

namespace VorlaCore {

// Which card a calendar part shows: a whole day, or one event. Also known as
// CalendarPresentation::View; kept apart so the part can name it without the presentation.
enum class CalendarView { Day, Event };

template <>
struct RawValues<CalendarView> {
    static constexpr std::array table{
        std::pair{CalendarView::Day, std::u16string_view(u"day")},
        std::pair{CalendarView::Event, std::u16string_view(u"event")},
    };
};

} // namespace VorlaCore
