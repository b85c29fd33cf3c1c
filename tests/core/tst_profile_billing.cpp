/*
 * Checks how billing JSON becomes a plan, and how the plan's end, kept as text, is read when a
 * question is asked. A fixed clock is passed into each call, so the results do not depend on the
 * day the tests run. Decoding keeps end texts that are not dates; the later questions then answer
 * "not ended" or "no days". The data tables feed one plan built by a helper, in which just the
 * trial flag and the end text vary.
 */
#include "account/ProfileBilling.h"
#include "account/ProfileSummary.h"

#include "Decoding.h"

#include <QTest>

using namespace VorlaCore;

namespace {

// A mistyped literal gives an invalid QDateTime, not an error, so a new row needs a full ISO text
// with its zone, such as a trailing Z.
QDateTime at(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

// The active flag stays true here, so a row that expects an ended service shows that the date
// alone decides.
ProfileBilling billing(bool trial, const char* serviceEnd)
{
    return ProfileBilling{ProfileBilling::Plan{"Team", trial, true, serviceEnd}, true};
}

} // namespace

class TestProfileBilling : public QObject {
    Q_OBJECT
private slots:
    void decoding()
    {
        // The unknown member "extra" must not make decoding fail.
        const auto full = decodeBody<ProfileBilling>(
            R"({"current":{"name":"Pro","trial":true,"serviceActive":false,)"
            R"("serviceEnd":"2026-03-01T00:00:00Z"},"canManage":true,"extra":1})");
        VORLA_VERIFY_DECODED(full);
        QCOMPARE(*full,
                 (ProfileBilling{ProfileBilling::Plan{"Pro", true, false, "2026-03-01T00:00:00Z"},
                                 true}));

        // Without a plan nothing ends and nothing is counted, even with clocks far after and far
        // before any likely end.
        const auto none = decodeBody<ProfileBilling>(R"({"current":null,"canManage":false})");
        VORLA_VERIFY_DECODED(none);
        QVERIFY(!none->current);
        QVERIFY(!none->hasServiceEnded(at("2100-01-01T00:00:00Z")));
        QCOMPARE(none->trialDaysLeft(at("2000-01-01T00:00:00Z"), QTimeZone::utc()), std::nullopt);

        QVERIFY(!decodeBody<ProfileBilling>(R"({"current":null})"));
        // One missing member inside the plan fails the whole body, and the error path leads to it
        // through its parent.
        const auto noEnd = decodeBody<ProfileBilling>(
            R"({"current":{"name":"Pro","trial":true,"serviceActive":false},"canManage":true})");
        QVERIFY(!noEnd);
        QCOMPARE(noEnd.error().path, QStringLiteral("current.serviceEnd"));
        QVERIFY(!decodeBody<ProfileBilling>(R"({"canManage":"yes"})"));

        // The join date is kept as text, so any string decodes, but a number does not.
        const auto profile = decodeBody<ProfileSummary>(R"({"joinedAt":"whenever"})");
        VORLA_VERIFY_DECODED(profile);
        QCOMPARE(profile->joinedAt, QStringLiteral("whenever"));
        QVERIFY(!decodeBody<ProfileSummary>(R"({"joinedAt":3})"));
    }

    void hasServiceEnded_data()
    {
        QTest::addColumn<QString>("serviceEnd");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<bool>("ended");
        QTest::newRow("at the end") << "2026-03-01T00:00:00Z" << at("2026-03-01T00:00:00Z") << true;
        QTest::newRow("a millisecond before")
            << "2026-03-01T00:00:00Z" << at("2026-02-28T23:59:59.999Z") << false;
        QTest::newRow("fraction, after")
            << "2026-03-01T00:00:00.123Z" << at("2026-03-01T00:00:00.124Z") << true;
        QTest::newRow("fraction, before")
            << "2026-03-01T00:00:00.123Z" << at("2026-03-01T00:00:00.122Z") << false;
        // 02:00 at +02:00 is midnight UTC, so instants must be compared, not texts.
        QTest::newRow("offset") << "2026-03-01T02:00:00+02:00" << at("2026-03-01T00:00:00Z")
                                << true;
        QTest::newRow("not a date") << "soon" << at("2100-01-01T00:00:00Z") << false;
        QTest::newRow("date alone") << "2026-03-01" << at("2100-01-01T00:00:00Z") << false;
    }
    void hasServiceEnded()
    {
        QFETCH(QString, serviceEnd);
        QFETCH(QDateTime, date);
        QFETCH(bool, ended);
        QCOMPARE(billing(false, serviceEnd.toLatin1().constData()).hasServiceEnded(date), ended);
    }

