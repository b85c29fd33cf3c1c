/*
 * Checks the display side of the calendar code: times, days, ranges and durations as text, the
 * layout numbers of a day view, and the plain-text summaries of calendar parts. Inputs are
 * instants written as ISO text plus a zone identifier, and nearly all expectations are exact
 * strings, so a change of one space or dash fails a test. The data-driven tests come in pairs,
 * where a slot ending in _data fills a table and the slot of the same name runs once per row.
 * Summary tests start from JSON fixtures and then alter their own copy to reach the edge cases.
 */
#include "calendar/CalendarEventPart.h"
#include "calendar/CalendarSummary.h"
#include "calendar/CalendarTime.h"
#include "calendar/CalendarZones.h"
#include "calendar/DateFormatterCache.h"

#include "Decoding.h"
#include "Fixtures.h"

#include <QTest>

#include <thread>
#include <vector>

using namespace VorlaCore;
using namespace VorlaTest;

namespace {

// Start and end go in as raw text without any check, so a test can pass "whenever" or an empty end
// on purpose. Leaving allDay out stores nullopt, which is distinct from an explicit false.
CalendarEvent calendarEvent(const QString& id, const QString& start, const QString& end,
                            std::optional<bool> allDay = std::nullopt)
{
    CalendarEvent e;
    e.id = id;
    e.start = start;
    e.end = end;
    e.allDay = allDay;
    return e;
}

// A fixture that does not decode ends the whole test program through qFatal, so the dereference
// below only runs with a value. Returning by value lets each test change its part without
// affecting another.
CalendarEventPart fixturePart(const QString& name)
{
    auto part = CalendarEventPart::fromJson(fixtureObject(name));
    if (!part)
        qFatal("fixture %s does not decode", qPrintable(name));
    return *part;
}

} // namespace

class TestCalendarFormat : public QObject {
    Q_OBJECT

private slots:
    // Values must be streamed in the order the columns are added, and each column type must match
    // the type fetched in formatted(). An empty text column means that nothing can be formatted.
    void formatted_data()
    {
        QTest::addColumn<QString>("instant");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("text");
        QTest::newRow("time in UTC") << "2024-03-05T09:05:00Z"
                                     << "h:mm a"
                                     << "UTC"
                                     << "9:05 AM";
        // The two spaces look alike on screen but compare as different strings. Locale data in ICU
        // may supply the narrow one before AM and PM, so this row pins the ordinary space.
        QTest::newRow("plain space before PM, not U+202F") << "2024-03-05T13:30:00Z"
                                                           << "h:mm a"
                                                           << "UTC"
                                                           << "1:30 PM";
        // 23:30Z plus 5:30 is 05:00 on the next day, so the weekday and the date must both come
        // from the zone's local time rather than from the UTC text.
        QTest::newRow("fixed offset zone") << "2024-03-05T23:30:00Z"
                                           << "EEEE, MMM d"
                                           << "Asia/Kolkata"
                                           << "Wednesday, Mar 6";
        QTest::newRow("short day") << "2024-03-05T12:00:00Z"
                                   << "EEE, MMM d"
                                   << "UTC"
                                   << "Tue, Mar 5";
        // 2024-03-10 02:30 does not exist in New York; 07:30Z is 03:30 EDT.
        QTest::newRow("after the spring change") << "2024-03-10T07:30:00Z"
                                                 << "HH:mm"
                                                 << "America/New_York"
                                                 << "03:30";
        // One hour earlier the zone is still at UTC-5, so 06:30Z gives 01:30. Together with the
        // row above, this shows that the offset is chosen for the instant and not once per day or
        // per zone.
        QTest::newRow("before the spring change") << "2024-03-10T06:30:00Z"
                                                  << "HH:mm"
                                                  << "America/New_York"
                                                  << "01:30";
        // Formatting tolerates a bad zone by using UTC, whereas the summaries further down return
        // nothing for one. Callers that must tell the cases apart need isKnownTimeZone.
        QTest::newRow("unknown zone formats in UTC") << "2024-03-05T09:05:00Z"
                                                     << "HH:mm"
                                                     << "Nowhere/Place"
                                                     << "09:05";
        QTest::newRow("empty zone formats in UTC") << "2024-03-05T09:05:00Z"
                                                   << "HH:mm"
                                                   << ""
                                                   << "09:05";
        // On this date Los Angeles is on daylight time, yet the expected name says neither
        // standard nor daylight.
        QTest::newRow("generic zone name") << "2024-07-01T12:00:00Z"
                                           << "vvvv"
                                           << "America/Los_Angeles"
                                           << "Pacific Time";
        // A date without a time is no instant, and the result is empty text rather than an error.
        // QCOMPARE treats a null and an empty QString as equal, so the row does not distinguish
        // them.
        QTest::newRow("unreadable instant") << "2024-03-05"
                                            << "HH:mm"
                                            << "UTC"
                                            << "";
        QTest::newRow("offset without colon is not read") << "2024-03-05T09:05:00+0100"
                                                          << "HH:mm"
                                                          << "UTC"
                                                          << "";
    }
    void formatted()
    {
        QFETCH(QString, instant);
        QFETCH(QString, pattern);
        QFETCH(QString, zone);
        QFETCH(QString, text);
        QCOMPARE(CalendarTime::formatted(instant, pattern, zone), text);
    }

