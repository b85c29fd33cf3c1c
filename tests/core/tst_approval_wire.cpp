/*
 * Checks how approval messages turn from JSON into typed values and back: waiting actions,
 * free-form input values, modes, stop requests and decisions. The decoding tests mostly take a
 * well-formed message, damage one member, and look at the result or at the error's kind and path.
 * Tolerated members fall back to absent or zero, while strict ones fail the action and the
 * document around it. The encoding tests compare finished text or JSON, so changed key order,
 * spacing or wording shows up here.
 */
#include "approvals/ApprovalWire.h"

#include "Decoding.h"
#include "Fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace VorlaCore;
using namespace VorlaTest;

namespace {

// The id is in upper case here and comes back as "abc-1", while account and action keep their
// spelling. Tests that need a damaged action alter a copy of the parsed object.
const QByteArray action = R"({"id":"ABC-1","account":"acct","action":"GMAIL_SEND_EMAIL",
    "input":{"to":"a@example.com"},"created_at":12.5,"state":"running",
    "event":{"title":"Sync","start":{"dateTime":"2024-03-05T09:00:00","timeZone":"UTC"},
             "attendees":[{"email":"b@example.com","self":true,"response":"accepted"}],
             "meet_url":"https://meet.example/x"}})";

} // namespace

class TestApprovalWire : public QObject {
    Q_OBJECT

private slots:
    void waitingActionReadsEveryMember()
    {
        const auto decoded = WaitingAction::fromJson(jsonObject(action));
        VORLA_VERIFY_DECODED(decoded);
        QCOMPARE(decoded->id, u"abc-1"_qs);
        QCOMPARE(decoded->account, u"acct"_qs);
        QCOMPARE(decoded->action, u"GMAIL_SEND_EMAIL"_qs);
        QCOMPARE(decoded->input.size(), std::size_t(1));
        QCOMPARE(decoded->input[0].value, ApprovalValue::fromString(u"a@example.com"_qs));
        QCOMPARE(decoded->createdAt, 12.5);
        QCOMPARE(decoded->state, std::optional(ApprovalActionState::Running));
        QVERIFY(decoded->event);
        QCOMPARE(decoded->event->title, std::optional(u"Sync"_qs));
        QCOMPARE(decoded->event->start->timeZone, std::optional(u"UTC"_qs));
        QCOMPARE(decoded->event->attendees->at(0).isSelf, std::optional(true));
        QCOMPARE(decoded->event->meetURL, std::optional(u"https://meet.example/x"_qs));
    }

    // "event", "created_at" and "state" never fail the action; they read as absent or 0.
    void lenientMembers_data()
    {
        // Giving a member the value Undefined takes the key out of a QJsonObject, so this row
        // means a missing key; the null row keeps the key.
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("created_at missing") << "created_at" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("created_at text") << "created_at" << QJsonValue(u"12"_qs);
        QTest::newRow("created_at null") << "created_at" << QJsonValue(QJsonValue::Null);
        QTest::newRow("state unknown") << "state" << QJsonValue(u"paused"_qs);
        QTest::newRow("state number") << "state" << QJsonValue(3);
        // One mistyped member inside the event drops the whole event: the result has no event at
        // all, not an event without attendees.
        QTest::newRow("event attendees text")
            << "event" << QJsonValue(QJsonObject{{u"attendees"_qs, u"everyone"_qs}});
        QTest::newRow("event not an object") << "event" << QJsonValue(true);
    }
    void lenientMembers()
    {
        QFETCH(QString, member);
        QFETCH(QJsonValue, value);
        const auto decoded = WaitingAction::fromJson(withMember(jsonObject(action), member, value));
        VORLA_VERIFY_DECODED(decoded);
        // Text is not converted: "12" gives 0.0, just like a missing or null time.
        if (member == u"created_at")
            QCOMPARE(decoded->createdAt, 0.0);
        if (member == u"state")
            QCOMPARE(decoded->state, std::nullopt);
        if (member == u"event")
            QCOMPARE(decoded->event, std::nullopt);
    }

