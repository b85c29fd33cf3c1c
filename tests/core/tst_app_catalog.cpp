#include "workspace/AppCatalog.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <optional>

using namespace VorlaCore;

Q_DECLARE_METATYPE(std::optional<QStringList>)

namespace {

CatalogEntry serviceEntry(const QString& app, const QString& name,
                          std::optional<QStringList> categories = std::nullopt,
                          std::optional<QString> logo = std::nullopt)
{
    return CatalogEntry{app,
                        name,
                        QStringLiteral("From the service"),
                        std::move(logo),
                        std::move(categories),
                        {QStringLiteral("api_key")}};
}

QStringList keys(const QList<CatalogEntry>& entries)
{
    QStringList out;
    for (const CatalogEntry& entry : entries)
        out.append(entry.app);
    return out;
}

const QStringList featuredKeys{"googlesuper",     "gmail",     "googlecalendar", "googledrive",
                               "outlook",         "one_drive", "brellum_mcp",    "fireflies",
                               "googlesheets",    "slack",     "googledocs",     "hubspot",
                               "linear",          "jira",      "googletasks",    "figma",
                               "microsoft_teams", "linkedin",  "salesforce",     "calendly"};

} // namespace

class TestAppCatalog : public QObject {
    Q_OBJECT
private slots:
    void featuredRows()
    {
        const QList<CatalogEntry>& rows = FeaturedApps::entries();
        QCOMPARE(keys(rows), featuredKeys);
        QCOMPARE(&rows, &FeaturedApps::entries()); // built once

        QCOMPARE(rows[1].description,
                 QStringLiteral("Gmail is Google\u2019s email service, featuring spam protection, "
                                "search functions, and seamless integration with other G Suite "
                                "apps for productivity"));
        QVERIFY(rows[4].description.startsWith(u"Outlook is Microsoft's email"));
        QVERIFY(rows[5].description.startsWith(u"OneDrive is Microsoft\u2019s cloud"));
        QCOMPARE(rows[0].name, QStringLiteral("Google Super"));
        QVERIFY(rows[0].description.startsWith(u"Google Super App combines"));
        QCOMPARE(rows[6].name, QStringLiteral("brellum"));
        QCOMPARE(
            rows[6].description,
            QStringLiteral("Manage brellum boards, items, and workspaces through its MCP server."));

        // Full stops end rows 1, 7, 8, 10, 14 and 16 only.
        const QList<int> withFullStop{1, 7, 8, 10, 14, 16};
        for (int i = 0; i < rows.size(); ++i)
            QVERIFY2(rows[i].description.endsWith(u'.') == withFullStop.contains(i + 1),
                     qPrintable(rows[i].app));

        for (const CatalogEntry& row : rows) {
            QCOMPARE(row.logoUrl, std::optional(FeaturedApps::logoURL(row.app)));
            QVERIFY(row.categories.has_value() && !row.categories->isEmpty());
            QCOMPARE(row.supportsOAuth(), row.app != u"fireflies");
            QCOMPARE(row.methods,
                     row.app == u"fireflies" ? QStringList{"api_key"} : QStringList{"oauth"});
        }
        QCOMPARE(rows[16].categories, std::optional(QStringList{"team chat", "team collaboration",
                                                                "video conferencing"}));
        QCOMPARE(rows[16].displayCategories(),
                 (QStringList{"Team chat", "Team collaboration", "Video conferencing"}));
        QCOMPARE(rows[7].displayCategories(),
                 (QStringList{"AI meeting assistants", "Transcription"}));
    }