    void fixedFormats()
    {
        // The fraction of .250 must be accepted on input and leave no trace in the output. Berlin
        // is one hour ahead here, giving 5:45 PM, and Kiritimati fourteen, giving 06:45 on the
        // following day.
        const QString t = QStringLiteral("2024-03-05T16:45:00.250Z");
        QCOMPARE(CalendarTime::timeText(t, QStringLiteral("Europe/Berlin")), u"5:45 PM"_qs);
        QCOMPARE(CalendarTime::longDayText(t, QStringLiteral("Pacific/Kiritimati")),
                 u"Wednesday, Mar 6"_qs);
        QCOMPARE(CalendarTime::shortDayText(t, QStringLiteral("UTC")), u"Tue, Mar 5"_qs);
        QCOMPARE(CalendarTime::timeText(u"nonsense", QStringLiteral("UTC")), QString());
    }

    // Identity is checked through addresses, since equal output alone would not prove that an
    // entry was reused. The reference a is held while later calls add entries and is used again
    // afterwards, so growing the cache must not move or drop existing formatters.
    void cacheKeysByPatternAndZoneText()
    {
        const DateFormatter& a = cachedDateFormatter(u"HH:mm"_qs, u"UTC"_qs);
        QCOMPARE(&cachedDateFormatter(u"HH:mm"_qs, u"UTC"_qs), &a);
        // An unknown zone formats as UTC but is its own entry.
        const DateFormatter& unknown = cachedDateFormatter(u"HH:mm"_qs, u"Nowhere"_qs);
        QVERIFY(&unknown != &a);
        QCOMPARE(&cachedDateFormatter(u"HH:mm"_qs, u"Nowhere"_qs), &unknown);
        // Etc/UTC shows the same clock time as UTC but still gets its own entry, because the key
        // is the identifier as written and not the zone it resolves to.
        QVERIFY(&cachedDateFormatter(u"HH:mm"_qs, u"Etc/UTC"_qs) != &a);
        const QDateTime instant = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        QCOMPARE(unknown.format(instant), a.format(instant));
        // An invalid QDateTime formats to empty text, which is the counterpart of the unreadable
        // instants in formatted_data().
        QCOMPARE(a.format(QDateTime()), QString());
    }

