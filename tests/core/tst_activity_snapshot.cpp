/*
 * Checks how an agent activity snapshot is decoded from JSON and what is derived from it: the
 * entry that counts as current and the label of an entry. The decoding tests share one fixture,
 * which is either compared field by field or changed in a single member so that the kind and path
 * of the error can be checked. The tests for the derived values bypass JSON and build their
 * entries with the entry helper. Slots ending in _data supply the rows for the slot of the same
 * name.
 */
#include "wire/AgentActivitySnapshot.h"

#include "Fixtures.h"

#include <QRegularExpression>
#include <QTest>

using namespace VorlaCore;
using Kind = DecodeError::Kind;
using Entry = AgentActivitySnapshot::Entry;

namespace {

// Builds an entry from the values that the selection and label tests vary; explanation, steps and
// site are left untouched. The executions parameter is a count, not an id: 3 gives the list 100,
// 101, 102, and 0 gives an entry that cannot be current.
Entry entry(const QString& id, double updatedAt, qsizetype executions,
            const QString& type = QStringLiteral("plan"), qint64 revision = 1)
{
    Entry e;
    e.id = id;
    e.revision = revision;
    e.updatedAt = updatedAt;
    e.activity.type = type;
    e.activity.summary = QStringLiteral("summary");
    for (qsizetype i = 0; i < executions; ++i)
        e.executions.append(100 + i);
    return e;
}

} // namespace

// Lets these types travel through the test table, where addColumn stores them and QFETCH reads
// them back. The macros belong at global scope, outside the namespaces.
Q_DECLARE_METATYPE(DecodeError::Kind)
Q_DECLARE_METATYPE(VorlaCore::AgentActivitySnapshot::Entry)

class TestActivitySnapshot : public QObject {
    Q_OBJECT
private slots:
    // The strings are repeated literally so that changing a constant fails here. The fixture
    // carries the same contract version.
    void constants()
    {
        QCOMPARE(AgentActivitySnapshot::supportedContractVersion,
                 QStringLiteral("skelvane.todos/1"));
        QCOMPARE(AgentActivitySnapshot::queryItemName, QStringLiteral("include_todos"));
    }

    void decodesEveryField()
    {
        const auto snapshot = AgentActivitySnapshot::fromJson(
            VorlaTest::fixtureObject("wire/activity_snapshot.json"));
        QVERIFY(snapshot);
        QCOMPARE(snapshot->contractVersion, QStringLiteral("skelvane.todos/1"));
        // The fraction must survive decoding; reading the time as whole seconds would fail here
        // and again at updatedAt.
        QCOMPARE(snapshot->observedAt, 1718000000.25);
        QCOMPARE(snapshot->mainRunning, true);
        QCOMPARE(snapshot->activities.size(), 2);

        const Entry& plan = snapshot->activities.at(0);
        QCOMPARE(plan.id, QStringLiteral("todo-plan"));
        QCOMPARE(plan.revision, 3);
        QCOMPARE(plan.updatedAt, 1717999990.5);
        QCOMPARE(plan.executions, (QList<qint64>{41, 42}));
        QCOMPARE(plan.activity.type, QStringLiteral("plan"));
        QCOMPARE(plan.activity.summary, QStringLiteral("Draft the report"));
        QCOMPARE(plan.activity.explanation, QStringLiteral("Three steps"));
        QCOMPARE(plan.activity.site, QStringLiteral("docs.example.com"));
        using Step = AgentActivitySnapshot::Detail::Step;
        QCOMPARE(plan.activity.steps,
                 (QList<Step>{
                     {QStringLiteral("s1"), QStringLiteral("Collect"), QStringLiteral("done")},
                     {QStringLiteral("s2"), QStringLiteral("Write"), QStringLiteral("running")}}));

        // A detail without explanation and site, with null steps, has all three absent.
        const Entry& browse = snapshot->activities.at(1);
        // An empty executions list is valid and differs from a missing one, which the rejects rows
        // expect to fail.
        QVERIFY(browse.executions.isEmpty());
        QVERIFY(!browse.activity.explanation);
        QVERIFY(!browse.activity.steps);
        QVERIFY(!browse.activity.site);

        // Only the entry with executions can be current.
        QCOMPARE(snapshot->currentEntry(), plan);
    }

