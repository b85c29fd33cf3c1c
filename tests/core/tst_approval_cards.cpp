#include "approvals/ApprovalCalls.h"
#include "approvals/ApprovalCards.h"

#include "Await.h"
#include "Decoding.h"
#include "FakeService.h"
#include "Fixtures.h"

#include <QSignalSpy>
#include <QTest>

using namespace VorlaCore;
using namespace VorlaTest;

Q_DECLARE_METATYPE(ApprovalValue)
Q_DECLARE_METATYPE(std::optional<ApprovalActionState>)
Q_DECLARE_METATYPE(std::optional<CardStatus>)
Q_DECLARE_METATYPE(CardStatus)

namespace {

const QUuid agent = QUuid::fromString(u"0F8FAD5B-D9CB-469F-A165-70867728950E"_qs);
const QByteArray actions =
    "/api/v1/agents/0f8fad5b-d9cb-469f-a165-70867728950e/assistant-approvals/actions/";

WaitingAction action(const QString& id, double createdAt,
                     std::optional<ApprovalActionState> state = std::nullopt)
{
    WaitingAction a;
    a.id = id;
    a.account = u"acct"_qs;
    a.action = u"SLACK_SEND_MESSAGE"_qs;
    a.createdAt = createdAt;
    a.state = state;
    return a;
}

QStringList ids(const QList<WaitingAction>& list)
{
    QStringList out;
    for (const WaitingAction& a : list)
        out << a.id;
    return out;
}

struct Message {
    QString text;
    std::optional<double> time;
    bool operator==(const Message&) const = default;
};

QString describe(const ServiceResult<ApprovalDecisionOutcome>& result)
{
    if (result) {
        switch (result->kind) {
        case ApprovalDecisionOutcome::Kind::Done:
            return u"done"_qs;
        case ApprovalDecisionOutcome::Kind::Dismissed:
            return u"dismissed"_qs;
        case ApprovalDecisionOutcome::Kind::Failed:
            return u"failed: "_qs + result->message;
        }
    }
    if (const auto* api = errorAs<APIError>(result.error())) {
        if (api->kind() == APIError::Kind::SignedOut)
            return u"signed out"_qs;
        if (api->kind() == APIError::Kind::Operation)
            return u"operation: "_qs + api->message();
        return u"api error"_qs;
    }
    return u"other error"_qs;
}

} // namespace

