#include "api/StagingAPI.h"

#include <QJsonArray>
#include <QJsonObject>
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
        // The build's information keys hold the default origin; the origin has no trailing slash.
        QVERIFY(StagingAPI::validatedOrigin(StagingAPI::defaultOriginText()));
        QCOMPARE(StagingAPI::originText(), StagingAPI::defaultOriginText());
        QCOMPARE(&StagingAPI::origin(), &StagingAPI::origin());
    }

    void paths()
    {
        const QUuid upper =
            QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
        const QString base = QStringLiteral("/api/v1/agents/0f8fad5b-d9cb-469f-a165-70867728950e");
        QCOMPARE(StagingAPI::agentPath(upper), base);
        QCOMPARE(StagingAPI::agentPath(upper, u"/x"), base + "/x");
        QCOMPARE(StagingAPI::lifecyclePath(upper), base + "/lifecycle");
        QCOMPARE(StagingAPI::webchatPath(upper), base + "/webchat");
        QCOMPARE(StagingAPI::webchatPath(upper, u"/history"), base + "/webchat/history");
        QCOMPARE(StagingAPI::webchatMediaPath(upper), base + "/webchat/media");
        QCOMPARE(StagingAPI::webchatSearchPath(upper), base + "/webchat/search");
        QCOMPARE(StagingAPI::webchatMessagesPath(upper), base + "/webchat/messages");
        QCOMPARE(StagingAPI::mePath, QStringLiteral("/api/v1/me"));
        QCOMPARE(StagingAPI::agentsPath, QStringLiteral("/api/v1/agents"));
        QCOMPARE(StagingAPI::socialSignInPath, QStringLiteral("/api/auth/sign-in/social"));
        QCOMPARE(StagingAPI::emailSignInPath, QStringLiteral("/api/auth/sign-in/email"));
        QCOMPARE(StagingAPI::signOutPath, QStringLiteral("/api/auth/sign-out"));
        QCOMPARE(StagingAPI::billingStatusPath, QStringLiteral("/api/v1/billing/status"));
        QCOMPARE(StagingAPI::includeTodosQueryName, QStringLiteral("include_todos"));
    }
};

QTEST_GUILESS_MAIN(TestStagingAPI)
#include "tst_staging_api.moc"