    // Each row damages one member of the valid fixture, so the reported error can come from that
    // change alone. The dotted member path uses numbers for list positions:
    // "activities.1.updatedAt" is in the second entry.
    void rejects_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<Kind>("kind");
        // Undefined stands for a member that is not there and leads to KeyNotFound, while Null is
        // a member that is present without a value and leads to ValueNotFound. The two must not be
        // mixed up in the rows.
        const QJsonValue missing(QJsonValue::Undefined);
        const QJsonValue null(QJsonValue::Null);
        QTest::newRow("missing mainRunning") << "mainRunning" << missing << Kind::KeyNotFound;
        QTest::newRow("mainRunning as text")
            << "mainRunning" << QJsonValue("true") << Kind::TypeMismatch;
        QTest::newRow("null activities") << "activities" << null << Kind::ValueNotFound;
        QTest::newRow("observedAt as text")
            << "observedAt" << QJsonValue("1718000000") << Kind::TypeMismatch;
        QTest::newRow("missing contractVersion")
            << "contractVersion" << missing << Kind::KeyNotFound;
        QTest::newRow("entry without executions")
            << "activities.0.executions" << missing << Kind::KeyNotFound;
        QTest::newRow("null executions")
            << "activities.1.executions" << null << Kind::ValueNotFound;
        // 1.5 is a number, so the type is right, but it is not a whole number: DataCorrupted. Text
        // in place of a number, as in the observedAt row, is a TypeMismatch.
        QTest::newRow("fractional revision")
            << "activities.0.revision" << QJsonValue(1.5) << Kind::DataCorrupted;
        QTest::newRow("missing updatedAt")
            << "activities.1.updatedAt" << missing << Kind::KeyNotFound;
        QTest::newRow("missing summary")
            << "activities.0.activity.summary" << missing << Kind::KeyNotFound;
        // The site may be absent, but when it is present it must be text.
        QTest::newRow("numeric site")
            << "activities.0.activity.site" << QJsonValue(1) << Kind::TypeMismatch;
        QTest::newRow("step without status")
            << "activities.0.activity.steps.1.status" << missing << Kind::KeyNotFound;
    }
    void rejects()
    {
        QFETCH(QString, member);
        QFETCH(QJsonValue, value);
        QFETCH(Kind, kind);
        const auto snapshot = AgentActivitySnapshot::fromJson(VorlaTest::withMember(
            VorlaTest::fixtureObject("wire/activity_snapshot.json"), member, value));
        QVERIFY(!snapshot);
        QCOMPARE(snapshot.error().kind, kind);
        // "activities.0.executions" is reported as "activities[0].executions".
        QString path = member;
        // Replaces each dot followed by digits, so nested lists work too:
        // "activities.0.activity.steps.1.status" becomes "activities[0].activity.steps[1].status".
        path.replace(QRegularExpression(QStringLiteral("\\.(\\d+)")), QStringLiteral("[\\1]"));
        QCOMPARE(snapshot.error().path, path);
    }

    // The first element, 1, is valid and the second, 2.5, is not. The error must name the element
    // at fault, index 1, and not just the list.
    void fractionalExecutionFails()
    {
        const QJsonObject object =
            VorlaTest::withMember(VorlaTest::fixtureObject("wire/activity_snapshot.json"),
                                  u"activities[0].executions", QJsonArray{1, 2.5});
        const auto snapshot = AgentActivitySnapshot::fromJson(object);
        QVERIFY(!snapshot);
        QCOMPARE(snapshot.error().kind, Kind::DataCorrupted);
        QCOMPARE(snapshot.error().path, QStringLiteral("activities[0].executions[1]"));
    }

    // The rows spell out the selection rule step by step: entries without executions drop out, the
    // latest updatedAt wins, a tie goes to the lower id, and equal ids fall back to list order.
    void currentEntry_data()
    {
        QTest::addColumn<QList<Entry>>("activities");
        QTest::addColumn<int>("current"); // index, -1 for none
        QTest::newRow("no activities") << QList<Entry>{} << -1;
        QTest::newRow("no executions anywhere")
            << QList<Entry>{entry("a", 100, 0), entry("b", 200, 0)} << -1;
        // z is the latest at 300 but has no executions, so it drops out. x at 200 then beats y at
        // 100, although y has more executions. The next row reverses the list to show that
        // position does not matter here.
        QTest::newRow("later wins, listed first")
            << QList<Entry>{entry("x", 200, 1), entry("y", 100, 3), entry("z", 300, 0)} << 0;
        QTest::newRow("later wins, listed last")
            << QList<Entry>{entry("z", 300, 0), entry("y", 100, 3), entry("x", 200, 1)} << 2;
        QTest::newRow("tie goes to lower id")
            << QList<Entry>{entry("b", 100, 1), entry("a", 100, 1)} << 1;
        // b has revision 9 against 1 for a, yet a wins the tie on its id.
        QTest::newRow("revision plays no part")
            << QList<Entry>{entry("b", 100, 1, "plan", 9), entry("a", 100, 1, "plan", 1)} << 1;
        // B is U+0042 and a is U+0061, so B is lower. An order that ignores case would pick index
        // 0.
        QTest::newRow("upper case sorts before lower case")
            << QList<Entry>{entry("a", 100, 1), entry("B", 100, 1)} << 1;
        QTest::newRow("prefix is lower")
            << QList<Entry>{entry("ab", 100, 1), entry("a", 100, 1)} << 1;
        // U+FFFD is below U+1F600, although its UTF-16 unit is above the surrogate 0xD83D.
        QTest::newRow("code point order, not UTF-16")
            << QList<Entry>{entry(QStringLiteral("\U0001F600"), 100, 1),
                            entry(QStringLiteral("\uFFFD"), 100, 1)}
            << 1;
        // U+00E9 is below U+FFFD, so the second entry wins.
        QTest::newRow("code point order, BMP")
            << QList<Entry>{entry(QStringLiteral("\uFFFD"), 100, 1),
                            entry(QStringLiteral("\u00E9"), 100, 1)}
            << 1;
        // Canonically equivalent prefixes compare equal: the composed "éa" is below "éb"
        // even when the latter is spelled with a combining accent.
        QTest::newRow("canonical equivalence")
            << QList<Entry>{entry(QStringLiteral("e\u0301b"), 100, 1),
                            entry(QStringLiteral("\u00E9a"), 100, 1)}
            << 1;
        // The types differ so that the comparison can tell which of the two entries was chosen.
        QTest::newRow("equal ids keep list order")
            << QList<Entry>{entry("same", 100, 1, "browsing"), entry("same", 100, 1, "plan")} << 0;
    }
    void currentEntry()
    {
        QFETCH(QList<Entry>, activities);
        QFETCH(int, current);
        AgentActivitySnapshot snapshot;
        snapshot.contractVersion = AgentActivitySnapshot::supportedContractVersion;
        snapshot.activities = activities;
        const std::optional<Entry> chosen = snapshot.currentEntry();
        // A negative index means that no entry may be chosen. It has to be handled first because
        // at() needs a valid position.
        if (current < 0)
            QCOMPARE(chosen, std::nullopt);
        else
            QCOMPARE(chosen, activities.at(current));
    }

    // The type is matched exactly, including case. "browsing" gives Browsing whatever the number
    // of executions, "plan" gives Working with exactly one execution, and the other combinations
    // in the table give Reasoning.
    void label_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("executions");
        QTest::addColumn<QString>("label");
        QTest::newRow("browsing without executions") << "browsing" << 0 << "Browsing";
        QTest::newRow("browsing with executions") << "browsing" << 2 << "Browsing";
        QTest::newRow("plan with one") << "plan" << 1 << "Working";
        QTest::newRow("plan with two") << "plan" << 2 << "Reasoning";
        QTest::newRow("plan with none") << "plan" << 0 << "Reasoning";
        QTest::newRow("capitalised browsing") << "Browsing" << 0 << "Reasoning";
        QTest::newRow("capitalised plan") << "Plan" << 1 << "Reasoning";
        QTest::newRow("other kind") << "search" << 1 << "Reasoning";
    }
    void label()
    {
        QFETCH(QString, type);
        QFETCH(int, executions);
        QFETCH(QString, label);
        // The id and the time are fillers; the rows vary just the type and the number of
        // executions.
        QCOMPARE(entry(QStringLiteral("id"), 1, executions, type).label(), label);
    }
};

QTEST_GUILESS_MAIN(TestActivitySnapshot)
#include "tst_activity_snapshot.moc"