    void logoURL_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("plain") << QStringLiteral("gmail") << QStringLiteral("gmail");
        QTest::newRow("underscore")
            << QStringLiteral("microsoft_teams") << QStringLiteral("microsoft%5Fteams");
        QTest::newRow("featured key")
            << QStringLiteral("brellum_mcp") << QStringLiteral("brellum%5Fmcp");
        QTest::newRow("punctuation and blank")
            << QStringLiteral("a-b.c d/e?%") << QStringLiteral("a%2Db%2Ec%20d%2Fe%3F%25");
        QTest::newRow("letters and marks stay")
            << QStringLiteral("caf\u00E9e\u0301\u0663") << QStringLiteral("caf\u00E9e\u0301\u0663");
        QTest::newRow("astral letter stays, emoji encoded")
            << QStringLiteral("\U00010400\U0001F600") << QStringLiteral("\U00010400%F0%9F%98%80");
        QTest::newRow("symbol as UTF-8") << QStringLiteral("\u2019") << QStringLiteral("%E2%80%99");
        QTest::newRow("lone surrogate leaves the key as it is")
            << QString(QChar(0xD800)) + QStringLiteral("_x")
            << QString(QChar(0xD800)) + QStringLiteral("_x");
        QTest::newRow("empty") << QString() << QString();
    }
    void logoURL()
    {
        QFETCH(QString, app);
        QFETCH(QString, encoded);
        QCOMPARE(FeaturedApps::logoURL(app), FeaturedApps::logoBaseURL() + encoded);
    }

    // The build's configured logo service is the one the catalog points at.
    void logosUseTheConfiguredHost()
    {
        const QString configured = QStringLiteral(VORLA_CONFIGURED_LOGO_BASE_URL);
        QCOMPARE(FeaturedApps::logoBaseURL(), configured);
        QCOMPARE(FeaturedApps::entries()[1].logoUrl,
                 std::optional(configured + QStringLiteral("gmail")));
        QCOMPARE(FeaturedApps::mergeFeaturedApps({}).last().logoUrl,
                 std::optional(configured + QStringLiteral("calendly")));
    }

    void logoBaseURLFromInformation_data()
    {
        QTest::addColumn<QJsonObject>("info");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("warns");
        const QString fallback = FeaturedApps::defaultLogoBaseURL();
        const auto with = [](const QJsonValue& value) {
            return QJsonObject{{"VorlaLogoBaseURL", value}};
        };
        QTest::newRow("missing") << QJsonObject() << fallback << false;
        QTest::newRow("not a string") << with(42) << fallback << false;
        QTest::newRow("another host")
            << with("https://logos.example.com/api/") << "https://logos.example.com/api/" << false;
        QTest::newRow("with a port")
            << with("https://127.0.0.1:8443/api/") << "https://127.0.0.1:8443/api/" << false;
        QTest::newRow("http") << with("http://logos.example.com/api/") << fallback << true;
        QTest::newRow("scheme in capitals")
            << with("HTTPS://logos.example.com/api/") << fallback << true;
        QTest::newRow("no host") << with("https:///api/") << fallback << true;
        QTest::newRow("no trailing slash")
            << with("https://logos.example.com/api") << fallback << true;
        QTest::newRow("other path")
            << with("https://logos.example.com/v2/api/") << fallback << true;
        QTest::newRow("empty user") << with("https://@logos.example.com/api/") << fallback << true;
        QTest::newRow("query") << with("https://logos.example.com/api/?x=1") << fallback << true;
        QTest::newRow("fragment") << with("https://logos.example.com/api/#") << fallback << true;
        QTest::newRow("empty") << with("") << fallback << true;
    }
    void logoBaseURLFromInformation()
    {
        QFETCH(QJsonObject, info);
        QFETCH(QString, base);
        QFETCH(bool, warns);
        if (warns)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^VorlaLogoBaseURL is not used because"));
        QCOMPARE(FeaturedApps::logoBaseURL(info), base);
        QCOMPARE(FeaturedApps::logoBaseURLProblem(base), std::nullopt);
    }

    void mergeWithoutServiceEntries()
    {
        QCOMPARE(FeaturedApps::mergeFeaturedApps({}), FeaturedApps::entries());
    }

    void mergeReplacesRowsWhole()
    {
        const CatalogEntry slack = serviceEntry(QStringLiteral("slack"), QStringLiteral("Slack!"));
        const CatalogEntry firstGmail =
            serviceEntry(QStringLiteral("gmail"), QStringLiteral("G1"), QStringList{"mail"},
                         QStringLiteral("https://x/g1.png"));
        const CatalogEntry secondGmail =
            serviceEntry(QStringLiteral("gmail"), QStringLiteral("G2"));
        const CatalogEntry capitalGmail =
            serviceEntry(QStringLiteral("Gmail"), QStringLiteral("Capital"));
        const CatalogEntry zoomA = serviceEntry(QStringLiteral("zoom"), QStringLiteral("Zoom A"));
        const CatalogEntry zoomB = serviceEntry(QStringLiteral("zoom"), QStringLiteral("Zoom B"));

        const QList<CatalogEntry> merged = FeaturedApps::mergeFeaturedApps(
            {zoomA, slack, firstGmail, capitalGmail, secondGmail, zoomB});
        QCOMPARE(merged.size(), 23);
        QCOMPARE(keys(merged.first(20)), featuredKeys);
        // The service's entry stands whole in the row's place: its absent logo stays absent.
        QCOMPARE(merged[9], slack);
        QVERIFY(!merged[9].logoUrl);
        QCOMPARE(merged[1], firstGmail);
        QCOMPARE(merged[0], FeaturedApps::entries()[0]);
        // Non-featured entries follow in the service's order, duplicates kept; keys compare
        // case-sensitively.
        QCOMPARE(merged.sliced(20), (QList<CatalogEntry>{zoomA, capitalGmail, zoomB}));
    }

    void categoryDisplayName_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("shown");
        QTest::newRow("first word capitalised") << QStringLiteral("file management & storage")
                                                << QStringLiteral("File management & storage");
        QTest::newRow("acronym first")
            << QStringLiteral("ai meeting assistants") << QStringLiteral("AI meeting assistants");
        QTest::newRow("acronym alone") << QStringLiteral("crm") << QStringLiteral("CRM");
        QTest::newRow("acronym in any case") << QStringLiteral("Crm") << QStringLiteral("CRM");
        QTest::newRow("acronym later")
            << QStringLiteral("tools for hr") << QStringLiteral("Tools for HR");
        QTest::newRow("hr tools") << QStringLiteral("hr tools") << QStringLiteral("HR tools");
        QTest::newRow("later words kept")
            << QStringLiteral("Team Chat") << QStringLiteral("Team Chat");
        QTest::newRow("runs of white space")
            << QStringLiteral("  team  chat\t\n") << QStringLiteral("Team chat");
        QTest::newRow("other White_Space characters")
            << QStringLiteral("\u2003seo\u00A0\u2028api\u3000x\u0085")
            << QStringLiteral("SEO API x");
        QTest::newRow("blanks only") << QStringLiteral(" \t ") << QString();
        QTest::newRow("full upper-case mapping")
            << QStringLiteral("\u00DFtore") << QStringLiteral("SStore");
        QTest::newRow("first grapheme with its mark")
            << QStringLiteral("e\u0301cole") << QStringLiteral("E\u0301cole");
        QTest::newRow("astral first letter")
            << QStringLiteral("\U00010428x") << QStringLiteral("\U00010400x");
        QTest::newRow("zero width space is no White_Space")
            << QStringLiteral("a\u200Bb") << QStringLiteral("A\u200Bb");
    }
    void categoryDisplayName()
    {
        QFETCH(QString, category);
        QFETCH(QString, shown);
        QCOMPARE(AppCategories::categoryDisplayName(category), shown);
    }

    void normalizedCategories_data()
    {
        QTest::addColumn<std::optional<QStringList>>("categories");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("display");
        const QStringList other{"Other"};
        QTest::newRow("no list") << std::optional<QStringList>() << QStringList() << other;
        QTest::newRow("empty list") << std::optional(QStringList()) << QStringList() << other;
        QTest::newRow("blank piece") << std::optional(QStringList{" , "}) << QStringList() << other;
        QTest::newRow("commas only")
            << std::optional(QStringList{",,", ""}) << QStringList() << other;
        QTest::newRow("split and deduplicated")
            << std::optional(QStringList{"crm, sales", "CRM", "Sales"})
            << QStringList{"CRM", "Sales"} << QStringList{"CRM", "Sales"};
        QTest::newRow("empty pieces dropped") << std::optional(QStringList{",a,,b,"})
                                              << QStringList{"A", "B"} << QStringList{"A", "B"};
        QTest::newRow("same display name") << std::optional(QStringList{"team chat", "Team chat"})
                                           << QStringList{"Team chat"} << QStringList{"Team chat"};
        QTest::newRow("later word case differs")
            << std::optional(QStringList{"team chat", "team Chat"})
            << QStringList{"Team chat", "Team Chat"} << QStringList{"Team chat", "Team Chat"};
    }
    void normalizedCategories()
    {
        QFETCH(std::optional<QStringList>, categories);
        QFETCH(QStringList, names);
        QFETCH(QStringList, display);
        QCOMPARE(AppCategories::normalizedCategories(categories), names);
        QCOMPARE(
            serviceEntry(QStringLiteral("x"), QStringLiteral("X"), categories).displayCategories(),
            display);
    }

    void supportsOAuth()
    {
        CatalogEntry entry = serviceEntry(QStringLiteral("x"), QStringLiteral("X"));
        QVERIFY(!entry.supportsOAuth());
        entry.methods = {QStringLiteral("api_key"), QStringLiteral("OAuth")};
        QVERIFY(!entry.supportsOAuth());
        entry.methods.append(QStringLiteral("oauth"));
        QVERIFY(entry.supportsOAuth());
    }
};

QTEST_GUILESS_MAIN(TestAppCatalog)
#include "tst_app_catalog.moc"
