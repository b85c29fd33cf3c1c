/*
 * Drives WebhookCardModel against a scripted HTTP service and checks which state, URL, key version
 * and returned text follow from load answers, key changes and failures, then checks the free
 * functions that classify errors and strip webhook lines. A model test builds its own Card,
 * scripts the answers it needs, calls the waiting load() and rotate() helpers, and compares the
 * model with what the service recorded. The tests rely on a later route for the same method and
 * path replacing the earlier one, so an answer must be scripted before the call that consumes it.
 */
#include "api/APIClient.h"
#include "workspace/WebhookCard.h"

#include "FakeService.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace VorlaCore;
using namespace VorlaTest;
using namespace Qt::StringLiterals;
using State = WebhookCardModel::State;

namespace {

// Written in upper case on purpose against the lower-case jobsPath: the request matches only if
// the id is sent in lower case and without braces.
const QUuid agentId(u"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3"_s);
const QString jobId = u"7d9e0f1a-2b3c-4d5e-8f60-718293a4b5c6"_s;
const QByteArray jobsPath = "/api/v1/agents/0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3/jobs";
// Built from jobsPath, so it must stay below it; namespace-scope objects in one source file are
// initialised in order of definition.
const QByteArray sourcePath = jobsPath + "/7d9e0f1a-2b3c-4d5e-8f60-718293a4b5c6/source";
const QByteArray keyPath = sourcePath + "/key";
const QString publicUrl = u"https://hooks.example.test/watches/7d9e/webhook"_s;

const QString loadFailed = u"A webhook is unavailable. Reopen the chat to retry."_s;

// The unknown "extra" member is in every body built here, so a decoder that rejects unknown fields
// would fail the tests that expect a usable source.
QByteArray sourceJson(const QString& keyState, qint64 keyVersion,
                      const QString& lifecycle = u"active"_s)
{
    const QJsonObject source{
        {u"webhook"_s, QJsonObject{{u"publicUrl"_s, publicUrl}, {u"lifecycle"_s, lifecycle}}},
        {u"key"_s, QJsonObject{{u"keyState"_s, keyState}, {u"keyVersion"_s, keyVersion}}},
        {u"extra"_s, 1}};
    return QJsonDocument(source).toJson(QJsonDocument::Compact);
}

// A non-zero delay keeps the request in flight long enough for a test to act before the answer
// arrives.
ScriptedResponse ok(const QByteArray& body, std::chrono::milliseconds delay = {})
{
    ScriptedResponse response = ScriptedResponse::json(200, body);
    response.delay = delay;
    return response;
}

// Member order matters: the client takes its endpoint from the service and the model is built on
// the client. Destruction runs in reverse, so the model goes before the client and the client
// before the service.
struct Card {
    FakeService service;
    APIClient client{service.endpoint()};
    WebhookCardModel model;

    explicit Card(const QString& job = jobId) : model(client, agentId, job)
    {
        // This default covers only the path of jobId; a card built with another job id has to
        // route its own path.
        service.route("GET", sourcePath, ok(sourceJson(u"active"_s, 3)));
    }

    // The load's text, or nothing; fails the test when the load did not report.
    std::optional<std::optional<QString>> load()
    {
        // The outer optional records whether the callback ran, the inner one is the text it
        // passed. A wait that times out gives an empty outer value, which equals neither nothing
        // nor text(...).
        std::optional<std::optional<QString>> result;
        model.load([&result](std::optional<QString> text) { result = std::move(text); });
        (void)QTest::qWaitFor([&] { return result.has_value(); }, 5000);
        return result;
    }

    // Same nesting as load(). A change that succeeds and one that is refused both come back as
    // nothing, so callers must look at the model or the recorded requests to tell them apart.
    std::optional<std::optional<QString>> rotate()
    {
        std::optional<std::optional<QString>> result;
        model.rotateKey([&result](std::optional<QString> text) { result = std::move(text); });
        (void)QTest::qWaitFor([&] { return result.has_value(); }, 5000);
        return result;
    }
};

using Outcome = std::optional<std::optional<QString>>;
// The inner optional is spelled out because a default Outcome would have an empty outer value,
// which means that no report came at all.
const Outcome nothing = Outcome(std::optional<QString>());
Outcome text(const QString& t)
{
    return Outcome(std::optional<QString>(t));
}

} // namespace

