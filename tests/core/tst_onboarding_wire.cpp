#include "onboarding/OnboardingWire.h"

#include "Decoding.h"
#include "Fixtures.h"

#include <QJsonDocument>
#include <QTest>

using namespace VorlaCore;
using namespace VorlaTest;

Q_DECLARE_METATYPE(std::optional<WorkspaceResolution::Kind>)

namespace {

const QString mutationUpper = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

} // namespace

class TestOnboardingWire : public QObject {
    Q_OBJECT
private slots:
    void resolutionKind_data()
    {
        QTest::addColumn<QByteArray>("json");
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
        QTest::newRow("unknown kind")
            << QByteArray(R"({"state":"s","kind":"personal"})") << false << std::optional<Kind>();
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
        if (resolution)
            QCOMPARE(resolution->kind, kind);
    }

    void resolutionKeepsEveryMember()
    {
        const auto resolution = decodeBody<WorkspaceResolution>(
            R"({"state":"pending","kind":"work-domain-exists","classification":"work",)"
            R"("defaultOrganizationName":"Bakery","organization":{"id":"o1","name":"Bakery"}})");
        VORLA_VERIFY_DECODED(resolution);
        QCOMPARE(resolution->classification, QStringLiteral("work"));
        QCOMPARE(resolution->defaultOrganizationName, QStringLiteral("Bakery"));
        QCOMPARE(
            resolution->organization,
            (Identity::Organization{std::nullopt, QStringLiteral("o1"), QStringLiteral("Bakery")}));
    }

    void requiredMembers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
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

    void deactivatedMembership()
    {
        const auto bare = decodeBody<DeactivatedMembership>(R"({"canStartWorkspace":true})");
        VORLA_VERIFY_DECODED(bare);
        QCOMPARE(*bare, (DeactivatedMembership{std::nullopt, true}));
        QVERIFY(!decodeBody<DeactivatedMembership>("{}"));
        QVERIFY(!decodeBody<DeactivatedMembership>(R"({"canStartWorkspace":"yes"})"));
        const auto full = decodeBody<DeactivatedMembership>(
            R"({"canStartWorkspace":false,"organization":{"id":"o","name":"N","deactivated":true}})");
        VORLA_VERIFY_DECODED(full);
        QCOMPARE(full->organization->deactivated, std::optional(true));
    }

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
        const WorkspaceMutation mutation{QUuid::fromString(mutationUpper.toLower()),
                                         QStringLiteral("Sam\u2019s Bakery")};
        const QJsonObject json = QJsonDocument::fromJson(mutation.encoded()).object();
        QCOMPARE(json.value("mutationId").toString(), mutationUpper);
        QCOMPARE(json.value("organizationName").toString(), QStringLiteral("Sam\u2019s Bakery"));
        QCOMPARE(json.size(), 2);
        const auto back = decodeBody<WorkspaceMutation>(mutation.encoded());
        VORLA_VERIFY_DECODED(back);
        QCOMPARE(*back, mutation);
        QCOMPARE(upperUuidText(mutation.mutationId), mutationUpper);
    }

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
        QVERIFY(
            !decodeBody<FirstConversationAnswers>(R"({"name":"a","work":"b","suite":"apple"})"));
    }

    void introductionTakesALowerCaseId()
    {
        const OnboardingIntroduction introduction(FirstConversationAnswers{
            QStringLiteral("Sam"), QStringLiteral("w"), FirstConversationAnswers::Suite::Google});
        QCOMPARE(introduction.id, introduction.id.toLower());
        QVERIFY(parseUuid(introduction.id));
        const auto back =
            decodeBody<OnboardingIntroduction>(QJsonDocument(introduction.toJson()).toJson());
        VORLA_VERIFY_DECODED(back);
        QCOMPARE(back->id, introduction.id);
        QCOMPARE(back->answers, introduction.answers);
        QVERIFY(introduction.id != OnboardingIntroduction(introduction.answers).id);
    }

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

QTEST_GUILESS_MAIN(TestOnboardingWire)
#include "tst_onboarding_wire.moc"
