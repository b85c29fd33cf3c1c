#include "calendar/CalendarSummary.h"

#include "calendar/CalendarTime.h"
#include "json/RawEnum.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace VorlaCore {

namespace {

const QString clock = QStringLiteral("HH:mm");
const QString longDate = QStringLiteral("EEE d MMM yyyy");

QString eventLabel(const CalendarEvent& event)
{
    switch (event.kind) {
    case CalendarEvent::Kind::Busy:
        return QStringLiteral("Busy");
    case CalendarEvent::Kind::Proposed:
        return QStringLiteral("Proposed: ") + event.title.text();
    case CalendarEvent::Kind::Mine:
        break;
    }
    return event.title.text();
}

void appendEventLines(QStringList& lines, const CalendarEventPart& part,
                      const CalendarEventDetail& event)
{
    const QString& zone = part.timezone.text();
    lines << QStringLiteral("Calendar event (") + rawValue(part.intent) + u')';
    if (!event.title.text().isEmpty())
        lines << QStringLiteral("Title: ") + event.title.text();
    QString when = QStringLiteral("When: ") +
                   CalendarTime::formatted(event.start.text(), longDate, zone) +
                   QStringLiteral(", ");
    if (event.allDay == true)
        when += QStringLiteral("all day");
    else
        when += CalendarTime::formatted(event.start.text(), clock, zone) + u'-' +
                CalendarTime::formatted(event.end.text(), clock, zone);
    lines << when + QStringLiteral(" (") + zone + u')';
    if (event.location && !event.location->text().isEmpty())
        lines << QStringLiteral("Where: ") + event.location->text();
    if (!event.attendees.isEmpty()) {
        QStringList emails;
        for (const CalendarAttendee& attendee : event.attendees)
            emails << attendee.email.text();
        lines << QStringLiteral("Guests: ") + emails.join(QStringLiteral(", "));
    }
    if (event.conference && event.conference->state == CalendarConference::State::Ready &&
        event.conference->url && !event.conference->url->text().isEmpty())
        lines << QStringLiteral("Meeting link: ") + event.conference->url->text();
    for (const CalendarChange& change : part.changes)
        lines << QStringLiteral("Change: ") + change.field.text() + QStringLiteral(": ") +
                     change.from.text() + QStringLiteral(" -> ") + change.to.text();
}

// Positions of the grapheme boundaries of a text, from its start to its end.
QList<qsizetype> graphemeBoundaries(const QString& text)
{
    QList<qsizetype> boundaries{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0)
        boundaries.append(finder.position());
    return boundaries;
}

} // namespace

std::optional<QString> calendarSummaryText(const CalendarEventPart& part)
{
    if (!part.hasKnownTimeZones())
        return std::nullopt;
    QStringList lines;
    const QString& zone = part.timezone.text();
    if (part.day) {
        lines << QStringLiteral("Calendar day (") + rawValue(part.intent) + QStringLiteral("): ") +
                     CalendarTime::formatted(part.day->date.text() + QStringLiteral("T12:00:00Z"),
                                             longDate, QStringLiteral("UTC")) +
                     QStringLiteral(" (") + zone + u')';
        for (const CalendarEvent& event : CalendarTime::sortedByStart(part.day->events))
            lines << CalendarTime::formatted(event.start.text(), clock, zone) + u'-' +
                         CalendarTime::formatted(event.end.text(), clock, zone) + u' ' +
                         eventLabel(event);
    } else if (part.event) {
        appendEventLines(lines, part, *part.event);
    }
    if (part.note && !part.note->text().isEmpty())
        lines << QStringLiteral("Note: ") + part.note->text();
    return lines.join(u'\n');
}

QString strippingCalendarSummary(const QString& text, const CalendarEventPart& part)
{
    const std::optional<QString> summary = calendarSummaryText(part);
    if (!summary)
        return text;
    if (text == *summary)
        return {};
    if (!text.endsWith(QStringLiteral("\n\n") + *summary))
        return text;
    // Counted in user-perceived characters: a "\r" before the blank line joins the first
    // "\n" into one character and goes with it.
    const qsizetype count = graphemeBoundaries(*summary).size() - 1 + 2;
    const QList<qsizetype> boundaries = graphemeBoundaries(text);
    const qsizetype keep = boundaries.size() - 1 - count;
    return keep <= 0 ? QString() : text.left(boundaries[keep]);
}

} // namespace VorlaCore
