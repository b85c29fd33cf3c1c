#include "account/AgentUsage.h"
#include "account/DravDates.h"
#include "account/UsageSummary.h"

#include "Decoding.h"
#include "Fixtures.h"

#include <QTest>

using namespace VorlaCore;
using namespace VorlaTest;

namespace {

QDateTime at(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

AgentUsage::Allowance allowance(double total, double remaining, QString resetsAt,
                                std::optional<bool> trial = std::nullopt)
{
    return AgentUsage::Allowance{remaining, total,        std::move(resetsAt),
                                 trial,     std::nullopt, std::nullopt};
}

} // namespace

class TestUsageSummary : public QObject {
    Q_OBJECT
private slots:
    void percentText_data()
    {
        QTest::addColumn<double>("percentage");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0%";
        QTest::newRow("negative") << -3.0 << "0%";
        QTest::newRow("tiny") << 0.05 << "<0.1%";
        QTest::newRow("threshold") << 0.1 << "0.1%";
        QTest::newRow("half up of the decimal text") << 0.15 << "0.2%";
        QTest::newRow("one decimal") << 5.25 << "5.3%";
        QTest::newRow("rounds up to ten") << 9.96 << "10%";
        QTest::newRow("no decimals") << 10.5 << "11%";
        QTest::newRow("grouping") << 1234.5 << "1,235%";
    }
    void percentText()
    {
        QFETCH(double, percentage);
        QFETCH(QString, text);
        QCOMPARE(VorlaCore::percentText(percentage), text);
    }

    void creditsText_data()
    {
        QTest::addColumn<double>("credits");
        QTest::addColumn<QString>("text");
        QTest::newRow("grouping") << 1234.5 << "1,234.5";
        QTest::newRow("trailing zeros dropped") << 2.0004 << "2";
        QTest::newRow("half up") << 0.0005 << "0.001";
        QTest::newRow("decimal text, not binary") << 1.0005 << "1.001";
        QTest::newRow("large") << 1234567.0 << "1,234,567";
    }
    void creditsText()
    {
        QFETCH(double, credits);
        QFETCH(QString, text);
        QCOMPARE(VorlaCore::creditsText(credits), text);
    }

    void percentTextOfTotal()
    {
        UsageSummary summary(allowance(200, 150, "2026-03-31T00:00:00Z"),
                             at("2026-03-16T00:00:00Z"));
        QCOMPARE(summary.percentTextOf(50), std::optional<QString>("25%"));
        UsageSummary empty(allowance(0, 0, "2026-03-31T00:00:00Z"), at("2026-03-16T00:00:00Z"));
        QCOMPARE(empty.percentTextOf(50), std::nullopt);
    }

    void projection_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("remaining");
        QTest::addColumn<QString>("resetsAt");
        QTest::addColumn<QVariant>("trial");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<double>("used");
        QTest::addColumn<double>("usedShare");
        QTest::addColumn<QVariant>("elapsed");     // double or absent
        QTest::addColumn<QVariant>("dailyBudget"); // double or absent
        QTest::addColumn<QVariant>("note");        // text or absent

