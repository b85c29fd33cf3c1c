#pragma once

#include "calendar/CalendarEventPart.h"

#include <QString>

#include <optional>

namespace VorlaCore {

// The plain-text form of a calendar part, lines joined by "\n"; none when the part's
// zones do not resolve.
std::optional<QString> calendarSummaryText(const CalendarEventPart& part);

// A message text without the part's summary: "" when the text is the summary, the text
// before the blank line when it ends with a blank line and the summary, else unchanged.
QString strippingCalendarSummary(const QString& text, const CalendarEventPart& part);

} // namespace VorlaCore