class TestWebhookCard : public QObject {
    Q_OBJECT

private slots:
    // Rows fall into three groups: sources taken over as they are, answers that settle the card as
    // unavailable with key version 0, and failures that return a text and leave the card
    // unsettled.
    void loadOutcomes_data()
    {
        QTest::addColumn<ScriptedResponse>("response");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("hasUrl");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<Outcome>("returned");
        QTest::addColumn<qint64>("keyVersion");

        QTest::newRow("active") << ok(sourceJson(u"active"_s, 3)) << u"active"_s << true << true
                                << nothing << qint64(3);
        QTest::newRow("missing") << ok(sourceJson(u"missing"_s, 0)) << u"missing"_s << true << true
                                 << nothing << qint64(0);
        QTest::newRow("revoked") << ok(sourceJson(u"revoked"_s, 4)) << u"revoked"_s << true << true
                                 << nothing << qint64(4);
        // A key state of "loading" from the service is accepted like the others, so the Loading
        // state alone does not mean a load is still needed; loaded() decides that.
        QTest::newRow("loading taken over") << ok(sourceJson(u"loading"_s, 2)) << u"loading"_s
                                            << true << true << nothing << qint64(2);
        QTest::newRow("unavailable taken over")
            << ok(sourceJson(u"unavailable"_s, 2)) << u"unavailable"_s << true << true << nothing
            << qint64(2);
        // An unusable source hands over nothing: version 5 is in the body, yet the model stays at
        // its initial 0.
        QTest::newRow("deleted") << ok(sourceJson(u"active"_s, 5, u"deleted"_s)) << u"unavailable"_s
                                 << false << true << nothing << qint64(0);
        // Key states match by exact case, so "Active" is unknown. It settles the card as
        // unavailable and does not count as a failed load.
        QTest::newRow("unknown key state") << ok(sourceJson(u"Active"_s, 5)) << u"unavailable"_s
                                           << false << true << nothing << qint64(0);
        QTest::newRow("no webhook") << ok(R"({"key":{"keyState":"active","keyVersion":5}})")
                                    << u"unavailable"_s << false << true << nothing << qint64(0);
        QTest::newRow("null key")
            << ok(R"({"webhook":{"publicUrl":"u","lifecycle":"active"},"key":null})")
            << u"unavailable"_s << false << true << nothing << qint64(0);
        // A 404 or a plain 403 is a final answer about the webhook, so it returns no text and the
        // card counts as loaded.
        QTest::newRow("404") << ScriptedResponse::json(404, "{}") << u"unavailable"_s << false
                             << true << nothing << qint64(0);
        QTest::newRow("403") << ScriptedResponse::json(403, "{}") << u"unavailable"_s << false
                             << true << nothing << qint64(0);
        // Same status as the row above, but the problem type turns it into a sign-in matter, which
        // must stay retryable and so leaves loaded() false.
        QTest::newRow("sso 403") << ScriptedResponse::json(
                                        403,
                                        R"({"type":"urn:vorla:problem:organization-sso-required"})")
                                 << u"loading"_s << false << false << text(loadFailed) << qint64(0);
        QTest::newRow("401") << ScriptedResponse::json(401, "{}") << u"loading"_s << false << false
                             << text(loadFailed) << qint64(0);
        QTest::newRow("500") << ScriptedResponse::json(500, "{}") << u"loading"_s << false << false
                             << text(loadFailed) << qint64(0);
        // A wrongly typed field fails the decoding of the whole body, unlike an absent object,
        // which decodes and settles the card.
        QTest::newRow("key version as text")
            << ok(R"({"key":{"keyState":"active","keyVersion":"3"}})") << u"loading"_s << false
            << false << text(loadFailed) << qint64(0);
    }
    void loadOutcomes()
    {
        QFETCH(ScriptedResponse, response);
        QFETCH(QString, state);
        QFETCH(bool, hasUrl);
        QFETCH(bool, loaded);
        QFETCH(Outcome, returned);
        QFETCH(qint64, keyVersion);
        Card card;
        // Replaces the active answer that the Card constructor scripted.
        card.service.route("GET", sourcePath, response);
        QCOMPARE(card.load(), returned);
        QCOMPARE(WebhookCardModel::stateName(card.model.state()), state);
        // The property must read as the state's name, the same string that stateName gives.
        QCOMPARE(card.model.property("state").toString(), state);
        QCOMPARE(card.model.url().has_value(), hasUrl);
        if (hasUrl)
            QCOMPARE(*card.model.url(), publicUrl);
        QCOMPARE(card.model.loaded(), loaded);
        QCOMPARE(card.model.keyVersion(), keyVersion);

        // A settled card never asks again; an unsettled one does.
        card.service.route("GET", sourcePath, ok(sourceJson(u"active"_s, 3)));
        // Forgets the first load's request so that the count below covers the second load alone.
        card.service.clearRequests();
        (void)card.load();
        QCOMPARE(card.service.requests().size(), loaded ? 0 : 1);
        // Rows that failed at first now receive the active answer, so both kinds end up loaded.
        QCOMPARE(card.model.loaded(), true);
    }