        const QString reset = QStringLiteral("2026-03-31T00:00:00Z");
        const QDateTime mid = at("2026-03-16T00:00:00Z");
        const QVariant none;
        const QVariant f(16.0 / 31.0);
        const QVariant budget(1000.0 / 31.0);
        QTest::newRow("runs out") << 1000.0 << 400.0 << reset << none << mid << 600.0 << 60.0 << f
                                  << budget
                                  << QVariant("At this pace your credits run out around Mar 26.");
        QTest::newRow("19%") << 1000.0 << 900.0 << reset << none << mid << 100.0 << 10.0 << f
                             << budget
                             << QVariant(QStringLiteral(
                                    "At this pace you\u2019ll use about 19% by the reset."));
        QTest::newRow("5.8%") << 1000.0 << 970.0 << reset << none << mid << 30.0 << 3.0 << f
                              << budget
                              << QVariant(QStringLiteral(
                                     "At this pace you\u2019ll use about 5.8% by the reset."));
        QTest::newRow("nothing used")
            << 1000.0 << 1000.0 << reset << none << mid << 0.0 << 0.0 << f << budget
            << QVariant(QStringLiteral("At this pace you\u2019ll use about 0% by the reset."));
        QTest::newRow("too early") << 1000.0 << 400.0 << reset << none << at("2026-03-02T00:00:00Z")
                                   << 600.0 << 60.0 << QVariant(2.0 / 31.0) << none << none;
        QTest::newRow("trial") << 1000.0 << 400.0 << reset << QVariant(true) << mid << 600.0 << 60.0
                               << none << none << none;
        QTest::newRow("trial false")
            << 1000.0 << 900.0 << reset << QVariant(false) << mid << 100.0 << 10.0 << f << budget
            << QVariant(QStringLiteral("At this pace you\u2019ll use about 19% by the reset."));
        QTest::newRow("unreadable reset") << 1000.0 << 400.0 << "2026-03-31" << none << mid << 600.0
                                          << 60.0 << none << none << none;
        QTest::newRow("fractional reset")
            << 1000.0 << 900.0 << "2026-03-31T00:00:00.000Z" << none << mid << 100.0 << 10.0 << f
            << budget
            << QVariant(QStringLiteral("At this pace you\u2019ll use about 19% by the reset."));
        QTest::newRow("before the start")
            << 1000.0 << 900.0 << reset << none << at("2026-02-01T00:00:00Z") << 100.0 << 10.0
            << QVariant(0.0) << none << none;
        // Two period lengths in, one and a half totals used: the run-out falls after the reset.
        QTest::newRow("after the reset")
            << 1000.0 << -500.0 << reset << none << at("2026-05-01T00:00:00Z") << 1500.0 << 100.0
            << QVariant(1.0) << budget
            << QVariant(QStringLiteral("At this pace you\u2019ll use about 150% by the reset."));
        QTest::newRow("remaining above total")
            << 1000.0 << 1200.0 << reset << none << mid << 0.0 << 0.0 << f << budget
            << QVariant(QStringLiteral("At this pace you\u2019ll use about 0% by the reset."));
        QTest::newRow("zero total")
            << 0.0 << 0.0 << reset << none << mid << 0.0 << 100.0 << f << none << none;
        // A use so small that the pace would need millions of years: no instant is built.
        QTest::newRow("tiny use") << 1e9 << (1e9 - 1) << reset << none << mid << 1.0 << 1e-7 << f
                                  << QVariant(1e9 / 31.0)
                                  << QVariant(QStringLiteral(
                                         "At this pace you\u2019ll use about <0.1% by the reset."));
    }
    void projection()
    {
        QFETCH(double, total);
        QFETCH(double, remaining);
        QFETCH(QString, resetsAt);
        QFETCH(QVariant, trial);
        QFETCH(QDateTime, now);
        QFETCH(double, used);
        QFETCH(double, usedShare);
        QFETCH(QVariant, elapsed);
        QFETCH(QVariant, dailyBudget);
        QFETCH(QVariant, note);

        AgentUsage::Allowance given = allowance(total, remaining, resetsAt);
        if (trial.isValid())
            given.trial = trial.toBool();
        const UsageSummary summary(given, now);
        QCOMPARE(summary.total, total);
        QCOMPARE(summary.used, used);
        QCOMPARE(summary.usedShare, usedShare);
        QCOMPARE(summary.trial, trial.isValid() && trial.toBool());
        QCOMPARE(summary.elapsed.has_value(), elapsed.isValid());
        if (elapsed.isValid())
            QCOMPARE(*summary.elapsed, elapsed.toDouble());
        QCOMPARE(summary.dailyBudget.has_value(), dailyBudget.isValid());
        if (dailyBudget.isValid())
            QCOMPARE(*summary.dailyBudget, dailyBudget.toDouble());
        QCOMPARE(summary.note, note.isValid() ? std::optional(note.toString()) : std::nullopt);
        QCOMPARE(summary.sharedTopup, 0.0);
        QCOMPARE(summary.topupUsed, 0.0);
    }

    void topUpsAreCopied()
    {
        AgentUsage::Allowance given = allowance(10, 5, "2026-03-31T00:00:00Z");
        given.sharedTopupCredits = 3.5;
        given.personalTopupUsedCredits = 1.25;
        const UsageSummary summary(given, at("2026-03-16T00:00:00Z"));
        QCOMPARE(summary.sharedTopup, 3.5);
        QCOMPARE(summary.topupUsed, 1.25);
    }

