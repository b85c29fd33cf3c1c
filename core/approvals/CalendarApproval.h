#pragma once

#include "approvals/ApprovalWire.h"
#include "calendar/CalendarPresentation.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace VorlaCore {

// Waiting calendar tool actions (create, delete, answer an invitation) as calendar cards.
// Anything not fully understood gives none, and the caller shows its generic card.
// `memberZone` is the member's time-zone identifier.
struct CalendarApproval final {
    CalendarApproval() = delete;

    static std::optional<CalendarPresentation> presentation(const WaitingAction& action,
                                                            const QString& memberZone);
    static std::optional<CalendarPresentation> createEventPresentation(const WaitingAction& action,
                                                                       const QString& memberZone);
    static std::optional<CalendarPresentation> deleteEventPresentation(const WaitingAction& action,
                                                                       const QString& memberZone);
    static std::optional<CalendarPresentation> patchEventPresentation(const WaitingAction& action,
                                                                      const QString& memberZone);

    // A date-time text as a UTC instant text with milliseconds; one without its own offset is
    // read in `zone`. None for anything else, and for instants outside the years 1 to 9999.
    static std::optional<QString> normalizedDateTime(const QString& text, const QString& zone);
    static bool hasExplicitOffset(const QString& text);

    struct ExistingEvent {
        bool organizerIsMe = false;
        CalendarEventDetail event;
    };
    static std::optional<ExistingEvent> existingEvent(const WaitingAction& action,
                                                      const QString& memberZone);
    static bool acceptsInput(const ApprovalObject& input, const QStringList& allowedKeys);
    static QString calendarAccount(const ApprovalObject& input);
    static Rsvp rsvp(const std::optional<QString>& response);
    static std::optional<QString> nonBlankText(const ApprovalValue* value);

    static const QStringList& createInputKeys();
    static const QStringList& deleteInputKeys();
    static const QStringList& patchInputKeys();
    // "accepted", "declined", "tentative".
    static std::optional<Rsvp> responseRsvp(const QString& response);
};

} // namespace VorlaCore
