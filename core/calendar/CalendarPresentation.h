#pragma once

#include "json/RawEnum.h"

namespace VorlaCore {

struct CalendarPresentation {
    // Which card a calendar part shows: a whole day, or one event.
    enum class View { Day, Event };
};

template <>
struct RawValues<CalendarPresentation::View> {
    static constexpr std::array table{
        std::pair{CalendarPresentation::View::Day, std::u16string_view(u"day")},
        std::pair{CalendarPresentation::View::Event, std::u16string_view(u"event")},
    };
};

} // namespace VorlaCore