    void periodStart_data()
    {
        QTest::addColumn<QString>("reset");
        QTest::addColumn<QString>("start");
        QTest::newRow("31st after February") << "2026-03-31T09:30:15.250Z"
                                             << "2026-02-28T09:30:15Z";
        QTest::newRow("leap February") << "2024-03-30T12:00:00Z"
                                       << "2024-02-29T12:00:00Z";
        QTest::newRow("across the year") << "2026-01-15T00:00:00Z"
                                         << "2025-12-15T00:00:00Z";
        QTest::newRow("31st after a 30-day month") << "2026-05-31T08:00:00Z"
                                                   << "2026-04-30T08:00:00Z";
        QTest::newRow("first of March") << "2026-03-01T06:07:08Z"
                                        << "2026-02-01T06:07:08Z";
        QTest::newRow("offset read as UTC") << "2026-03-01T01:00:00+02:00"
                                            << "2026-01-28T23:00:00Z";
    }
    void periodStart()
    {
        QFETCH(QString, reset);
        QFETCH(QString, start);
        const std::optional<QDateTime> resetAt = DravDates::instant(reset);
        QVERIFY(resetAt);
        const std::optional<QDateTime> begun = DravDates::periodStart(*resetAt);
        QVERIFY(begun);
        QCOMPARE(*begun, at(start.toLatin1().constData()));
        QCOMPARE(begun->time().msec(), 0);
    }

    void instantForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("read");
        QTest::newRow("whole seconds") << "2026-03-31T09:30:15Z" << true;
        QTest::newRow("fraction") << "2026-03-31T09:30:15.250Z" << true;
        QTest::newRow("offset") << "2026-03-31T11:30:15+02:00" << true;
        QTest::newRow("date alone") << "2026-03-31" << false;
        QTest::newRow("no zone") << "2026-03-31T09:30:15" << false;
        QTest::newRow("space") << "2026-03-31 09:30:15Z" << false;
        QTest::newRow("no such day") << "2026-02-30T09:30:15Z" << false;
    }
    void instantForms()
    {
        QFETCH(QString, text);
        QFETCH(bool, read);
        const std::optional<QDateTime> instant = DravDates::instant(text);
        QCOMPARE(instant.has_value(), read);
        if (read)
            QCOMPARE(instant->toUTC().time().second(), 15);
    }

    void dayText()
    {
        QCOMPARE(DravDates::dayText(at("2026-03-05T23:59:59Z")), QStringLiteral("Mar 5"));
        QCOMPARE(DravDates::dayText(at("2025-12-15T00:00:00Z")), QStringLiteral("Dec 15"));
        // Shown in UTC, whatever the offset the instant was read with.
        QCOMPARE(DravDates::dayText(*DravDates::instant(u"2026-03-06T01:00:00+02:00")),
                 QStringLiteral("Mar 5"));
    }

    void decodesTheUsage()
    {
        const auto usage = decodeBody<AgentUsage>(
            R"({"points":[{"date":"2026-03-01","credits":2.5}],)"
            R"("allowance":{"remaining":1,"organizationTotal":2,"resetsAt":"x"}})");
        VORLA_VERIFY_DECODED(usage);
        QCOMPARE(usage->points, (QList<AgentUsage::Point>{{"2026-03-01", 2.5}}));
        QCOMPARE(usage->allowance,
                 (AgentUsage::Allowance{1, 2, "x", std::nullopt, std::nullopt, std::nullopt}));

        const auto withoutAllowance = decodeBody<AgentUsage>(R"({"points":[],"allowance":null})");
        VORLA_VERIFY_DECODED(withoutAllowance);
        QVERIFY(!withoutAllowance->allowance);

        const auto noReset = decodeBody<AgentUsage>(
            R"({"points":[],"allowance":{"remaining":1,"organizationTotal":2}})");
        QVERIFY(!noReset);
        QCOMPARE(noReset.error().path, QStringLiteral("allowance.resetsAt"));
        const auto badTrial = decodeBody<AgentUsage>(
            R"({"points":[],"allowance":{"remaining":1,"organizationTotal":2,"resetsAt":"x","trial":"yes"}})");
        QVERIFY(!badTrial);
        const auto badCredits =
            decodeBody<AgentUsage>(R"({"points":[{"date":"d","credits":"2"}]})");
        QVERIFY(!badCredits);
        QCOMPARE(badCredits.error().path, QStringLiteral("points[0].credits"));
        QVERIFY(!decodeBody<AgentUsage>(R"({"allowance":null})"));
    }
};

QTEST_GUILESS_MAIN(TestUsageSummary)
#include "tst_usage_summary.moc"