class TestApprovalCards : public QObject {
    Q_OBJECT

private slots:
    void appSlugs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("slug");
        QTest::newRow("earlier row wins") << "GOOGLESUPER_DOC_FILE_COPY"
                                          << "googledrive";
        QTest::newRow("calendar keyword") << "GOOGLESUPER_FIND_FREE_BUSY"
                                          << "googlecalendar";
        QTest::newRow("slides") << "GOOGLESUPER_CREATE_PRESENTATION"
                                << "googleslides";
        QTest::newRow("no keyword") << "GOOGLESUPER_SEND_EMAIL"
                                    << "gmail";
        QTest::newRow("lower-case keyword") << "GOOGLESUPER_create_doc"
                                            << "gmail";
        QTest::newRow("known first word any case") << "Notion_CREATE_PAGE"
                                                   << "notion";
        QTest::newRow("no underscore") << "SLACK"
                                       << "slack";
        QTest::newRow("unknown first word") << "ACME_DO"
                                            << "gmail";
        QTest::newRow("lower-case super toolkit") << "googlesuper_DOC"
                                                  << "gmail";
    }
    void appSlugs()
    {
        QFETCH(QString, name);
        QFETCH(QString, slug);
        QCOMPARE(appSlug(name), slug);
    }

    void labels_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::newRow("snake") << "send_updates"
                               << "Send updates";
        QTest::newRow("id") << "calendar_id"
                            << "Calendar id";
        QTest::newRow("camel") << "startDateTime"
                               << "Start date time";
        QTest::newRow("capitals stay one word") << "URL"
                                                << "Url";
        QTest::newRow("digit before capital") << "item2Name"
                                              << "Item2 name";
        QTest::newRow("full upper-case mapping") << u"\u00dfeta"_qs << "SSeta";
        QTest::newRow("trimmed") << "  _to_ "
                                 << "To";
        QTest::newRow("empty") << ""
                               << "";
    }
    void labels()
    {
        QFETCH(QString, key);
        QFETCH(QString, label);
        QCOMPARE(humanizedInputKey(key), label);
    }

    void valueTexts_data()
    {
        using V = ApprovalValue;
        QTest::addColumn<ApprovalValue>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << V::fromNumber(3) << "3";
        QTest::newRow("negative zero") << V::fromNumber(-0.0) << "0";
        QTest::newRow("fraction") << V::fromNumber(2.5) << "2.5";
        QTest::newRow("just below 1e15") << V::fromNumber(999999999999999.0) << "999999999999999";
        QTest::newRow("1e15 is a double") << V::fromNumber(1e15) << "1e+15";
        QTest::newRow("true") << V::fromBool(true) << "true";
        QTest::newRow("text") << V::fromString(u"a/b"_qs) << "a/b";
        QTest::newRow("empty array") << V::fromArray({}) << "none";
        QTest::newRow("flat array")
            << V::fromArray({V::fromString(u"x"_qs), V::fromNumber(1), V::fromBool(false)})
            << "x, 1, false";
        QTest::newRow("array with null")
            << V::fromArray({V::fromNumber(1), V::null()}) << "[1,null]";
        QTest::newRow("null") << V::null() << "null";
        QTest::newRow("object sorted, slash kept")
            << V::fromObject({{u"z"_qs, V::fromString(u"a/b"_qs)},
                              {u"\U0001F600"_qs, V::fromNumber(1)},
                              {u"\uFFFD"_qs, V::fromBool(true)}})
            << u"{\"z\":\"a/b\",\"\uFFFD\":true,\"\U0001F600\":1}"_qs;
        QTest::newRow("escapes") << V::fromArray({V::fromString(u"q\"\n"_qs), V::null()})
                                 << "[\"q\\\"\\n\",null]";
    }
    void valueTexts()
    {
        QFETCH(ApprovalValue, value);
        QFETCH(QString, text);
        QCOMPARE(approvalValueText(value), text);
    }

    void genericCard()
    {
        WaitingAction a = action(u"a1"_qs, 1);
        a.action = u"GMAIL_SEND_EMAIL"_qs;
        a.input = ApprovalValue::fromObject({{u"to"_qs, ApprovalValue::fromString(u"x@y"_qs)},
                                             {u"cc_list"_qs, ApprovalValue::fromArray({})}})
                      .object;
        const ApprovalCard card = approvalCard(a, std::nullopt, u"UTC"_qs);
        QCOMPARE(card,
                 ApprovalCard(ApprovalDraft{u"gmail"_qs,
                                            u"Send email"_qs,
                                            u"Vorla wants to do this for you"_qs,
                                            {{u"Cc list"_qs, u"none"_qs}, {u"To"_qs, u"x@y"_qs}}}));

        a.action = u"NOTION"_qs;
        a.input.clear();
        QCOMPARE(approvalCard(a, QString(), u"UTC"_qs),
                 ApprovalCard(ApprovalDraft{u"notion"_qs, u"Notion"_qs, QString(), {}}));

        // A calendar action the calendar code understands becomes a calendar card.
        a.action = u"GOOGLESUPER_CREATE_EVENT"_qs;
        a.input =
            ApprovalValue::fromObject(
                {{u"summary"_qs, ApprovalValue::fromString(u"S"_qs)},
                 {u"start_datetime"_qs, ApprovalValue::fromString(u"2025-01-01T10:00:00Z"_qs)},
                 {u"end_datetime"_qs, ApprovalValue::fromString(u"2025-01-01T11:00:00Z"_qs)}})
                .object;
        QVERIFY(std::holds_alternative<CalendarPresentation>(approvalCard(a, {}, u"UTC"_qs)));
        // One it does not (an unknown key) falls back to the generic card.
        a.input.push_back({u"color"_qs, ApprovalValue::fromString(u"red"_qs)});
        QVERIFY(std::holds_alternative<ApprovalDraft>(approvalCard(a, {}, u"UTC"_qs)));
    }

    void statusRule_data()
    {
        using S = ApprovalActionState;
        using C = CardStatus;
        QTest::addColumn<std::optional<ApprovalActionState>>("state");
        QTest::addColumn<std::optional<CardStatus>>("local");
        QTest::addColumn<CardStatus>("status");
        QTest::addColumn<bool>("canDecide");
        const std::optional<S> noState;
        const std::optional<C> noLocal;
        QTest::newRow("fresh") << noState << noLocal << C::Idle << true;
        QTest::newRow("pending, local idle")
            << std::optional(S::Pending) << std::optional(C::Idle) << C::Idle << true;
        QTest::newRow("pending, local failed")
            << std::optional(S::Pending) << std::optional(C::Failed) << C::Failed << true;
        QTest::newRow("pending, local pending")
            << std::optional(S::Pending) << std::optional(C::Pending) << C::Pending << false;
        QTest::newRow("no state, local done")
            << noState << std::optional(C::Done) << C::Done << false;
        QTest::newRow("no state, local dismissed")
            << noState << std::optional(C::Dismissed) << C::Dismissed << false;
        QTest::newRow("running whatever local")
            << std::optional(S::Running) << std::optional(C::Failed) << C::Pending << false;
        QTest::newRow("done") << std::optional(S::Done) << noLocal << C::Done << false;
        QTest::newRow("failed") << std::optional(S::Failed) << std::optional(C::Idle) << C::Failed
                                << false;
        QTest::newRow("cancelled")
            << std::optional(S::Cancelled) << noLocal << C::Dismissed << false;
    }
    void statusRule()
    {
        QFETCH(std::optional<ApprovalActionState>, state);
        QFETCH(std::optional<CardStatus>, local);
        QFETCH(CardStatus, status);
        QFETCH(bool, canDecide);
        QCOMPARE(cardStatus(state, local), status);
        QHash<QString, CardStatus> statuses;
        if (local)
            statuses.insert(u"a"_qs, *local);
        const auto items =
            Approvals::approvalItems({action(u"a"_qs, 1, state)}, statuses, {}, u"UTC"_qs);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].status, status);
        QCOMPARE(items[0].canDecide, canDecide);
    }

    void itemsOrderAndReasons()
    {
        const auto items = Approvals::approvalItems(
            {action(u"late"_qs, 5), action(u"tie1"_qs, 2), action(u"tie2"_qs, 2)}, {},
            {{u"tie2"_qs, u"Because you asked"_qs}}, u"UTC"_qs);
        QStringList order;
        for (const ApprovalItem& item : items)
            order << item.id;
        QCOMPARE(order, (QStringList{u"tie1"_qs, u"tie2"_qs, u"late"_qs}));
        QCOMPARE(items[1].reason, std::optional(u"Because you asked"_qs));
        QCOMPARE(std::get<ApprovalDraft>(items[1].card).detail, u"Because you asked"_qs);
        QCOMPARE(items[0].reason, std::nullopt);
        QVERIFY(Approvals::approvalItems({}, {}, {}, u"UTC"_qs).isEmpty());
    }

    void merge()
    {
        const QList<WaitingAction> current{action(u"b"_qs, 2), action(u"c"_qs, 3)};
        const QList<WaitingAction> previous{action(u"a"_qs, 1), action(u"b"_qs, 9),
                                            action(u"d"_qs, 4)};
        QCOMPARE(ids(Approvals::mergeWaitingActions(current, previous, {u"a"_qs, u"b"_qs})),
                 (QStringList{u"b"_qs, u"c"_qs, u"a"_qs}));
        QCOMPARE(Approvals::mergeWaitingActions(current, previous, {}), current);
        QCOMPARE(Approvals::mergeWaitingActions(current, previous, {u"b"_qs})[0].createdAt, 2.0);
    }

    void placement()
    {
        const auto items = Approvals::approvalItems(
            {action(u"early"_qs, 1), action(u"equal"_qs, 5), action(u"last"_qs, 99)}, {}, {},
            u"UTC"_qs);
        const QList<Message> messages{{u"m1"_qs, 5}, {u"untimed"_qs, std::nullopt}, {u"m2"_qs, 6}};
        const auto placed =
            Approvals::placeApprovals(items, messages, [](const Message& m) { return m.time; });
        QStringList rows;
        for (const auto& p : placed)
            rows << (p.row.index() == 0 ? std::get<0>(p.row).text : std::get<1>(p.row).id);
        QCOMPARE(rows, (QStringList{u"early"_qs, u"m1"_qs, u"untimed"_qs, u"equal"_qs, u"m2"_qs,
                                    u"last"_qs}));
        const auto onlyItems = Approvals::placeApprovals(items, QList<Message>{},
                                                         [](const Message& m) { return m.time; });
        QCOMPARE(onlyItems.size(), 3);
    }

    void decisionRequest_data()
    {
        QTest::addColumn<bool>("approve");
        QTest::addColumn<QByteArray>("last");
        QTest::newRow("approve") << true << QByteArray("approve");
        QTest::newRow("cancel") << false << QByteArray("cancel");
    }
    void decisionRequest()
    {
        QFETCH(bool, approve);
        QFETCH(QByteArray, last);
        FakeService service;
        const QString id = u"act/1?x"_qs;
        const QByteArray path = actions + "act%2F1%3Fx/" + last;
        service.route("POST", path, ScriptedResponse::json(200, R"({"id":"act/1?x"})"));
        APIClient client(service.endpoint());
        const auto result = await<ServiceResult<ApprovalDecisionOutcome>>([&](auto done) {
            return ApprovalCalls::decideApproval(client, agent, id, approve, std::move(done));
        });
        QVERIFY(result);
        QCOMPARE(describe(*result), approve ? u"done"_qs : u"dismissed"_qs);
        QCOMPARE(service.requests().size(), 1);
        const RecordedRequest& seen = service.requests().first();
        QCOMPARE(seen.method, QByteArray("POST"));
        QCOMPARE(seen.path, path);
        QVERIFY(seen.rawQuery.isEmpty());
        QCOMPARE(seen.body, QByteArray("{}"));
        QCOMPARE(seen.header("Origin"), service.origin().toUtf8());
        QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
        QCOMPARE(seen.header("Content-Type"), QByteArray("application/json"));
    }

    void decisionAnswers_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        const QString notConfirmed = u"operation: "_qs + ApprovalCalls::notConfirmedText;
        QTest::newRow("confirmed in upper case")
            << "a1" << 200 << QByteArray(R"({"id":"A1"})") << "done";
        QTest::newRow("another id") << "a1" << 200 << QByteArray(R"({"id":"a2"})") << notConfirmed;
        QTest::newRow("upper-case given id")
            << "A1" << 200 << QByteArray(R"({"id":"A1"})") << notConfirmed;
        QTest::newRow("undecodable") << "a1" << 204 << QByteArray() << notConfirmed;
        QTest::newRow("action failed")
            << "a1" << 409
            << QByteArray(R"({"error":"approval_action_failed","message":"Slack refused."})")
            << "failed: Slack refused.";
        QTest::newRow("action failed without message")
            << "a1" << 409 << QByteArray(R"({"error":"approval_action_failed"})") << notConfirmed;
        QTest::newRow("message only")
            << "a1" << 500 << QByteArray(R"({"message":"Try later."})") << "operation: Try later.";
        QTest::newRow("message not text")
            << "a1" << 500 << QByteArray(R"({"message":5})") << notConfirmed;
        QTest::newRow("not an object") << "a1" << 502 << QByteArray("[1]") << notConfirmed;
        QTest::newRow("signed out whatever the body")
            << "a1" << 401 << QByteArray(R"({"error":"approval_action_failed","message":"x"})")
            << "signed out";
        QTest::newRow("forbidden is not mapped by the table")
            << "a1" << 403 << QByteArray(R"({"message":"No."})") << "operation: No.";
    }
    void decisionAnswers()
    {
        QFETCH(QString, id);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        FakeService service;
        service.route("POST", actions + id.toUtf8() + "/approve",
                      ScriptedResponse::json(status, body));
        APIClient client(service.endpoint());
        const auto result = await<ServiceResult<ApprovalDecisionOutcome>>([&](auto done) {
            return ApprovalCalls::decideApproval(client, agent, id, true, std::move(done));
        });
        QVERIFY(result);
        QCOMPARE(describe(*result), outcome);
    }

    void decisionTakesTheCookieSnapshot()
    {
        FakeService service;
        const QByteArray path = actions + "a1/cancel";
        service.routeSequence(
            "POST", path,
            {ScriptedResponse::json(200, R"({"id":"a1"})"),
             ScriptedResponse::json(409, R"({"error":"approval_action_failed","message":"m"})",
                                    {{"Set-Cookie", "skelvane.session=abc; Path=/; Secure"}}),
             ScriptedResponse::json(200, R"({"id":"a1"})")});
        APIClient client(service.endpoint());
        QSignalSpy changes(&client, &APIClient::sessionDidChange);
        const auto decide = [&] {
            return await<ServiceResult<ApprovalDecisionOutcome>>([&](auto done) {
                return ApprovalCalls::decideApproval(client, agent, u"a1"_qs, false,
                                                     std::move(done));
            });
        };
        QCOMPARE(describe(*decide()), u"dismissed"_qs);
        QCOMPARE(changes.count(), 1); // a client's first snapshot always counts
        QCOMPARE(describe(*decide()), u"failed: m"_qs);
        QCOMPARE(changes.count(), 2);
        QCOMPARE(describe(*decide()), u"dismissed"_qs);
        QCOMPARE(changes.count(), 2);
    }
};

QTEST_GUILESS_MAIN(TestApprovalCards)
#include "tst_approval_cards.moc"