    void keyChangesSendTheirBodies_data()
    {
        QTest::addColumn<qint64>("version");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("first key")
            << qint64(0) << QByteArray(R"({"action":"generate","expectedKeyVersion":0})");
        QTest::newRow("rotation") << qint64(3)
                                  << QByteArray(R"({"action":"rotate","expectedKeyVersion":3})");
    }
    void keyChangesSendTheirBodies()
    {
        QFETCH(qint64, version);
        QFETCH(QByteArray, body);
        Card card;
        // The key state is "missing" in both rows and only the version differs, which shows that
        // the action follows the version: 0 sends "generate", 3 sends "rotate".
        card.service.route("GET", sourcePath, ok(sourceJson(u"missing"_s, version)));
        QCOMPARE(card.load(), nothing);
        // Version 7 is not the successor of 0 or 3, so the check below passes only if the model
        // takes the number from the answer and does not count up itself.
        card.service.route("POST", keyPath, ok(R"({"apiKey":"vk_live_1","keyVersion":7})"));
        QSignalSpy revealed(&card.model, &WebhookCardModel::revealedChanged);
        QCOMPARE(card.rotate(), nothing);
        const auto posts = card.service.requestsTo(keyPath);
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts.first().method, QByteArray("POST"));
        QCOMPARE(posts.first().body, body);
        QCOMPARE(card.model.state(), State::Active);
        QCOMPARE(card.model.keyVersion(), 7);
        QCOMPARE(card.model.revealed(), u"vk_live_1"_s);
        QVERIFY(!card.model.busy());

