#include "api/StagingAPI.h"
#include "config/Info.h"

#include "Fixtures.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>

using namespace VorlaCore;
using Problem = StagingAPI::OriginProblem;

Q_DECLARE_METATYPE(std::optional<StagingAPI::OriginProblem>)

class TestStagingAPI : public QObject {
    Q_OBJECT
private slots:
    void originRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<Problem>>("problem");
        const std::optional<Problem> valid;
        QTest::newRow("scheme and host") << "https://app.vorla.ai" << valid;
        QTest::newRow("not a url") << "https://exa mple.com" << std::optional(Problem::NotAURL);
        QTest::newRow("empty") << "" << std::optional(Problem::NotAURL);
        QTest::newRow("leading blank")
            << " https://app.vorla.ai" << std::optional(Problem::NotAURL);
        QTest::newRow("trailing blank")
            << "https://app.vorla.ai " << std::optional(Problem::NotAURL);
        QTest::newRow("http") << "http://app.vorla.ai" << std::optional(Problem::NotHTTPS);
        QTest::newRow("upper-case scheme")
            << "HTTPS://app.vorla.ai" << std::optional(Problem::NotHTTPS);
        QTest::newRow("no scheme") << "app.vorla.ai" << std::optional(Problem::NotHTTPS);
        QTest::newRow("scheme without host")
            << "https:app.vorla.ai" << std::optional(Problem::NoHost);
        QTest::newRow("scheme alone") << "https://" << std::optional(Problem::NoHost);
        QTest::newRow("user") << "https://me@app.vorla.ai"
                              << std::optional(Problem::ExtraComponents);
        QTest::newRow("empty user")
            << "https://@app.vorla.ai" << std::optional(Problem::ExtraComponents);
        QTest::newRow("user and password")
            << "https://me:pw@app.vorla.ai" << std::optional(Problem::ExtraComponents);
        QTest::newRow("query") << "https://app.vorla.ai?x=1"
                               << std::optional(Problem::ExtraComponents);
        QTest::newRow("empty query")
            << "https://app.vorla.ai?" << std::optional(Problem::ExtraComponents);
        QTest::newRow("fragment") << "https://app.vorla.ai#top"
                                  << std::optional(Problem::ExtraComponents);
        QTest::newRow("trailing slash")
            << "https://app.vorla.ai/" << std::optional(Problem::HasPath);
        QTest::newRow("path") << "https://app.vorla.ai/api" << std::optional(Problem::HasPath);
        QTest::newRow("port 443") << "https://app.vorla.ai:443" << std::optional(Problem::HasPort);
        QTest::newRow("port 8443")
            << "https://app.vorla.ai:8443" << std::optional(Problem::HasPort);
        QTest::newRow("empty port") << "https://app.vorla.ai:" << std::optional(Problem::HasPort);
        // The first failing test names the problem.
        QTest::newRow("path and port")
            << "https://app.vorla.ai:8443/x" << std::optional(Problem::HasPath);
    }
    void originRule()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<Problem>, problem);
        QCOMPARE(StagingAPI::originProblem(text), problem);
        QCOMPARE(StagingAPI::validatedOrigin(text).has_value(), !problem.has_value());
    }

    void configuredOrigin_data()
    {
        QTest::addColumn<QJsonObject>("info");
        QTest::addColumn<QString>("origin");
        const QString fallback = StagingAPI::defaultOriginText();
        QTest::newRow("missing") << QJsonObject() << fallback;
        QTest::newRow("number") << QJsonObject{{"VorlaAPIOrigin", 42}} << fallback;
        QTest::newRow("boolean") << QJsonObject{{"VorlaAPIOrigin", true}} << fallback;
        QTest::newRow("array") << QJsonObject{{"VorlaAPIOrigin", QJsonArray{"https://x.example"}}}
                               << fallback;
        QTest::newRow("string") << QJsonObject{{"VorlaAPIOrigin", "https://eu.vorla.ai"}}
                                << "https://eu.vorla.ai";
        QTest::newRow("failing string")
            << QJsonObject{{"VorlaAPIOrigin", "http://eu.vorla.ai"}} << fallback;
    }
    void configuredOrigin()
    {
        QFETCH(QJsonObject, info);
        QFETCH(QString, origin);
        QCOMPARE(StagingAPI::configuredOrigin(info).toString(), origin);
    }

    void compiledInOrigin()
    {
        // Whatever origin the build was configured with; no trailing slash.
        QVERIFY(StagingAPI::validatedOrigin(StagingAPI::defaultOriginText()));
        QCOMPARE(StagingAPI::originText(), VorlaTest::configuredServiceOrigin());
        QCOMPARE(StagingAPI::origin().toString(), VorlaTest::configuredServiceOrigin().toLower());
        QCOMPARE(&StagingAPI::origin(), &StagingAPI::origin());
    }

    void originTextIsKeptAsWritten()
    {
        const QString mixed = QStringLiteral("https://App.Vorla.AI");
        QCOMPARE(StagingAPI::configuredOriginText(QJsonObject{{"VorlaAPIOrigin", mixed}}), mixed);
        const QString v6 = QStringLiteral("https://[2001:db8::1]");
        QCOMPARE(StagingAPI::configuredOriginText(QJsonObject{{"VorlaAPIOrigin", v6}}), v6);
    }

    void unreadableInformationIsLoud_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QByteArray>("warning");
        QTest::newRow("unquoted string") << QByteArray(R"({"VorlaAPIOrigin": https://eu.vorla.ai})")
                                         << QByteArray("is not a JSON object");
        QTest::newRow("array") << QByteArray("[]") << QByteArray("another JSON value");
    }
    void unreadableInformationIsLoud()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QByteArray, warning);
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(contents);
        file.close();
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QRegularExpression::escape(file.fileName()) + ".*" +
                                                QString::fromLatin1(warning)));
        QCOMPARE(Info::read(file.fileName()), QJsonObject());

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("/no/such/Info.json cannot be read"));
        QCOMPARE(Info::read(QStringLiteral("/no/such/Info.json")), QJsonObject());
    }

    void compiledInInformationParses()
    {
        QTest::failOnWarning(QRegularExpression("."));
        QVERIFY(!Info::read(QStringLiteral(":/vorla/Info.json")).isEmpty());
    }

    void paths()
    {
        const QUuid upper =
            QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
        const QString base = QStringLiteral("/api/v1/agents/0f8fad5b-d9cb-469f-a165-70867728950e");
        QCOMPARE(StagingAPI::agentPath(upper).text(), base);
        QCOMPARE(StagingAPI::agentPath(upper, u"/x").text(), base + "/x");
        QCOMPARE(StagingAPI::lifecyclePath(upper).text(), base + "/lifecycle");
        QCOMPARE(StagingAPI::webchatPath(upper).text(), base + "/webchat");
        QCOMPARE(StagingAPI::webchatPath(upper, u"/history").text(), base + "/webchat/history");
        QCOMPARE(StagingAPI::webchatMediaPath(upper).text(), base + "/webchat/media");
        QCOMPARE(StagingAPI::webchatSearchPath(upper).text(), base + "/webchat/search");
        QCOMPARE(StagingAPI::webchatMessagesPath(upper).text(), base + "/webchat/messages");
        QCOMPARE(StagingAPI::mePath.text(), QStringLiteral("/api/v1/me"));
        QCOMPARE(StagingAPI::agentsPath.text(), QStringLiteral("/api/v1/agents"));
        QCOMPARE(StagingAPI::socialSignInPath.text(), QStringLiteral("/api/auth/sign-in/social"));
        QCOMPARE(StagingAPI::emailSignInPath.text(), QStringLiteral("/api/auth/sign-in/email"));
        QCOMPARE(StagingAPI::signOutPath.text(), QStringLiteral("/api/auth/sign-out"));
        QCOMPARE(StagingAPI::billingStatusPath.text(), QStringLiteral("/api/v1/billing/status"));
        QCOMPARE(StagingAPI::includeTodosQueryName, QStringLiteral("include_todos"));
    }
};

// A path literal must begin with "/" and carry no query or fragment, or it does not compile.
template <VorlaCore::detail::PathLiteral literal>
concept MakesPath = requires
{
    VorlaCore::literals::operator""_path<literal>();
};
static_assert(MakesPath<"/api/v1/me">);
static_assert(!MakesPath<"api/v1/me">);
static_assert(!MakesPath<"">);
static_assert(!MakesPath<"/api?x=1">);
static_assert(!MakesPath<"/api#top">);

QTEST_GUILESS_MAIN(TestStagingAPI)
#include "tst_staging_api.moc"