    // One shared formatter used from eight threads at once keeps every text right.
    void eightThreadsShareOneFormatter()
    {
        // Berlin is at UTC+1 throughout January, so the expected text can be computed by hand
        // without asking the code under test for an offset.
        const QString zone = QStringLiteral("Europe/Berlin");
        std::vector<std::thread> threads;
        // Workers only count mismatches. A failing QCOMPARE returns from the function it stands
        // in, which inside the lambda would leave just that thread's work, so the verdict is given
        // once on the test's own thread.
        std::atomic<int> wrong{0};
        for (int t = 0; t < 8; ++t) {
            // The loop variable t is captured by value because it changes while the threads run.
            // The rest is captured by reference, which holds only because all threads are joined
            // before the function returns.
            threads.emplace_back([&, t] {
                for (int i = 0; i < 400; ++i) {
                    // Each thread starts three hours after the previous one, so different threads
                    // tend to ask for different texts at the same moment. For t = 7 and i = 2 the
                    // hour is 23.
                    const int hour = (t * 3 + i) % 24;
                    const QString instant =
                        QStringLiteral("2024-01-15T%1:07:00Z").arg(hour, 2, 10, QLatin1Char('0'));
                    // The remainder wraps past midnight: 23 becomes local hour 0 and is expected
                    // as "12:07 AM", while 11 becomes 12 and is expected as "12:07 PM".
                    const int local = (hour + 1) % 24;
                    const QString expected = QStringLiteral("%1:07 %2")
                                                 .arg(local % 12 == 0 ? 12 : local % 12)
                                                 .arg(local < 12 ? u"AM"_qs : u"PM"_qs);
                    if (CalendarTime::timeText(instant, zone) != expected)
                        ++wrong;
                }
            });
        }
        // Joining must precede the comparison, both to make the count final and because destroying
        // a std::thread that is still joinable terminates the program.
        for (auto& thread : threads)
            thread.join();
        QCOMPARE(wrong.load(), 0);
    }

