/*
 * Pins down which texts count as calendar instants and how an instant is written back. Reading is
 * strict, yielding either a UTC instant or nothing, and writing produces a single form with
 * milliseconds and a final Z. The table test feeds each accepted text through both directions, and
 * the round-trip test starts from a millisecond count instead, so an error in one direction cannot
 * pass unnoticed as a matter of notation.
 */
#include "calendar/CalendarTime.h"

#include <QTest>

using namespace VorlaCore;
using namespace Qt::StringLiterals;

class TestCalendarTime : public QObject {
    Q_OBJECT
private slots:
    // Each text either names an instant, given here as the UTC text it must write back,
    // or names nothing.
    void reading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("utc");
        QTest::newRow("whole seconds Z") << "2024-03-05T09:30:00Z"
                                         << "2024-03-05T09:30:00.000Z";
        QTest::newRow("milliseconds") << "2024-03-05T09:30:00.250Z"
                                      << "2024-03-05T09:30:00.250Z";
        QTest::newRow("one digit") << "2024-03-05T09:30:00.5Z"
                                   << "2024-03-05T09:30:00.500Z";
        // Digits past the third are cut off, not rounded, so .123999 stays at .123 and a time
        // never moves forward into the next second.
        QTest::newRow("microseconds truncated") << "2024-03-05T09:30:00.123999Z"
                                                << "2024-03-05T09:30:00.123Z";
        QTest::newRow("positive offset") << "2024-03-05T11:30:00+02:00"
                                         << "2024-03-05T09:30:00.000Z";
        // A negative offset is added to reach UTC, minutes included: 04:00 plus 5:30 is 09:30.
        // Applying the sign to the hours alone would give 08:30.
        QTest::newRow("negative half-hour offset") << "2024-03-05T04:00:00.007-05:30"
                                                   << "2024-03-05T09:30:00.007Z";
        QTest::newRow("offset crosses the year") << "2024-01-01T00:30:00+01:00"
                                                 << "2023-12-31T23:30:00.000Z";
        QTest::newRow("minus zero offset") << "2024-03-05T09:30:00-00:00"
                                           << "2024-03-05T09:30:00.000Z";
        QTest::newRow("leap day") << "2024-02-29T12:00:00Z"
                                  << "2024-02-29T12:00:00.000Z";
        QTest::newRow("before 1970") << "1969-12-31T23:59:59.999Z"
                                     << "1969-12-31T23:59:59.999Z";
        QTest::newRow("year 1") << "0001-01-01T00:00:00Z"
                                << "0001-01-01T00:00:00.000Z";

