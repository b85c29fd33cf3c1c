#pragma once

#include "approvals/ApprovalWire.h"
#include "calendar/CalendarPresentation.h"
#include "workspace/WorkspaceTypes.h"

#include <QList>
#include <QString>

#include <optional>

namespace VorlaCore {

// The line under a calendar card. At most one of the flags is set.
struct CalendarFooterCopy {
    QString text;
    bool receipt = false; // reports a finished change
    bool failed = false;

    bool operator==(const CalendarFooterCopy&) const = default;
};

// Every text a calendar card shows.
struct CalendarCopy final {
    CalendarCopy() = delete;

    // By intent; "" for info, which has no entry.
    static QString progressText(CalendarIntent intent);
    static QString doneText(CalendarIntent intent);
    static QString failedText(CalendarIntent intent);
    static QString verb(CalendarIntent intent);

    static QString approveButtonTitle(const CalendarPresentation& presentation);
    static QString otherButtonTitle(const CalendarPresentation& presentation);
};

// The footer of a card in a status; `decideInChat` when the member answers in the chat
// rather than with the card's buttons.
CalendarFooterCopy calendarFooter(const CalendarPresentation& presentation, CardStatus status,
                                  bool decideInChat);

// A calendar part as a card for the first of the member's calendar accounts whose id
// matches the part's; none when the part's zones do not resolve or no account matches.
std::optional<CalendarPresentation> presentation(const CalendarEventPart& part,
                                                 const QList<AppAccount>& accounts);

} // namespace VorlaCore