    // The kinds separate an absent key (KeyNotFound), a key holding null (ValueNotFound) and a
    // value of the wrong type (TypeMismatch). An empty array as input is a mismatch too, not an
    // empty object. The kind crosses the table as an int, so this column needs no metatype of its
    // own.
    void strictMembers_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<int>("kind");
        QTest::newRow("id missing")
            << "id" << QJsonValue(QJsonValue::Undefined) << int(DecodeError::Kind::KeyNotFound);
        QTest::newRow("account number")
            << "account" << QJsonValue(1) << int(DecodeError::Kind::TypeMismatch);
        QTest::newRow("action null")
            << "action" << QJsonValue(QJsonValue::Null) << int(DecodeError::Kind::ValueNotFound);
        QTest::newRow("input array")
            << "input" << QJsonValue(QJsonArray{}) << int(DecodeError::Kind::TypeMismatch);
    }
    void strictMembers()
    {
        QFETCH(QString, member);
        QFETCH(QJsonValue, value);
        QFETCH(int, kind);
        const auto decoded = WaitingAction::fromJson(withMember(jsonObject(action), member, value));
        QVERIFY(!decoded);
        QCOMPARE(int(decoded.error().kind), kind);
        // The action is decoded at the root, so the path is the bare member name; within a
        // document it gets a prefix, as in the next test.
        QCOMPARE(decoded.error().path, member);
    }

    // The first action is good and the second lacks its account. Counting from zero, the path is
    // actions[1].account, and the result holds that error instead of a shorter list.
    void oneBadActionFailsTheDocument()
    {
        QJsonObject bad = jsonObject(action);
        bad.remove(u"account"_qs);
        const QJsonObject document{{u"actions"_qs, QJsonArray{jsonObject(action), bad}}};
        const auto decoded = WaitingActions::fromJson(document);
        QVERIFY(!decoded);
        QCOMPARE(decoded.error().path, u"actions[1].account"_qs);
        // An absent list is an error, but an empty list is a valid document.
        QVERIFY(!WaitingActions::fromJson({}));
        const auto empty = WaitingActions::fromJson(jsonObject(R"({"actions":[]})"));
        VORLA_VERIFY_DECODED(empty);
    }

    // The JSON type decides the kind, not the look of a text: "5" stays a String. A null within an
    // array keeps its place as an element.
    void approvalValueKinds()
    {
        const auto value = decodeBody<ApprovalValue>(
            R"({"list":[1,"two",null],"flag":{"on":true},"yes":true,"digits":"5"})");
        VORLA_VERIFY_DECODED(value);
        using V = ApprovalValue;
        QCOMPARE(*value->find(u"list"),
                 V::fromArray({V::fromNumber(1), V::fromString(u"two"_qs), V::null()}));
        QCOMPARE(*value->find(u"flag"), V::fromObject({{u"on"_qs, V::fromBool(true)}}));
        QCOMPARE(value->find(u"yes")->kind, V::Kind::Bool);
        QCOMPARE(value->find(u"digits")->kind, V::Kind::String);
        // Members are kept in code point order.
        QCOMPARE(value->object.front().key, u"digits"_qs);
    }

    // Equality needs the same kind and the same content, so the number 1 equals neither true nor
    // "1". NaN is unequal even to itself, as with plain doubles.
    void approvalValueEquality()
    {
        using V = ApprovalValue;
        QCOMPARE(V::fromNumber(1), V::fromNumber(1.0));
        QVERIFY(!(V::fromNumber(qQNaN()) == V::fromNumber(qQNaN())));
        QVERIFY(!(V::fromNumber(1) == V::fromBool(true)));
        QVERIFY(!(V::fromString(u"1"_qs) == V::fromNumber(1)));
        QCOMPARE(V::fromObject({{u"b"_qs, V::null()}, {u"a"_qs, V::fromNumber(2)}}),
                 V::fromObject({{u"a"_qs, V::fromNumber(2)}, {u"b"_qs, V::null()}}));
        // A null member or element still counts as present, so {"a":null} differs from {} and
        // [null] differs from [].
        QVERIFY(!(V::fromObject({{u"a"_qs, V::null()}}) == V::fromObject({})));
        QVERIFY(!(V::fromArray({V::null()}) == V::fromArray({})));
        QCOMPARE(V::null(), V::null());
    }

    void prettyText()
    {
        using V = ApprovalValue;
        QCOMPARE(V::fromString(u"a/b"_qs).prettyText(), u"a/b"_qs);
        QCOMPARE(V::null().prettyText(), u"null"_qs);
        const V object = V::fromObject({{u"url"_qs, V::fromString(u"https://x.example/a"_qs)},
                                        {u"a"_qs, V::fromArray({V::fromNumber(1.5)})}});
        // The url was given first, yet "a" is printed first because members are sorted. Each level
        // indents by two blanks, which puts 1.5 four blanks in. Nested strings are quoted, unlike
        // the bare a/b above, and slashes stay unescaped in both.
        QCOMPARE(object.prettyText(),
                 u"{\n  \"a\" : [\n    1.5\n  ],\n  \"url\" : \"https://x.example/a\"\n}"_qs);
        QCOMPARE(V::fromNumber(qInf()).prettyText(), u"null"_qs);
        // The round trip through JSON keeps every kind.
        QCOMPARE(*V::fromJson(object.toJson()), object);
    }

    void modeResponseRoundTrip()
    {
        const auto decoded = ApprovalModeResponse::fromJson(jsonObject(
            R"({"mode":"smart","availableModes":["ask","full"],"usersCanChoose":true})"));
        VORLA_VERIFY_DECODED(decoded);
        QCOMPARE(*decoded,
                 (ApprovalModeResponse{
                     ApprovalMode::Smart, {ApprovalMode::Ask, ApprovalMode::Full}, true}));
        QCOMPARE(ApprovalModeResponse::fromJson(decoded->toJson()), decoded);
        // Three ways to fail the whole response: a mode in the wrong case, an unknown entry in the
        // list, which is not skipped, and a missing usersCanChoose, which has no default.
        QVERIFY(!ApprovalModeResponse::fromJson(
            jsonObject(R"({"mode":"Smart","availableModes":[],"usersCanChoose":true})")));
        QVERIFY(!ApprovalModeResponse::fromJson(
            jsonObject(R"({"mode":"ask","availableModes":["never"],"usersCanChoose":true})")));
        QVERIFY(
            !ApprovalModeResponse::fromJson(jsonObject(R"({"mode":"ask","availableModes":[]})")));
    }

    void modeTexts()
    {
        QCOMPARE(allApprovalModes(),
                 (QList{ApprovalMode::Ask, ApprovalMode::Smart, ApprovalMode::Full}));
        QStringList rows;
        // The five texts of a mode are joined into one row, so a single comparison covers every
        // text and also the order of the modes.
        for (ApprovalMode mode : allApprovalModes())
            rows << QStringList{rawValue(mode), title(mode), shortTitle(mode), subtitle(mode),
                                symbolName(mode)}
                        .join(u'|');
        QCOMPARE(rows, (QStringList{
                           u"ask|Ask for approval|Ask first|Before every external action|hand"_qs,
                           u"smart|Smart approvals|Smart|Only for risky actions|sparkle"_qs,
                           u"full|Full access|Full access|Acts without asking|shield"_qs}));
        QCOMPARE(fromRaw<CardStatus>(u"dismissed"), std::optional(CardStatus::Dismissed));
        QCOMPARE(fromRaw<CardStatus>(u"Idle"), std::nullopt);
    }

    void stopRequestFrames()
    {
        const QJsonObject without = stopRequest(u"m1"_qs, std::nullopt).toJson();
        QCOMPARE(
            QJsonDocument(without).toJson(QJsonDocument::Compact),
            QByteArray(R"({"id":"m1","parts":[{"executionIds":[],"todoId":null,)"
                       R"("type":"stop_request"}],"text":"Stop this request.","type":"send"})"));
        AgentActivitySnapshot::Entry entry;
        entry.id = u"todo-7"_qs;
        entry.executions = {3, 4};
        const QJsonObject part =
            stopRequest(u"m2"_qs, entry).toJson().value(u"parts"_qs).toArray().at(0).toObject();
        QCOMPARE(part.value(u"todoId"_qs), QJsonValue(u"todo-7"_qs));
        QCOMPARE(part.value(u"executionIds"_qs), QJsonValue(QJsonArray{3, 4}));
    }

    void decisionAndPath()
    {
        QCOMPARE(ApprovalDecision::fromJson(jsonObject(R"({"id":"x"})"))->id, u"x"_qs);
        QVERIFY(!ApprovalDecision::fromJson(jsonObject(R"({"id":1})")));
        // Read in upper case, the id has to appear in lower case and without braces in the path.
        const QUuid agent = QUuid::fromString(u"0F8FAD5B-D9CB-469F-A165-70867728950E"_qs);
        QCOMPARE(approvalsPath(agent).text(),
                 u"/api/v1/agents/0f8fad5b-d9cb-469f-a165-70867728950e/assistant-approvals"_qs);
    }
};

QTEST_GUILESS_MAIN(TestApprovalWire)
#include "tst_approval_wire.moc"
