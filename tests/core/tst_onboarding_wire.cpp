/*
 * Checks how the onboarding types turn into JSON and back, which message an agent-creation failure
 * gives, and how the first-conversation text is put together. Decoding tests hand raw JSON to
 * decodeBody and look at whether a value came out and what it holds; encoding tests write a value,
 * read it back and compare. Table tests come in pairs: Qt Test runs the _data slot first, then
 * calls the slot of the same name once per row. The tests share only the constant id and the two
 * small builders at the top, so they do not depend on each other's order.
 */
#include "onboarding/OnboardingWire.h"

#include "Decoding.h"
#include "Fixtures.h"

#include <QJsonDocument>
#include <QTest>

using namespace VorlaCore;
using namespace VorlaTest;

// These types fill columns of the data tables, which Qt Test identifies by metatype. The macro
// specialises a Qt template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(std::optional<WorkspaceResolution::Kind>)
Q_DECLARE_METATYPE(AccountFailure)
Q_DECLARE_METATYPE(std::optional<FirstConversationAnswers::Suite>)

namespace {

// QUuid does not remember letter case and its own text form is lower case, so finding this text in
// the output shows that the encoder raises the letters itself.
const QString mutationUpper = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

// Makes a request failure from a status and an optional problem type. Because code always names
// the limit, a row such as the plain 409, which expects the configuration text, would fail if the
// mapping looked at code.
AccountFailure requestError(int status, std::optional<QString> type = std::nullopt)
{
    // code and detail are set to show they are not read.
    return AccountRequestError{status, QStringLiteral("agent_creation_limit_reached"),
                               std::move(type), QStringLiteral("Agent limit reached")};
}

// Takes only the last part of the problem type: "limit-reached" gives a type ending in
// "agent-creation-limit-reached". The name must be Latin-1.
QString urn(const char* name)
{
    return QStringLiteral("urn:skelvane:problem:agent-creation-") + QLatin1String(name);
}

} // namespace

