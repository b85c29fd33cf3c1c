/*
 * Checks how identity, agent list and agent lifecycle JSON is decoded, and how one assistant is
 * picked from a list of agents. The rejection tests start from valid JSON and spoil one part of
 * it, then compare the kind of error and the path it reports. Fixtures supply the valid documents,
 * so the expected values here have to change along with them. The selection tests use generated
 * agents instead and compare the result with an entry of the same list.
 */
#include "text/StrictText.h"
#include "wire/Agent.h"
#include "wire/Identity.h"

#include "Fixtures.h"

#include <QTest>

using namespace VorlaCore;
using Kind = DecodeError::Kind;

namespace {

// Both ids are dereferenced without a check while the program starts, so the literals must remain
// valid UUIDs. They also have to match the ids in the agent fixtures.
const QUuid assistantId = *parseUuid(u"0f8fad5b-d9cb-469f-a165-70867728950e");
const QUuid workerId = *parseUuid(u"7c9e6679-7425-40de-944b-e07fc1f90ae7");

// A version 5 UUID is computed from a namespace and a name, so the same `n` gives the same id in
// every run and different numbers give different ids. Agents in one list therefore never compare
// equal by accident.
Agent agent(int n, const QString& runtime, std::optional<bool> createdByCurrentUser,
            std::optional<bool> billingLocked = std::nullopt)
{
    return Agent{QUuid::createUuidV5(assistantId, QString::number(n)),
                 QStringLiteral("Agent %1").arg(n), runtime, createdByCurrentUser, billingLocked};
}

} // namespace

// Qt Test stores table values through the meta-type system, which needs to know these types for
// the Kind and agent list columns. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(DecodeError::Kind)
Q_DECLARE_METATYPE(VorlaCore::Agent)

class TestIdentityAgent : public QObject {
    Q_OBJECT
private slots:
    // Covers the complete fixture, including the optional members, so that a member which silently
    // decodes as absent fails here.
    void identityDecodesEveryField()
    {
        const auto identity = Identity::fromJson(VorlaTest::fixtureObject("wire/identity.json"));
        QVERIFY(identity);
        QCOMPARE(identity->membership, Identity::Membership{QStringLiteral("owner")});
        QCOMPARE(identity->user.id, QStringLiteral("user_01"));
        QCOMPARE(identity->user.name, QStringLiteral(" Ada Lovelace ")); // not trimmed
        QCOMPARE(identity->user.email, QStringLiteral("ada@example.com"));
        QCOMPARE(identity->user.timezone, QStringLiteral("Europe/London"));
        QCOMPARE(identity->user.image, QStringLiteral("https://example.com/ada.png"));
        QCOMPARE(identity->activeOrganization.id, QStringLiteral("org_01"));
        QCOMPARE(identity->activeOrganization.name, QStringLiteral("Analytical Engines"));
        // Comparing with an optional that holds false makes an absent value fail; testing for
        // falsehood alone would not tell the two apart.
        QCOMPARE(identity->activeOrganization.deactivated, std::optional<bool>(false));
    }

    void identityOptionals()
    {
        const QJsonObject base = VorlaTest::fixtureObject("wire/identity.json");
        // Undefined removes the member, while Null keeps it with a null value. The sparse object
        // mixes both, since an optional member must read as absent either way.
        QJsonObject sparse = VorlaTest::withMember(base, u"membership", QJsonValue::Undefined);
        sparse = VorlaTest::withMember(sparse, u"user.timezone", QJsonValue::Null);
        sparse = VorlaTest::withMember(sparse, u"user.image", QJsonValue::Undefined);
        sparse =
            VorlaTest::withMember(sparse, u"activeOrganization.deactivated", QJsonValue::Undefined);
        const auto identity = Identity::fromJson(sparse);
        QVERIFY(identity);
        QVERIFY(!identity->membership);
        QVERIFY(!identity->user.timezone);
        QVERIFY(!identity->user.image);
        QVERIFY(!identity->activeOrganization.deactivated); // absent, not false

        // The sparse object had no membership key at all; this one has the key with a null value,
        // and the result must be the same.
        const auto nullMembership =
            Identity::fromJson(VorlaTest::withMember(base, u"membership", QJsonValue::Null));
        QVERIFY(nullMembership);
        QVERIFY(!nullMembership->membership);

        // Absent and false are different values; equality sees every field.
        const auto withFalse = Identity::fromJson(base);
        const auto withAbsent = Identity::fromJson(
            VorlaTest::withMember(base, u"activeOrganization.deactivated", QJsonValue::Undefined));
        // Both results must hold a value before they are dereferenced below; QVERIFY leaves the
        // slot when one does not.
        QVERIFY(withFalse && withAbsent);
        QCOMPARE_NE(*withFalse, *withAbsent);
        QCOMPARE(*withFalse, Identity::fromJson(base).value());
    }