        // From here on the second column is empty, which reading() takes to mean that the text
        // must be refused. These rows cover wrong shape first and then well-shaped texts with
        // values that do not exist.
        QTest::newRow("date only") << "2024-03-05" << QString();
        QTest::newRow("no zone") << "2024-03-05T09:30:00" << QString();
        QTest::newRow("no zone with fraction") << "2024-03-05T09:30:00.250" << QString();
        QTest::newRow("no seconds") << "2024-03-05T09:30Z" << QString();
        QTest::newRow("blank for T") << "2024-03-05 09:30:00Z" << QString();
        QTest::newRow("lower-case t") << "2024-03-05t09:30:00Z" << QString();
        QTest::newRow("offset without colon") << "2024-03-05T09:30:00+0200" << QString();
        QTest::newRow("offset hours only") << "2024-03-05T09:30:00+02" << QString();
        QTest::newRow("offset out of range") << "2024-03-05T09:30:00+24:00" << QString();
        QTest::newRow("point without digits") << "2024-03-05T09:30:00.Z" << QString();
        QTest::newRow("trailing text") << "2024-03-05T09:30:00Zx" << QString();
        QTest::newRow("leading blank") << " 2024-03-05T09:30:00Z" << QString();
        QTest::newRow("short month") << "2024-3-05T09:30:00Z" << QString();
        QTest::newRow("February 30") << "2024-02-30T12:00:00Z" << QString();
        QTest::newRow("February 29 of 2023") << "2023-02-29T12:00:00Z" << QString();
        QTest::newRow("month 13") << "2024-13-01T12:00:00Z" << QString();
        QTest::newRow("day 0") << "2024-03-00T12:00:00Z" << QString();
        QTest::newRow("hour 24") << "2024-03-05T24:00:00Z" << QString();
        QTest::newRow("minute 60") << "2024-03-05T09:60:00Z" << QString();
        // A second of 60 is refused even on a date that really had a leap second, since QTime has
        // no such value.
        QTest::newRow("leap second") << "2016-12-31T23:59:60Z" << QString();
        QTest::newRow("year 0") << "0000-01-01T00:00:00Z" << QString();
        // These are Arabic-Indic digits, which QChar::isDigit also accepts, so a reader built on
        // that check would let them through. Only ASCII digits may count.
        QTest::newRow("other digits") << u"٢٠٢٤-03-05T09:30:00Z"_s << QString();
        QTest::newRow("empty") << "" << QString();
    }
    void reading()
    {
        QFETCH(QString, text);
        QFETCH(QString, utc);
        const auto instant = CalendarTime::date(text);
        // Presence is compared before the value, so a text wrongly accepted fails here as surely
        // as one wrongly refused.
        QCOMPARE(instant.has_value(), !utc.isEmpty());
        if (instant) {
            // The offset in the text is resolved on reading and not kept, so a result compares and
            // prints as UTC whatever zone it was written in.
            QCOMPARE(instant->timeSpec(), Qt::UTC);
            QCOMPARE(CalendarTime::text(*instant), utc);
        }
    }

    void formsOnTheirOwn()
    {
        // Each of the two readers takes just its own form, with or without a fraction, while
        // date() accepts both. An offset is fine in either case.
        QVERIFY(CalendarTime::fractionalISODate(u"2024-03-05T09:30:00.250Z"));
        QVERIFY(!CalendarTime::fractionalISODate(u"2024-03-05T09:30:00Z"));
        QVERIFY(CalendarTime::plainISODate(u"2024-03-05T09:30:00+01:00"));
        QVERIFY(!CalendarTime::plainISODate(u"2024-03-05T09:30:00.250Z"));
        QCOMPARE(CalendarTime::fractionalISOText(QDateTime::fromMSecsSinceEpoch(7, Qt::UTC)),
                 u"1970-01-01T00:00:00.007Z"_s);
    }

    void writingIsUtc()
    {
        // The offset is 19800 seconds, or 5:30, so 15:00 local must be written as 09:30. Printing
        // the local fields with a Z would be off by that amount.
        const QDateTime local(QDate(2024, 3, 5), QTime(15, 0, 0, 42), Qt::OffsetFromUTC,
                              5 * 3600 + 1800);
        QCOMPARE(CalendarTime::text(local), u"2024-03-05T09:30:00.042Z"_s);
        QCOMPARE(CalendarTime::text(QDateTime()), QString());
    }

    void roundTripToTheMillisecond_data()
    {
        QTest::addColumn<qint64>("msecs");
        QTest::newRow("epoch") << qint64(0);
        QTest::newRow("recent") << qint64(1'709'631'000'123);
        QTest::newRow("one millisecond before a day") << qint64(1'709'683'199'999);
        // Before the epoch the count is negative but the fraction still runs forward: this value
        // is 1969-12-17T17:03:52.109Z, ending in .109 and not .891.
        QTest::newRow("before 1970") << qint64(-1'234'567'891);
        QTest::newRow("far future") << qint64(253'402'300'799'999); // 9999-12-31T23:59:59.999Z
    }
    void roundTripToTheMillisecond()
    {
        QFETCH(qint64, msecs);
        const QDateTime instant = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
        const QString text = CalendarTime::text(instant);
        // 24 characters is the length of a four-digit year with exactly three fraction digits and
        // Z. The far future row is the last millisecond that fits this form.
        QCOMPARE(text.size(), 24);
        QVERIFY(text.endsWith(u'Z'));
        const auto back = CalendarTime::date(text);
        QVERIFY(back);
        QCOMPARE(back->toMSecsSinceEpoch(), msecs);
    }
};

QTEST_GUILESS_MAIN(TestCalendarTime)
#include "tst_calendar_time.moc"
