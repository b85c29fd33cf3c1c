#include "calendar/CalendarPresentation.h"

namespace VorlaCore {

const QString CalendarPresentation::providerName = QStringLiteral("Google Calendar");

} // namespace VorlaCore