    void identityRejects_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("path");
        // Dropping a required member gives KeyNotFound and setting it to null gives ValueNotFound,
        // so the two values lead to different kinds in the rows below.
        const QJsonValue missing(QJsonValue::Undefined);
        const QJsonValue null(QJsonValue::Null);
        // Membership may be absent, but once the object is there its role is required. The path
        // names the role that was looked for, not the object that lacks it.
        QTest::newRow("empty membership")
            << "membership" << QJsonValue(QJsonObject{}) << Kind::KeyNotFound << "membership.role";
        QTest::newRow("membership not an object")
            << "membership" << QJsonValue("owner") << Kind::TypeMismatch << "membership";
        QTest::newRow("null role")
            << "membership.role" << null << Kind::ValueNotFound << "membership.role";
        QTest::newRow("missing user") << "user" << missing << Kind::KeyNotFound << "user";
        QTest::newRow("null user") << "user" << null << Kind::ValueNotFound << "user";
        QTest::newRow("missing email")
            << "user.email" << missing << Kind::KeyNotFound << "user.email";
        QTest::newRow("null name") << "user.name" << null << Kind::ValueNotFound << "user.name";
        QTest::newRow("numeric id")
            << "user.id" << QJsonValue(1) << Kind::TypeMismatch << "user.id";
        // Optional does not mean lenient: a value of the wrong type is an error and is not treated
        // as absent.
        QTest::newRow("mistyped optional timezone")
            << "user.timezone" << QJsonValue(0) << Kind::TypeMismatch << "user.timezone";
        QTest::newRow("missing organization")
            << "activeOrganization" << missing << Kind::KeyNotFound << "activeOrganization";
        QTest::newRow("organization without id")
            << "activeOrganization.id" << missing << Kind::KeyNotFound << "activeOrganization.id";
        // The text "false" is not converted to a boolean.
        QTest::newRow("deactivated as text")
            << "activeOrganization.deactivated" << QJsonValue("false") << Kind::TypeMismatch
            << "activeOrganization.deactivated";
    }
    void identityRejects()
    {
        QFETCH(QString, member);
        QFETCH(QJsonValue, value);
        QFETCH(Kind, kind);
        QFETCH(QString, path);
        // The rest of the fixture stays valid, so the one replaced member is the sole cause of the
        // failure.
        const QJsonObject object =
            VorlaTest::withMember(VorlaTest::fixtureObject("wire/identity.json"), member, value);
        const auto identity = Identity::fromJson(object);
        QVERIFY(!identity);
        QCOMPARE(identity.error().kind, kind);
        // Many rows share a kind, so the path is what shows that decoding stopped at the intended
        // member.
        QCOMPARE(identity.error().path, path);
    }

    void agentListDecodes()
    {
        const auto agents = decodeBody<QList<Agent>>(VorlaTest::fixtureBytes("wire/agents.json"));
        QVERIFY(agents);
        QCOMPARE(agents->size(), 3);
        // Upper- and lower-case text of one id decode to the same identifier.
        QCOMPARE(agents->at(0).id, assistantId);
        QCOMPARE(agents->at(1).id, assistantId);
        // The two entries must agree in every field, so the fixture may vary the spelling of the
        // id and null versus absent, but nothing else that is decoded.
        QCOMPARE(agents->at(0), agents->at(1)); // null createdByCurrentUser reads as absent
        // The outer parentheses keep the commas inside the braces from being read as separate
        // macro arguments. The last two values are createdByCurrentUser and billingLocked.
        QCOMPARE(agents->at(0), (Agent{assistantId, QStringLiteral("Assistant"),
                                       QStringLiteral("assistant"), std::nullopt, true}));
        QCOMPARE(agents->at(2), (Agent{workerId, QStringLiteral("Research"),
                                       QStringLiteral("worker"), false, std::nullopt}));
        // The third agent is a worker, so the choice falls on one of the first two, which are
        // equal. Which of two candidates wins is settled in the assistantChoice rows.
        QCOMPARE(assistantAgent(*agents), agents->at(0));
    }

    void agentRejects_data()
    {
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("path");
        // QUuid by itself accepts braces, so this row requires the stricter reading that allows
        // the bare form alone.
        QTest::newRow("braced id")
            << QByteArray(
                   R"({"id":"{7c9e6679-7425-40de-944b-e07fc1f90ae7}","name":"a","runtime":"b"})")
            << Kind::DataCorrupted << "[1].id";
        // The last group has 11 digits instead of 12.
        QTest::newRow("short id")
            << QByteArray(
                   R"({"id":"7c9e6679-7425-40de-944b-e07fc1f90ae","name":"a","runtime":"b"})")
            << Kind::DataCorrupted << "[1].id";
        // The JSON type is checked before the text is parsed, so a number is a TypeMismatch,
        // whereas a malformed string is DataCorrupted.
        QTest::newRow("numeric id")
            << QByteArray(R"({"id":7,"name":"a","runtime":"b"})") << Kind::TypeMismatch << "[1].id";
        QTest::newRow("missing runtime")
            << QByteArray(R"({"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","name":"a"})")
            << Kind::KeyNotFound << "[1].runtime";
        QTest::newRow("null name")
            << QByteArray(
                   R"({"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","name":null,"runtime":"b"})")
            << Kind::ValueNotFound << "[1].name";
        // The number 1 does not stand in for true. The two raw strings are adjacent literals,
        // which the compiler joins into one JSON object.
        QTest::newRow("billingLocked as number")
            << QByteArray(R"({"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","name":"a",)"
                          R"("runtime":"b","billingLocked":1})")
            << Kind::TypeMismatch << "[1].billingLocked";
        // For a null element the path ends at the index, because no member was reached.
        QTest::newRow("null element") << QByteArray("null") << Kind::ValueNotFound << "[1]";
    }
    void agentRejects()
    {
        QFETCH(QByteArray, second);
        QFETCH(Kind, kind);
        QFETCH(QString, path);
        // One bad element fails the whole list, good elements around it notwithstanding.
        const QByteArray body =
            R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"a","runtime":"assistant"},)" +
            second +
            R"(,{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"c","runtime":"assistant"}])";
        const auto agents = decodeBody<QList<Agent>>(body);
        QVERIFY(!agents);
        QCOMPARE(agents.error().kind, kind);
        QCOMPARE(agents.error().path, path);
    }

    void lifecycle()
    {
        const QJsonObject base = VorlaTest::fixtureObject("wire/agent_lifecycle.json");
        const auto full = AgentLifecycle::fromJson(base);
        QVERIFY(full);
        QCOMPARE(full->state, QStringLiteral("failed"));
        QVERIFY(full->failure);
        QCOMPARE(full->failure->title, QStringLiteral("Couldn\u2019t create"));
        QCOMPARE(full->failure->description, QStringLiteral("Try again later."));
        QVERIFY(full->agent);
        // The nested agent carries the worker id together with the name "Assistant", so id and
        // name are checked separately and neither is derived from the other.
        QCOMPARE(full->agent->id, workerId);
        QCOMPARE(full->agent->name, QStringLiteral("Assistant"));
        QCOMPARE(full->message, QStringLiteral("Provisioning stopped."));

        // Removes one optional member and sets two to null, then expects all three to be absent.
        // The required state is left in place, so decoding still succeeds.
        QJsonObject sparse = VorlaTest::withMember(base, u"agent", QJsonValue::Null);
        sparse = VorlaTest::withMember(sparse, u"failure", QJsonValue::Undefined);
        sparse = VorlaTest::withMember(sparse, u"message", QJsonValue::Null);
        const auto bare = AgentLifecycle::fromJson(sparse);
        QVERIFY(bare);
        QVERIFY(!bare->agent);
        QVERIFY(!bare->failure);
        QVERIFY(!bare->message);
    }

    void lifecycleRejects_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<Kind>("kind");
        // Leaving out the whole failure object is fine, as the sparse case above shows, but one
        // that is present must be complete. The same holds for the agent rows below.
        QTest::newRow("failure without description")
            << "failure.description" << QJsonValue(QJsonValue::Undefined) << Kind::KeyNotFound;
        QTest::newRow("failure with null title")
            << "failure.title" << QJsonValue(QJsonValue::Null) << Kind::ValueNotFound;
        QTest::newRow("agent with bad id")
            << "agent.id" << QJsonValue("not-a-uuid") << Kind::DataCorrupted;
        QTest::newRow("agent without name")
            << "agent.name" << QJsonValue(QJsonValue::Undefined) << Kind::KeyNotFound;
        QTest::newRow("missing state")
            << "state" << QJsonValue(QJsonValue::Undefined) << Kind::KeyNotFound;
        QTest::newRow("numeric message") << "message" << QJsonValue(3) << Kind::TypeMismatch;
    }
    void lifecycleRejects()
    {
        QFETCH(QString, member);
        QFETCH(QJsonValue, value);
        QFETCH(Kind, kind);
        const auto lifecycle = AgentLifecycle::fromJson(VorlaTest::withMember(
            VorlaTest::fixtureObject("wire/agent_lifecycle.json"), member, value));
        QVERIFY(!lifecycle);
        QCOMPARE(lifecycle.error().kind, kind);
        // The table needs no path column: each row spoils exactly the member that the error must
        // point to, so the same dotted name serves as input and as expected path.
        QCOMPARE(lifecycle.error().path, member);
    }

    void assistantChoice_data()
    {
        QTest::addColumn<QList<Agent>>("agents");
        QTest::addColumn<int>("chosen"); // index into agents, -1 for none
        const QString assistant = QStringLiteral("assistant");
        const std::nullopt_t absent = std::nullopt;
        // An empty list is valid input and yields no agent.
        QTest::newRow("empty") << QList<Agent>{} << -1;
        // An agent marked as created by the current user beats an earlier one where that is
        // unknown, so the search can't stop at the first assistant.
        QTest::newRow("absent then true")
            << QList<Agent>{agent(0, assistant, absent), agent(1, assistant, true)} << 1;
        // Between equal candidates the earlier one wins, here and in the next row.
        QTest::newRow("both true")
            << QList<Agent>{agent(0, assistant, true), agent(1, assistant, true)} << 0;
        QTest::newRow("both absent")
            << QList<Agent>{agent(0, assistant, absent), agent(1, assistant, absent)} << 0;
        QTest::newRow("true then absent")
            << QList<Agent>{agent(0, assistant, true), agent(1, assistant, absent)} << 0;
        // False rules an assistant out altogether, and a worker is never a substitute, even when
        // the current user created it.
        QTest::newRow("false assistant, true worker")
            << QList<Agent>{agent(0, assistant, false), agent(1, QStringLiteral("worker"), true)}
            << -1;
        // Absent is weaker than true but still eligible, unlike false, so index 1 is chosen.
        QTest::newRow("false skipped for later absent")
            << QList<Agent>{agent(0, assistant, false), agent(1, assistant, absent)} << 1;
        // The runtime must match exactly: a capital letter or a trailing space is enough to
        // disqualify an agent.
        QTest::newRow("capitalised runtime")
            << QList<Agent>{agent(0, QStringLiteral("Assistant"), true),
                            agent(1, QStringLiteral("assistant "), true)}
            << -1;
        QTest::newRow("billing locked only eligible")
            << QList<Agent>{agent(0, QStringLiteral("worker"), true),
                            agent(1, assistant, absent, true)}
            << 1;
        // The billing lock has no influence on the order. Index 1 is locked, yet it beats the
        // unlocked index 0, where the creator is unknown, and the unlocked index 2, which is
        // equally ranked but later.
        QTest::newRow("billing locked own assistant first")
            << QList<Agent>{agent(0, assistant, absent, false), agent(1, assistant, true, true),
                            agent(2, assistant, true, false)}
            << 1;
    }
    void assistantChoice()
    {
        QFETCH(QList<Agent>, agents);
        QFETCH(int, chosen);
        const std::optional<Agent> result = assistantAgent(agents);
        // The branch keeps -1 away from `at()`, which requires a valid index. Otherwise whole
        // agents are compared, and their distinct ids reveal which entry was picked.
        if (chosen < 0)
            QCOMPARE(result, std::nullopt);
        else
            QCOMPARE(result, agents.at(chosen));
    }
};

// Starts the tests with a QCoreApplication and no display. The moc output included below needs the
// class definition above it, so it has to stay at the end.
QTEST_GUILESS_MAIN(TestIdentityAgent)
#include "tst_identity_agent.moc"