class TestOnboardingWire : public QObject {
    Q_OBJECT
private slots:
    // An absent kind and a null kind both read as no kind, but a text that is present must be one
    // of the known spellings. An unknown one fails the whole decode instead of being dropped.
    void resolutionKind_data()
    {
        QTest::addColumn<QByteArray>("json");
        // Kept apart from the kind column, because an empty kind alone could mean either a good
        // body without a kind or a body that did not decode.
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<std::optional<WorkspaceResolution::Kind>>("kind");
        using Kind = WorkspaceResolution::Kind;
        QTest::newRow("no kind") << QByteArray(R"({"state":"pending"})") << true
                                 << std::optional<Kind>();
        QTest::newRow("null kind")
            << QByteArray(R"({"state":"pending","kind":null})") << true << std::optional<Kind>();
        QTest::newRow("personal") << QByteArray(R"({"state":"s","kind":"personal-creation"})")
                                  << true << std::optional(Kind::Personal);
        QTest::newRow("work") << QByteArray(R"({"state":"s","kind":"work-creation"})") << true
                              << std::optional(Kind::Work);
        QTest::newRow("existing") << QByteArray(R"({"state":"s","kind":"work-domain-exists"})")
                                  << true << std::optional(Kind::Existing);
        // "personal" lacks the "-creation" ending, so it does not count as a short form of
        // Kind::Personal.
        QTest::newRow("unknown kind")
            << QByteArray(R"({"state":"s","kind":"personal"})") << false << std::optional<Kind>();
        // The kind is valid here, so the failure comes from state, which is required.
        QTest::newRow("no state") << QByteArray(R"({"kind":"work-creation"})") << false
                                  << std::optional<Kind>();
    }
    void resolutionKind()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(std::optional<WorkspaceResolution::Kind>, kind);
        const auto resolution = decodeBody<WorkspaceResolution>(json);
        QCOMPARE(resolution.has_value(), decodes);
        // Rows that fail carry an empty kind only as filler. The check above has already settled
        // whether a value was due, so skipping here hides nothing.
        if (resolution)
            QCOMPARE(resolution->kind, kind);
    }

    // The kind rows decode without a classification, default name or organization, so a decoder
    // that lost one of these would still pass them. Here they are present and compared.
    void resolutionKeepsEveryMember()
    {
        // The compiler joins the two raw strings into one JSON object, so the comma that ends the
        // first must stay.
        const auto resolution = decodeBody<WorkspaceResolution>(
            R"({"state":"pending","kind":"work-domain-exists","classification":"work",)"
            R"("defaultOrganizationName":"Bakery","organization":{"id":"o1","name":"Bakery"}})");
        VORLA_VERIFY_DECODED(resolution);
        QCOMPARE(resolution->classification, QStringLiteral("work"));
        QCOMPARE(resolution->defaultOrganizationName, QStringLiteral("Bakery"));
        // The outer parentheses stop the preprocessor from splitting the braced value at its
        // commas. The first member is the deactivated flag, empty because the JSON does not
        // mention it.
        QCOMPARE(
            resolution->organization,
            (Identity::Organization{std::nullopt, QStringLiteral("o1"), QStringLiteral("Bakery")}));
    }

    // A completion needs its organization and an id without braces. The whole row uses a
    // lower-case id, so reading does not demand the upper case that WorkspaceMutation writes.
    void requiredMembers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        // A bare member without outer braces: rows append it after a trailing comma and then close
        // the object themselves.
        const QByteArray org = R"("organization":{"id":"o1","name":"B"})";
        QTest::newRow("completion whole")
            << QByteArray(
                   R"({"state":"completed","mutationId":"6f9619ff-8b86-d011-b42d-00c04fc964ff",)" +
                   org + "}")
            << true;
        QTest::newRow("completion without organization")
            << QByteArray(
                   R"({"state":"completed","mutationId":"6F9619FF-8B86-D011-B42D-00C04FC964FF"})")
            << false;
        // QUuid::fromString takes braces as optional, so the refusal has to come from a stricter
        // check in the decoder. The organization is present, which rules it out as the cause.
        QTest::newRow("completion with a braced id")
            << QByteArray(
                   R"({"state":"completed","mutationId":"{6F9619FF-8B86-D011-B42D-00C04FC964FF}",)" +
                   org + "}")
            << false;
    }
    void requiredMembers()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QCOMPARE(decodeBody<WorkspaceCompletion>(json).has_value(), decodes);
    }

    // canStartWorkspace is required and must be a JSON boolean, while organization may be left
    // out.
    void deactivatedMembership()
    {
        const auto bare = decodeBody<DeactivatedMembership>(R"({"canStartWorkspace":true})");
        VORLA_VERIFY_DECODED(bare);
        QCOMPARE(*bare, (DeactivatedMembership{std::nullopt, true}));
        QVERIFY(!decodeBody<DeactivatedMembership>("{}"));
        // A text is not converted to a boolean, not even "yes".
        QVERIFY(!decodeBody<DeactivatedMembership>(R"({"canStartWorkspace":"yes"})"));
        const auto full = decodeBody<DeactivatedMembership>(
            R"({"canStartWorkspace":false,"organization":{"id":"o","name":"N","deactivated":true}})");
        VORLA_VERIFY_DECODED(full);
        // Both sides are optionals, so a flag lost in decoding would show up as nullopt and differ
        // from true.
        QCOMPARE(full->organization->deactivated, std::optional(true));
    }

    // The user is required and null does not stand in for it. The session object is empty, and
    // that does not stop the decode.
    void signupSession()
    {
        const auto session = decodeBody<SignupSession>(
            R"({"user":{"id":"u1","name":"Sam","email":"sam@example.com"},"session":{}})");
        VORLA_VERIFY_DECODED(session);
        QCOMPARE(session->user.id, QStringLiteral("u1"));
        QVERIFY(!decodeBody<SignupSession>(R"({"user":null})"));
    }

    void mutationIsWrittenInUpperCase()
    {
        // The id is parsed from lower-case text, so upper case in the output cannot come from the
        // input. The curly apostrophe checks that text outside ASCII survives encoding.
        const WorkspaceMutation mutation{QUuid::fromString(mutationUpper.toLower()),
                                         QStringLiteral("Sam\u2019s Bakery")};
        const QJsonObject json = QJsonDocument::fromJson(mutation.encoded()).object();
        QCOMPARE(json.value("mutationId").toString(), mutationUpper);
        QCOMPARE(json.value("organizationName").toString(), QStringLiteral("Sam\u2019s Bakery"));
        // Fixes the body at exactly these two members, so adding a field to the encoding fails
        // here.
        QCOMPARE(json.size(), 2);
        const auto back = decodeBody<WorkspaceMutation>(mutation.encoded());
        VORLA_VERIFY_DECODED(back);
        QCOMPARE(*back, mutation);
        QCOMPARE(upperUuidText(mutation.mutationId), mutationUpper);
    }

    // An unset suite is left out of the JSON altogether, not written as null, and the round trip
    // must still bring back equal answers.
    void answersWriteSuiteOnlyWhenPresent()
    {
        FirstConversationAnswers answers;
        QCOMPARE(answers, (FirstConversationAnswers{QString(), QString(), std::nullopt}));
        answers.name = QStringLiteral("Sam");
        answers.work = QStringLiteral("I run a bakery");
        QVERIFY(!answers.toJson().contains("suite"));
        QCOMPARE(
            decodeBody<FirstConversationAnswers>(QJsonDocument(answers.toJson()).toJson()).value(),
            answers);
        answers.suite = FirstConversationAnswers::Suite::Microsoft;
        QCOMPARE(answers.toJson().value("suite").toString(), QStringLiteral("microsoft"));
        QCOMPARE(
            decodeBody<FirstConversationAnswers>(QJsonDocument(answers.toJson()).toJson()).value(),
            answers);
        // An unknown suite fails the whole decode, just as an unknown resolution kind does.
        QVERIFY(
            !decodeBody<FirstConversationAnswers>(R"({"name":"a","work":"b","suite":"apple"})"));
    }

    // Building an introduction from answers alone gives it a fresh id, while decoding keeps the id
    // that was written.
    void introductionTakesALowerCaseId()
    {
        const OnboardingIntroduction introduction(FirstConversationAnswers{
            QStringLiteral("Sam"), QStringLiteral("w"), FirstConversationAnswers::Suite::Google});
        QCOMPARE(introduction.id, introduction.id.toLower());
        // An empty id would also equal its own lower-case form, so the check above needs this one
        // beside it.
        QVERIFY(parseUuid(introduction.id));
        const auto back =
            decodeBody<OnboardingIntroduction>(QJsonDocument(introduction.toJson()).toJson());
        VORLA_VERIFY_DECODED(back);
        QCOMPARE(back->id, introduction.id);
        QCOMPARE(back->answers, introduction.answers);
        // Equal answers still get different ids, so the id cannot be derived from the answers.
        QVERIFY(introduction.id != OnboardingIntroduction(introduction.answers).id);
    }

    // The status is judged first, and the problem type matters only under 409. 400 gives the
    // configuration text, 401 asks for a sign-in, 403 and 404 share the role text, and the
    // remaining statuses in the table count as interrupted. Only the interrupted outcome is
    // retryable.
    void creationFailureTable_data()
    {
        QTest::addColumn<AccountFailure>("failure");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("retryable");
        const QString interruptedTitle = QStringLiteral("Agent creation was interrupted");
        const QString interruptedText = QStringLiteral(
            "Agent creation is temporarily unavailable. Try again without creating a duplicate.");
        const QString configTitle = QStringLiteral("Agent configuration needs attention");
        const QString configText =
            QStringLiteral("Your organization\u2019s agent defaults could not be applied.");
        const QString roleTitle = QStringLiteral("Agent creation isn\u2019t available");
        const QString roleText =
            QStringLiteral("Your organization role does not allow you to create an agent.");

        // The alternatives are wrapped in AccountFailure because the streamed type must match the
        // column's declared type exactly.
        QTest::newRow("no answer")
            << AccountFailure(TransportError{}) << interruptedTitle << interruptedText << true;
        QTest::newRow("api error") << AccountFailure(APIError::invalidResponse())
                                   << interruptedTitle << interruptedText << true;
        QTest::newRow("cancelled")
            << AccountFailure(RequestCancelled{}) << interruptedTitle << interruptedText << true;
        // Under 409 this same type gives the trial text, so the row shows that 400 ignores it.
        QTest::newRow("400 with a conflict type")
            << requestError(400, urn("trial-expired")) << configTitle << configText << false;
        QTest::newRow("401") << requestError(401) << QStringLiteral("Sign in required")
                             << QStringLiteral(
                                    "Your session has expired. Sign in again to continue.")
                             << false;
        QTest::newRow("403") << requestError(403) << roleTitle << roleText << false;
        QTest::newRow("404") << requestError(404) << roleTitle << roleText << false;
        QTest::newRow("409 policy")
            << requestError(409, urn("policy-not-ready"))
            << QStringLiteral("Agent policy isn\u2019t ready")
            << QStringLiteral("Your organization needs a completed agent policy before a new "
                              "agent can be created.")
            << false;
        QTest::newRow("409 limit")
            << requestError(409, urn("limit-reached")) << QStringLiteral("Agent limit reached")
            << QStringLiteral("Your organization has reached its current agent limit.") << false;
        QTest::newRow("409 trial")
            << requestError(409, urn("trial-expired")) << QStringLiteral("Your trial has ended")
            << QStringLiteral("This workspace does not have an active plan.") << false;
        QTest::newRow("409 budget")
            << requestError(409, urn("budget-exceeded")) << QStringLiteral("No active plan")
            << QStringLiteral("This workspace does not have an active plan or a usage allocation "
                              "for your membership.")
            << false;
        QTest::newRow("409 model access")
            << requestError(409, urn("model-access-mismatch"))
            << QStringLiteral("Agent model access needs attention")
            << QStringLiteral("Your organization\u2019s model access does not include every model "
                              "required by the default agent configuration. Ask a platform admin "
                              "to review it.")
            << false;
        // A 409 whose type is missing or not recognised falls back to the configuration text and
        // is not retryable, unlike an unlisted status.
        QTest::newRow("409 without type")
            << requestError(409) << configTitle << configText << false;
        QTest::newRow("409 other type")
            << requestError(409, QStringLiteral("urn:skelvane:problem:conflict")) << configTitle
            << configText << false;
        // The type is compared exactly: neither a change of case nor, in the next row, a trailing
        // space is forgiven.
        QTest::newRow("409 type in another case")
            << requestError(409, urn("limit-reached").toUpper()) << configTitle << configText
            << false;
        QTest::newRow("409 type with a space")
            << requestError(409, urn("limit-reached") + u' ') << configTitle << configText << false;
        // The limit type goes along with each status to show that it has no effect outside 409.
        // The values 0 and 600 lie outside the HTTP range and end up with the same interrupted
        // text.
        for (const int status : {0, 302, 402, 405, 408, 429, 500, 503, 600})
            QTest::addRow("status %d", status) << requestError(status, urn("limit-reached"))
                                               << interruptedTitle << interruptedText << true;
    }
    void creationFailureTable()
    {
        QFETCH(AccountFailure, failure);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(bool, retryable);
        const AgentCreationFailure expected{title, description, retryable};
        QCOMPARE(agentCreationFailure(failure), expected);
        // The free function and the constructor are two ways into the same mapping, so each row
        // runs through both to keep them in step.
        QCOMPARE(AgentCreationFailure(failure), expected);
    }

    // The text is the greeting, then the trimmed work, then a sentence for the suite. Work gets a
    // full stop unless it already ends in one, or in an exclamation or question mark.
    void introductionText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("work");
        QTest::addColumn<std::optional<FirstConversationAnswers::Suite>>("suite");
        QTest::addColumn<QString>("text");
        using Suite = FirstConversationAnswers::Suite;
        QTest::newRow("all three") << QStringLiteral("Sam") << QStringLiteral("  I run a bakery \n")
                                   << std::optional(Suite::Google)
                                   << QStringLiteral("Hi! I'm Sam. I run a bakery. My team works "
                                                     "in Google Workspace.");
        QTest::newRow("exclamation kept")
            << QStringLiteral("Sam") << QStringLiteral("I bake!") << std::optional(Suite::Microsoft)
            << QStringLiteral("Hi! I'm Sam. I bake! My team works in Microsoft 365.");
        QTest::newRow("question kept")
            << QStringLiteral("Sam") << QStringLiteral("\tWho knows?") << std::optional<Suite>()
            << QStringLiteral("Hi! I'm Sam. Who knows?");
        QTest::newRow("full stop not doubled")
            << QStringLiteral("Sam") << QStringLiteral("I bake.") << std::optional<Suite>()
            << QStringLiteral("Hi! I'm Sam. I bake.");
        // Suite::Other adds no sentence, the same as no suite at all, and empty work leaves no
        // trailing space.
        QTest::newRow("empty work, other suite")
            << QStringLiteral("Sam") << QString() << std::optional(Suite::Other)
            << QStringLiteral("Hi! I'm Sam.");
        // Work made only of white space trims to nothing and is skipped, so no lone full stop
        // appears between the sentences.
        QTest::newRow("blank work")
            << QStringLiteral("Sam") << QStringLiteral(" \r\n ") << std::optional(Suite::Google)
            << QStringLiteral("Hi! I'm Sam. My team works in Google "
                              "Workspace.");
        // The name is not trimmed, unlike work: " Sam " leaves two spaces before it and one before
        // the full stop.
        QTest::newRow("name as stored")
            << QStringLiteral(" Sam ") << QStringLiteral("x") << std::optional<Suite>()
            << QStringLiteral("Hi! I'm  Sam . x.");
        QTest::newRow("empty name")
            << QString() << QString() << std::optional<Suite>() << QStringLiteral("Hi! I'm .");
    }
    void introductionText()
    {
        QFETCH(QString, name);
        QFETCH(QString, work);
        QFETCH(std::optional<FirstConversationAnswers::Suite>, suite);
        QFETCH(QString, text);
        QCOMPARE((FirstConversationAnswers{name, work, suite}.introductionText()), text);
    }

    // The named constructor must give the same text as the table's fallback rows; a change of
    // wording has to be made in both tests.
    void interruptedFailure()
    {
        QCOMPARE(AgentCreationFailure::interrupted(),
                 (AgentCreationFailure{
                     QStringLiteral("Agent creation was interrupted"),
                     QStringLiteral("Agent creation is temporarily unavailable. Try again without "
                                    "creating a duplicate."),
                     true}));
    }
};

// Runs the tests under a QCoreApplication, without a GUI. The .moc include after it is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestOnboardingWire)
#include "tst_onboarding_wire.moc"