    // Days are calendar days in the given zone, not blocks of 24 hours. In the Berlin row, now is
    // 00:30 on 29 March and the end is 00:30 on 31 March, which makes 2 days although just 47
    // hours lie between.
    void trialDaysLeft_data()
    {
        QTest::addColumn<bool>("trial");
        QTest::addColumn<QString>("serviceEnd");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QVariant>("days"); // int or absent

        const QVariant none;
        QTest::newRow("later today") << true << "2026-03-01T23:00:00Z" << at("2026-03-01T01:00:00Z")
                                     << QByteArray("UTC") << QVariant(0);
        QTest::newRow("just after midnight tomorrow")
            << true << "2026-03-02T00:00:00Z" << at("2026-03-01T23:59:59Z") << QByteArray("UTC")
            << QVariant(1);
        QTest::newRow("late tomorrow")
            << true << "2026-03-02T23:59:59Z" << at("2026-03-01T00:00:00Z") << QByteArray("UTC")
            << QVariant(1);
        QTest::newRow("fractional end")
            << true << "2026-03-04T00:00:00.123Z" << at("2026-03-01T12:00:00Z") << QByteArray("UTC")
            << QVariant(3);
        // Midnight UTC is still the previous evening in New York.
        QTest::newRow("day of the zone")
            << true << "2026-03-03T02:00:00Z" << at("2026-03-01T12:00:00Z")
            << QByteArray("America/New_York") << QVariant(1);
        // Berlin moves to summer time on 29 March 2026: that day has 23 hours.
        QTest::newRow("across the clock change")
            << true << "2026-03-30T22:30:00Z" << at("2026-03-28T23:30:00Z")
            << QByteArray("Europe/Berlin") << QVariant(2);
        // At the very end the answer is already absent, not 0, in step with hasServiceEnded().
        QTest::newRow("at the end") << true << "2026-03-01T00:00:00Z" << at("2026-03-01T00:00:00Z")
                                    << QByteArray("UTC") << none;
        QTest::newRow("ended") << true << "2026-03-01T00:00:00Z" << at("2026-03-05T00:00:00Z")
                               << QByteArray("UTC") << none;
        QTest::newRow("not a trial") << false << "2026-03-09T00:00:00Z"
                                     << at("2026-03-01T00:00:00Z") << QByteArray("UTC") << none;
        QTest::newRow("unreadable end")
            << true << "next week" << at("2026-03-01T00:00:00Z") << QByteArray("UTC") << none;
        QTest::newRow("invalid zone")
            << true << "2026-03-09T00:00:00Z" << at("2026-03-01T00:00:00Z")
            << QByteArray("Nowhere/Land") << none;
    }
    void trialDaysLeft()
    {
        QFETCH(bool, trial);
        QFETCH(QString, serviceEnd);
        QFETCH(QDateTime, now);
        QFETCH(QByteArray, zone);
        QFETCH(QVariant, days);
        const QTimeZone timeZone(zone);
        // A machine without time zone data would also give an invalid zone, and so a misleading
        // absent count; this check reports that cause first.
        if (zone != "Nowhere/Land")
            QVERIFY(timeZone.isValid());
        // toInt() turns an invalid QVariant into 0, a real answer here, so validity is tested
        // first.
        QCOMPARE(billing(trial, serviceEnd.toLatin1().constData()).trialDaysLeft(now, timeZone),
                 days.isValid() ? std::optional(days.toInt()) : std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestProfileBilling)
#include "tst_profile_billing.moc"
