// Waiting actions come from the service and their tool inputs from the assistant. Whatever
// decodes must become a card without failing: a calendar card only with instants the ISO
// reader takes back, a generic card with one row per input member.

#include "approvals/ApprovalCards.h"
#include "calendar/CalendarTime.h"
#include "json/JsonReader.h"

#include <cstddef>
#include <cstdint>

using namespace VorlaCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto actions = decodeBody<WaitingActions>(bytes);
    if (!actions)
        return 0;
    for (const WaitingAction& action : actions->actions) {
        if (action.id != action.id.toLower())
            __builtin_trap();
        for (const QString& zone : {QStringLiteral("Europe/Berlin"), QString()}) {
            const ApprovalCard card = approvalCard(action, std::nullopt, zone);
            if (const auto* calendar = std::get_if<CalendarPresentation>(&card)) {
                if (!calendar->event || !CalendarTime::date(calendar->event->start.text()) ||
                    !CalendarTime::date(calendar->event->end.text()))
                    __builtin_trap();
            } else if (std::get<ApprovalDraft>(card).rows.size() !=
                       qsizetype(action.input.size())) {
                __builtin_trap();
            }
        }
        for (const ApprovalMember& member : action.input)
            (void)member.value.prettyText();
    }
    return 0;
}