    void rangeText_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("text");
        // When both ends fall in the same half of the day, AM or PM appears once, after the end.
        // Across noon each side carries its own.
        QTest::newRow("same period") << "2024-03-05T09:00:00Z"
                                     << "2024-03-05T10:30:00Z" << u"9:00 \u2013 10:30 AM"_qs;
        QTest::newRow("across noon") << "2024-03-05T11:30:00Z"
                                     << "2024-03-05T13:00:00Z" << u"11:30 AM \u2013 1:00 PM"_qs;
        // Once the local days differ, both sides gain a date, even though this span lasts only
        // three hours.
        QTest::newRow("across days")
            << "2024-03-05T22:00:00Z"
            << "2024-03-06T01:00:00Z" << u"Mar 5, 10:00 PM \u2013 Mar 6, 1:00 AM"_qs;
        // Each unreadable side contributes empty text and the separator stays, so a caller cannot
        // detect bad input by testing the result for emptiness.
        QTest::newRow("both unreadable") << "x"
                                         << "y" << u" \u2013 "_qs;
    }
    void rangeText()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, text);
        QCOMPARE(CalendarTime::rangeText(start, end, u"UTC"_qs), text);
    }

    // The start is fixed at 09:00:00Z in durationText(), so each row gives only the end. The "-"
    // marker stands for nullopt and keeps it apart from a real text such as "0 min".
    void durationText_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("text"); // "-" for none
        QTest::newRow("45 min") << "2024-03-05T09:45:00Z"
                                << "45 min";
        QTest::newRow("59:29 rounds down") << "2024-03-05T09:59:29Z"
                                           << "59 min";
        // Rounding to whole minutes comes before the split into hours. 59:30 becomes 60 minutes
        // and then "1 h", never "60 min", and a zero minute part is left out.
        QTest::newRow("59:30 rounds up") << "2024-03-05T09:59:30Z"
                                         << "1 h";
        QTest::newRow("95 min") << "2024-03-05T10:35:00Z"
                                << "1 h 35 min";
        QTest::newRow("120 min") << "2024-03-05T11:00:00Z"
                                 << "2 h";
        QTest::newRow("zero") << "2024-03-05T09:00:00Z"
                              << "0 min";
        QTest::newRow("negative span has none") << "2024-03-05T07:30:00Z"
                                                << "-";
        QTest::newRow("unreadable") << "soon"
                                    << "-";
    }
    void durationText()
    {
        QFETCH(QString, end);
        QFETCH(QString, text);
        const auto duration = CalendarTime::durationText(u"2024-03-05T09:00:00Z", end);
        QCOMPARE(duration.value_or(u"-"_qs), text);
    }

    void zoneNameFallsBackToTheIdentifier()
    {
        const QDateTime instant = *CalendarTime::date(u"2024-01-15T12:00:00Z");
        QCOMPARE(CalendarTime::zoneName(u"Europe/Berlin"_qs, instant), u"Central European Time"_qs);
        // With an invalid instant there is no moment to name the zone for, so the identifier comes
        // back unchanged instead of empty text.
        QCOMPARE(CalendarTime::zoneName(u"Europe/Berlin"_qs, QDateTime()), u"Europe/Berlin"_qs);
    }

    // Hours outside 0 to 23 wrap around the day. A bare C++ remainder is not enough for that,
    // since -1 % 24 is -1, while the expected label is that of hour 23.
    void hourLabel_data()
    {
        QTest::addColumn<qint64>("hour");
        QTest::addColumn<QString>("label");
        QTest::newRow("0") << qint64(0) << "12 AM";
        QTest::newRow("1") << qint64(1) << "1 AM";
        QTest::newRow("11") << qint64(11) << "11 AM";
        QTest::newRow("12") << qint64(12) << "12 PM";
        QTest::newRow("13") << qint64(13) << "1 PM";
        QTest::newRow("23") << qint64(23) << "11 PM";
        QTest::newRow("-1") << qint64(-1) << "11 PM";
        QTest::newRow("24") << qint64(24) << "12 AM";
    }
    void hourLabel()
    {
        QFETCH(qint64, hour);
        QFETCH(QString, label);
        QCOMPARE(CalendarTime::hourLabel(hour), label);
    }

    void linkURL()
    {
        QCOMPARE(CalendarTime::linkURL(u"HTTPS://Meet.example/x"_qs), u"HTTPS://Meet.example/x"_qs);
        QCOMPARE(CalendarTime::linkURL(u"http://a.example"_qs), u"http://a.example"_qs);
        QCOMPARE(CalendarTime::linkURL(u"meet.google.com/abc"_qs),
                 u"https://meet.google.com/abc"_qs);
    }

    void hourOffset()
    {
        const QString day = QStringLiteral("2024-03-05");
        // Offsets are hours from the start of the given day and are held within 0 to 24, so events
        // that begin before or end after the day still yield usable positions. 13:45 gives 13 +
        // 45/60 = 13.75, and 12:45Z in Berlin gives the same value.
        QCOMPARE(CalendarTime::hourOffset(u"2024-03-04T23:00:00Z", day, u"UTC"_qs), 0.0);
        QCOMPARE(CalendarTime::hourOffset(u"2024-03-06T01:00:00Z", day, u"UTC"_qs), 24.0);
        QCOMPARE(CalendarTime::hourOffset(u"2024-03-05T13:45:00Z", day, u"UTC"_qs), 13.75);
        QCOMPARE(CalendarTime::hourOffset(u"2024-03-05T12:45:00Z", day, u"Europe/Berlin"_qs),
                 13.75);
        // Unreadable text yields 0.0, the same value as the start of the day, so the result alone
        // does not reveal the failure.
        QCOMPARE(CalendarTime::hourOffset(u"unreadable", day, u"UTC"_qs), 0.0);
    }

    // The expected number is the first hour a day view should show. With nothing timed to aim at
    // it is 7, and an all-day event counts as nothing timed even when its start and end are
    // readable.
    void windowStartHour_data()
    {
        QTest::addColumn<QList<CalendarEvent>>("events");
        QTest::addColumn<bool>("withFocus");
        QTest::addColumn<int>("start");
        const QString d = QStringLiteral("2024-03-05T");
        QTest::newRow("no timed events") << QList<CalendarEvent>{} << false << 7;
        QTest::newRow("all-day events are not timed")
            << QList{calendarEvent(u"a"_qs, d + u"00:00:00Z"_qs, d + u"23:00:00Z"_qs, true)}
            << false << 7;
        QTest::newRow("one event 9 to 10")
            << QList{calendarEvent(u"a"_qs, d + u"09:00:00Z"_qs, d + u"10:00:00Z"_qs)} << false
            << 3;
        // The events span 17 hours, and the expected start of 9 leaves the 06:00 to 08:00 event
        // entirely above the window.
        QTest::newRow("6 to 23 does not fit")
            << QList{calendarEvent(u"a"_qs, d + u"06:00:00Z"_qs, d + u"08:00:00Z"_qs),
                     calendarEvent(u"b"_qs, d + u"22:00:00Z"_qs, d + u"23:00:00Z"_qs)}
            << false << 9;
        // The start stops at 12, which leaves twelve hours until midnight, however late the event
        // is.
        QTest::newRow("late evening")
            << QList{calendarEvent(u"a"_qs, d + u"20:00:00Z"_qs, d + u"22:30:00Z"_qs)} << false
            << 12;
        // The focus runs from 15:00 to 16:00 in windowStartHour(), and 9 lies six hours before it,
        // just as 3 does for the event at 9 above. The event at 01:00 has no pull.
        QTest::newRow("focus wins over the others")
            << QList{calendarEvent(u"a"_qs, d + u"01:00:00Z"_qs, d + u"02:00:00Z"_qs)} << true << 9;
    }
    void windowStartHour()
    {
        QFETCH(QList<CalendarEvent>, events);
        QFETCH(bool, withFocus);
        QFETCH(int, start);
        std::optional<CalendarEvent> focus;
        if (withFocus)
            focus = calendarEvent(u"f"_qs, u"2024-03-05T15:00:00Z"_qs, u"2024-03-05T16:00:00Z"_qs);
        QCOMPARE(CalendarTime::windowStartHour(events, u"2024-03-05"_qs, u"UTC"_qs, focus), start);
    }

    void lanes()
    {
        using Block = CalendarTime::Block;
        // All three blocks overlap between 9.5 and 10, yet only two lanes are expected. The third
        // block shares lane 1 with b instead of opening another, so blocks in one lane may
        // overlap.
        const auto three = CalendarTime::lanes(
            {Block{u"a"_qs, 9, 10}, Block{u"b"_qs, 9, 11}, Block{u"c"_qs, 9.5, 10.5}});
        QCOMPARE(three.count, 2);
        QCOMPARE(three.lane.value(u"a"_qs), 0);
        QCOMPARE(three.lane.value(u"b"_qs), 1);
        QCOMPARE(three.lane.value(u"c"_qs), 1);

        // A block that starts when a lane ends reuses it; order is by start, not by list.
        const auto reuse =
            CalendarTime::lanes({Block{u"late"_qs, 10, 11}, Block{u"early"_qs, 9, 10}});
        QCOMPARE(reuse.count, 1);
        QCOMPARE(reuse.lane.value(u"late"_qs), 0);
        QCOMPARE(CalendarTime::lanes({}).count, 0);
    }

    void sortedByStart()
    {
        // Both ties name the same instant in different notations, so sorting has to compare
        // instants rather than text, and it must be stable to keep tie1 ahead of tie2. Unreadable
        // starts come first.
        const QList<CalendarEvent> events{
            calendarEvent(u"late"_qs, u"2024-03-05T10:00:00Z"_qs, {}),
            calendarEvent(u"tie1"_qs, u"2024-03-05T09:00:00+00:00"_qs, {}),
            calendarEvent(u"bad"_qs, u"whenever"_qs, {}),
            calendarEvent(u"tie2"_qs, u"2024-03-05T09:00:00.000Z"_qs, {}),
        };
        QStringList ids;
        for (const CalendarEvent& e : CalendarTime::sortedByStart(events))
            ids << e.id.text();
        QCOMPARE(ids, (QStringList{u"bad"_qs, u"tie1"_qs, u"tie2"_qs, u"late"_qs}));
    }

    void daySummary()
    {
        // Summary times use a 24-hour clock, unlike timeText(), and the whole text is compared,
        // line breaks included. strippingSummary() relies on that exact form to find the summary
        // again.
        const CalendarEventPart part = fixturePart(u"calendar/day_card.json"_qs);
        const QString expected =
            QStringLiteral("Calendar day (propose): Tue 5 Mar 2024 (Europe/Berlin)\n"
                           "00:00-00:00 Busy\n"
                           "09:00-09:15 Stand-up\n"
                           "11:00-12:00 Busy\n"
                           "12:30-13:30 Proposed: Lunch with Aino\n"
                           "Note: You have a gap at noon.");
        QCOMPARE(calendarSummaryText(part), std::optional(expected));

        // The day line is the part's own date whatever the zone.
        CalendarEventPart far = part;
        far.timezone = u"Pacific/Kiritimati"_qs;
        QVERIFY(calendarSummaryText(far)->startsWith(u"Calendar day (propose): Tue 5 Mar 2024"));
    }

    void eventSummary()
    {
        CalendarEventPart part = fixturePart(u"calendar/event_card.json"_qs);
        const QString expected =
            QStringLiteral("Calendar event (update)\n"
                           "Title: Design review \u270f\ufe0f\n"
                           "When: Thu 7 Mar 2024, 14:00-15:00 (America/New_York)\n"
                           "Where: Room 4 / Zoom\n"
                           "Guests: mia@example.com, lee@example.com, sam@example.com\n"
                           "Meeting link: https://zoom.example/j/1\n"
                           "Change: start: 2 PM -> 3 PM\n"
                           "Change: location: Room 2 -> Room 4 / Zoom\n"
                           "Note: Moved by an hour.");
        QCOMPARE(calendarSummaryText(part), std::optional(expected));

        // Each emptied field must take its whole line along, with no bare label left behind. The
        // link line goes once the conference state is Requested, and an all-day event shows "all
        // day" in place of its hours.
        part.event->title = QString();
        part.event->allDay = true;
        part.event->attendees.clear();
        part.event->conference->state = CalendarConference::State::Requested;
        part.changes.clear();
        part.note = std::nullopt;
        QCOMPARE(calendarSummaryText(part),
                 std::optional(u"Calendar event (update)\n"
                               "When: Thu 7 Mar 2024, all day (America/New_York)\n"
                               "Where: Room 4 / Zoom"_qs));
    }

    void summaryNeedsKnownZones()
    {
        CalendarEventPart part = fixturePart(u"calendar/event_card.json"_qs);
        // One unknown zone withholds the entire summary instead of falling back to UTC as the
        // formatters do, so no text states a time in the wrong zone.
        part.event->timezone = CanonicalText(u"Mars/Olympus"_qs);
        QCOMPARE(calendarSummaryText(part), std::nullopt);
        // Without a zone of its own the event still gets a summary. Emptying the part's zone
        // afterwards removes it, and stripping then returns the text untouched because there is
        // nothing to look for.
        part.event->timezone = std::nullopt;
        QVERIFY(calendarSummaryText(part).has_value());
        part.timezone = QString();
        QCOMPARE(calendarSummaryText(part), std::nullopt);
        QCOMPARE(strippingCalendarSummary(u"text"_qs, part), u"text"_qs);
    }

    void strippingSummary()
    {
        const CalendarEventPart part = fixturePart(u"calendar/day_card.json"_qs);
        const QString summary = *calendarSummaryText(part);
        QCOMPARE(strippingCalendarSummary(summary, part), QString());
        QCOMPARE(strippingCalendarSummary(u"Here is your day.\n\n"_qs + summary, part),
                 u"Here is your day."_qs);
        // "\r\n" before the blank line is one character and goes with the count.
        QCOMPARE(strippingCalendarSummary(u"Day\r\n\n"_qs + summary, part), u"Day"_qs);
        // A single line break does not separate the summary from the text before it, so nothing is
        // removed. A blank line is required unless the summary is the whole text.
        QCOMPARE(strippingCalendarSummary(u"Day\n"_qs + summary, part), u"Day\n"_qs + summary);
        QCOMPARE(strippingCalendarSummary(u"Other"_qs, part), u"Other"_qs);
    }

    void knownZones()
    {
        // The check takes the identifier as it stands. An offset form such as GMT+05:30 counts as
        // known, while the leading blank in " UTC" is not trimmed and makes it unknown.
        QVERIFY(isKnownTimeZone(u"UTC"));
        QVERIFY(isKnownTimeZone(u"America/New_York"));
        QVERIFY(isKnownTimeZone(u"GMT+05:30"));
        QVERIFY(!isKnownTimeZone(u""));
        QVERIFY(!isKnownTimeZone(u"america/nowhere"));
        QVERIFY(!isKnownTimeZone(u" UTC"));
    }
};

QTEST_GUILESS_MAIN(TestCalendarFormat)
#include "tst_calendar_format.moc"