        card.model.clearRevealedKey();
        QVERIFY(!card.model.revealed());
        // One signal for the key being revealed and one for it being cleared.
        QCOMPARE(revealed.size(), 2);
    }

    // In the state column "revoked" is the state from before the attempt, so those rows expect the
    // failure to leave it alone; only 404 and 403 move the card to unavailable.
    void keyChangeFailures_data()
    {
        QTest::addColumn<ScriptedResponse>("response");
        QTest::addColumn<QString>("returned");
        QTest::addColumn<QString>("state");
        QTest::newRow("409") << ScriptedResponse::json(409, "{}")
                             << u"The key changed. Reload to see it before trying again."_s
                             << u"revoked"_s;
        QTest::newRow("404") << ScriptedResponse::json(404, "{}")
                             << u"This webhook isn't available anymore."_s << u"unavailable"_s;
        QTest::newRow("403") << ScriptedResponse::json(403, "{}")
                             << u"This webhook isn't available anymore."_s << u"unavailable"_s;
        QTest::newRow("500") << ScriptedResponse::json(500, "{}")
                             << u"The key wasn't changed. Reload to check it before trying again."_s
                             << u"revoked"_s;
        QTest::newRow("401") << ScriptedResponse::json(401, "{}")
                             << u"Couldn\u2019t reach Vorla. Check your connection and try again."_s
                             << u"revoked"_s;
        // The answer lacks keyVersion, so it cannot be decoded even though the status is 200, and
        // it yields the same text as the 401 row.
        QTest::newRow("undecodable")
            << ok(R"({"apiKey":"k"})")
            << u"Couldn\u2019t reach Vorla. Check your connection and try again."_s << u"revoked"_s;
    }
    void keyChangeFailures()
    {
        QFETCH(ScriptedResponse, response);
        QFETCH(QString, returned);
        QFETCH(QString, state);
        Card card;
        card.service.route("GET", sourcePath, ok(sourceJson(u"revoked"_s, 4)));
        QCOMPARE(card.load(), nothing);
        // A first change succeeds so that there is a revealed key and a version 5 for the failing
        // change to leave untouched.
        card.service.route("POST", keyPath, ok(R"({"apiKey":"first","keyVersion":5})"));
        QCOMPARE(card.rotate(), nothing);
        card.service.route("POST", keyPath, response);
        QCOMPARE(card.model.state(), State::Active);
        // Puts the card back to revoked while keeping version 5; otherwise the card would still be
        // Active from the first change and the expected state would not match.
        card.model.applyWebhookSource(
            *decodeBody<WebhookWire::Source>(sourceJson(u"revoked"_s, 5)));

        QCOMPARE(card.rotate(), text(returned));
        QCOMPARE(WebhookCardModel::stateName(card.model.state()), state);
        QCOMPARE(card.model.url().has_value(), state != u"unavailable");
        QCOMPARE(card.model.keyVersion(), 5);
        // The earlier key stays revealed after every failure, including those that make the card
        // unavailable.
        QCOMPARE(card.model.revealed(), u"first"_s);
        QVERIFY(!card.model.busy());
    }

    // Refusals return nothing, just as successes do, so the proof lies in the POST counts at the
    // end: none for the first card and one for the busy one.
    void keyChangesAreRefusedWhenTheyCannotApply()
    {
        Card card;
        // Still loading.
        QCOMPARE(card.rotate(), nothing);
        // Unavailable.
        card.service.route("GET", sourcePath, ScriptedResponse::json(404, "{}"));
        QCOMPARE(card.load(), nothing);
        QCOMPARE(card.rotate(), nothing);
        // Busy.
        Card busyCard;
        QCOMPARE(busyCard.load(), nothing);
        // The 200 ms delay holds the first change open while the second is attempted.
        busyCard.service.route(
            "POST", keyPath,
            ok(R"({"apiKey":"k","keyVersion":4})", std::chrono::milliseconds(200)));
        bool first = false;
        busyCard.model.rotateKey([&first](std::optional<QString>) { first = true; });
        QCOMPARE(busyCard.rotate(), nothing);
        // Waits for the first change to finish, since its callback writes to a local of this test.
        QVERIFY(QTest::qWaitFor([&] { return first; }, 5000));

        QVERIFY(card.service.requestsTo(keyPath).isEmpty());
        QCOMPARE(busyCard.service.requestsTo(keyPath).size(), 1);
    }

    // A load answer that arrives while a key change runs may be older than the change.
    void aLoadDuringAKeyChangeDropsItsAnswer()
    {
        Card card;
        // The load has to fail first: a settled card sends no further request, and the test needs
        // a second load to go out.
        card.service.route("GET", sourcePath, ScriptedResponse::json(500, "{}"));
        QCOMPARE(card.load(), text(loadFailed));
        // A failed load may leave the service's state behind: feed one in directly.
        card.model.applyWebhookSource(*decodeBody<WebhookWire::Source>(sourceJson(u"active"_s, 3)));
        card.service.route("POST", keyPath,
                           ok(R"({"apiKey":"k","keyVersion":4})", std::chrono::milliseconds(300)));
        // This GET answers without delay while the POST takes 300 ms, so the load's answer arrives
        // during the change. Its revoked state at version 3 would be visible if it were applied.
        card.service.route("GET", sourcePath, ok(sourceJson(u"revoked"_s, 3)));
        bool rotated = false;
        card.model.rotateKey([&rotated](std::optional<QString>) { rotated = true; });
        QCOMPARE(card.load(), nothing);
        // The dropped answer returns no text but does not settle the card either, so the next load
        // asks again.
        QVERIFY(!card.model.loaded());
        QCOMPARE(card.model.state(), State::Active);
        QVERIFY(QTest::qWaitFor([&] { return rotated; }, 5000));
        QCOMPARE(card.model.keyVersion(), 4);

        // The next load applies.
        QCOMPARE(card.load(), nothing);
        QVERIFY(card.model.loaded());
        // The route still gives the same revoked answer; it is applied now because no key change
        // is running.
        QCOMPARE(card.model.state(), State::Revoked);
    }

    void aCancelledLoadReportsNothing()
    {
        Card card;
        // A 500 would normally produce a text, so silence can only come from the cancellation.
        card.service.route("GET", sourcePath,
                           ScriptedResponse{500, {}, "{}", std::chrono::milliseconds(100)});
        bool reported = false;
        card.model.load([&reported](std::optional<QString>) { reported = true; });
        card.model.cancelLoad();
        // Waits well past the 100 ms delay, so a late report would have had time to arrive.
        QTest::qWait(300);
        QVERIFY(!reported);
        QCOMPARE(card.model.state(), State::Loading);
    }

    void unusableSourcesKeepTheKeyVersion()
    {
        Card card;
        QCOMPARE(card.load(), nothing);
        card.model.applyWebhookSource(WebhookWire::Source{});
        QCOMPARE(card.model.state(), State::Unavailable);
        QVERIFY(!card.model.url());
        // An unusable source takes away the state and the URL, but version 3 from the earlier load
        // stays.
        QCOMPARE(card.model.keyVersion(), 3);
    }

    // As path segments these ids would vanish or be resolved away: jobs/../source becomes a source
    // path directly under the agent, which is another resource.
    void jobIdsThatWouldStepAsideSendNothing_data()
    {
        QTest::addColumn<QString>("job");
        QTest::newRow("empty") << QString();
        QTest::newRow("dot") << u"."_s;
        QTest::newRow("dot dot") << u".."_s;
    }
    void jobIdsThatWouldStepAsideSendNothing()
    {
        QFETCH(QString, job);
        Card card(job);
        // The card settles as unavailable by itself, with no text and no request.
        QCOMPARE(card.load(), nothing);
        QCOMPARE(card.model.state(), State::Unavailable);
        QVERIFY(card.model.loaded());
        QCOMPARE(card.rotate(), nothing);
        QVERIFY(card.service.requests().isEmpty());
    }

    // The separators "/", "?" and "#" must be percent-encoded, so "../../me?x#y" travels as the
    // single segment "..%2F..%2Fme%3Fx%23y" and cannot change the path, query or fragment.
    void aJobIdIsOneSegment()
    {
        Card card(u"../../me?x#y"_s);
        const QByteArray encoded = jobsPath + "/..%2F..%2Fme%3Fx%23y/source";
        card.service.route("GET", encoded, ok(sourceJson(u"active"_s, 1)));
        card.service.route("POST", encoded + "/key", ok(R"({"apiKey":"k","keyVersion":2})"));
        QCOMPARE(card.load(), nothing);
        QCOMPARE(card.model.state(), State::Active);
        QCOMPARE(card.rotate(), nothing);
        QCOMPARE(card.service.requests().size(), 2);
        // Index 0 is the load's GET, index 1 the key change, which must encode the id in the same
        // way.
        QCOMPARE(card.service.requests().at(1).path, encoded + "/key");
    }

    void goneIsForbiddenOrA404Only_data()
    {
        QTest::addColumn<ServiceError>("error");
        QTest::addColumn<bool>("gone");
        QTest::newRow("forbidden") << ServiceError(APIError::forbidden()) << true;
        QTest::newRow("404") << ServiceError(APIError::unavailable(404)) << true;
        // Of the unavailable errors only status 404 counts as gone; a 410 does not, despite its
        // usual meaning in HTTP.
        QTest::newRow("410") << ServiceError(APIError::unavailable(410)) << false;
        QTest::newRow("sso") << ServiceError(APIError::ssoRequired()) << false;
        QTest::newRow("signed out") << ServiceError(APIError::signedOut()) << false;
        QTest::newRow("transport") << ServiceError(TransportError{}) << false;
        QTest::newRow("decode") << ServiceError(DecodeError{}) << false;
    }
    void goneIsForbiddenOrA404Only()
    {
        QFETCH(ServiceError, error);
        QFETCH(bool, gone);
        QCOMPARE(isWebhookGone(error), gone);
    }

    void stateNamesAreExact()
    {
        // Round trip through stateNamed and stateName. The dereference needs each name to be
        // known, and the checks after the loop show that case, trailing spaces and empty input are
        // not forgiven.
        for (const QString& name :
             {u"loading"_s, u"missing"_s, u"active"_s, u"revoked"_s, u"unavailable"_s})
            QCOMPARE(WebhookCardModel::stateName(*WebhookCardModel::stateNamed(name)), name);
        QVERIFY(!WebhookCardModel::stateNamed(u"Active"));
        QVERIFY(!WebhookCardModel::stateNamed(u"active "));
        QVERIFY(!WebhookCardModel::stateNamed(u""));
    }

    void strippingWebhookLines_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        // The marker is "/watches/<id>/webhook"; a line holding it anywhere is dropped whole,
        // together with its line break.
        QTest::newRow("marker anywhere")
            << u"Your hook:\nPOST https://x.test/watches/job1/webhook now\nDone"_s
            << u"Your hook:\nDone"_s;
        // The slash after the id keeps job1 from matching inside job12.
        QTest::newRow("longer id stays") << u"a\nhttps://x.test/watches/job12/webhook\nb"_s
                                         << u"a\nhttps://x.test/watches/job12/webhook\nb"_s;
        // Dropping the marker line leaves the blank lines on both sides of it, hence three breaks
        // between the words. Only the ends of the whole text are trimmed, not each line.
        QTest::newRow("blank lines kept, ends trimmed")
            << u"\n  first\n\n/watches/job1/webhook\n\nsecond \n\n"_s << u"first\n\n\nsecond"_s;
        QTest::newRow("only markers")
            << u"/watches/job1/webhook\n/watches/job1/webhook"_s << QString();
        QTest::newRow("case-sensitive") << u"/Watches/job1/webhook"_s << u"/Watches/job1/webhook"_s;
        // Only "\n" separates lines, so "keep" shares a line with the marker and goes with it.
        QTest::newRow("carriage return is not a break")
            << u"keep\r/watches/job1/webhook\nstay"_s << u"stay"_s;
    }
    void strippingWebhookLines()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QCOMPARE(strippingWebhookURLLines(input, u"job1"_s), output);
    }

    void strippingStaysLinearOnHugeInput()
    {
        // Fifty lines of 200,000 characters, each followed by a marker line, make about ten
        // million characters, enough for repeated copying or rescanning to show in the run time.
        const QString line = QString(200000, u'a');
        QString text;
        for (int i = 0; i < 50; ++i)
            text += line + u"\n/watches/j/webhook\n"_s;
        const QString stripped = strippingWebhookURLLines(text, u"j"_s);
        // The 50 long lines survive with 49 breaks between them, 10,000,049 characters in all; the
        // last break is trimmed.
        QCOMPARE(stripped.size(), 50 * 200000 + 49);
    }
};

// Provides an application object without a GUI, so the waits can process events and no display is
// needed. The moc include below is required because the Q_OBJECT class is defined in a source
// file.
QTEST_GUILESS_MAIN(TestWebhookCard)
#include "tst_webhook_card.moc"
