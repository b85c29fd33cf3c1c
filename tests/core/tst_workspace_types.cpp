/*
 * Checks how workspace JSON turns into typed values, which inputs are refused, and what accounts,
 * file names and request paths yield afterwards. Most cases build an object with jsonObject, hand
 * it to a static fromJson and look at the result, which holds either the decoded value or an error
 * with a path. Qt Test runs a slot once per row of the _data slot that shares its name. The slots
 * keep no common state, so each can run alone.
 */
#include "workspace/WorkspaceTypes.h"

#include "Decoding.h"
#include "Fixtures.h"

#include <QTest>

using namespace VorlaCore;
using namespace VorlaTest;

class TestWorkspaceTypes : public QObject {
    Q_OBJECT

private slots:
    void catalog()
    {
        // JSON null counts as absent for logoUrl and nextCursor: both come out as nullopt, not as
        // empty strings.
        const auto page = AppCatalog::fromJson(jsonObject(
            R"({"items":[{"app":"slack","name":"Slack","description":"Chat","methods":["oauth"],)"
            R"("categories":["Chat,Work"],"logoUrl":null}],"nextCursor":null})"));
        VORLA_VERIFY_DECODED(page);
        QCOMPARE(page->nextCursor, std::nullopt);
        QCOMPARE(page->items.at(0).id(), u"slack"_qs);
        // The comma inside the entry must not split it: one JSON string stays one list element.
        QCOMPARE(page->items.at(0).categories, std::optional(QStringList{u"Chat,Work"_qs}));
        QCOMPARE(page->items.at(0).logoUrl, std::nullopt);
        QVERIFY(!AppCatalog::fromJson(jsonObject(R"({"nextCursor":"n"})")));
        // One bad item fails the whole list. The error path names the place, here index 0 and the
        // missing key.
        const auto noMethods = AppCatalog::fromJson(
            jsonObject(R"({"items":[{"app":"a","name":"A","description":""}]})"));
        QVERIFY(!noMethods);
        QCOMPARE(noMethods.error().path, u"items[0].methods"_qs);
    }

    void accounts()
    {
        // An empty identity object is enough, but the key itself is required: the last check
        // leaves out only identity and expects a failure.
        const auto accounts = AppAccounts::fromJson(jsonObject(
            R"({"items":[{"id":"1","app":"gmail","label":"","identity":{},"state":"connected"}]})"));
        VORLA_VERIFY_DECODED(accounts);
        const AppAccount& account = accounts->items.at(0);
        QCOMPARE(account.identity, AppAccount::Identity{});
        QVERIFY(account.isConnectedAccount());
        QVERIFY(!AppAccounts::fromJson(
            jsonObject(R"({"items":[{"id":"1","app":"gmail","label":"","state":"connected"}]})")));
    }

    // The title falls back in a fixed order: label, display name, subject, app key. The identity
    // text uses the same order without the label and the app key, so in the first row the title is
    // "Work" while the identity text is "Mia".
    void derivedAccountValues_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<std::optional<QString>>("displayName");
        QTest::addColumn<std::optional<QString>>("subject");
        QTest::addColumn<QString>("title");
        QTest::addColumn<std::optional<QString>>("identityText");
        const std::optional<QString> none;
        QTest::newRow("label wins")
            << "Work" << std::optional(u"Mia"_qs) << none << "Work" << std::optional(u"Mia"_qs);
        QTest::newRow("display name") << "" << std::optional(u"Mia"_qs) << std::optional(u"s"_qs)
                                      << "Mia" << std::optional(u"Mia"_qs);
        QTest::newRow("subject") << "" << none << std::optional(u"sub"_qs) << "sub"
                                 << std::optional(u"sub"_qs);
        // A display name that is present but empty still ends the search: the title is "" and does
        // not move on to "sub". Testing for emptiness instead of presence would break this row.
        QTest::newRow("empty display name is kept")
            << "" << std::optional(QString()) << std::optional(u"sub"_qs) << ""
            << std::optional(QString());
        // The expected "gmail" is the app value that the test slot below gives to each account.
        // The identity text has no such fallback and stays nullopt.
        QTest::newRow("app key") << "" << none << none << "gmail" << none;
    }
    void derivedAccountValues()
    {
        QFETCH(QString, label);
        QFETCH(std::optional<QString>, displayName);
        QFETCH(std::optional<QString>, subject);
        QFETCH(QString, title);
        QFETCH(std::optional<QString>, identityText);
        // The braces fill the members by position. Swapping two string members of the struct would
        // still compile, but would put these values in the wrong places.
        const AppAccount account{u"1"_qs,         u"gmail"_qs, label, {displayName, subject},
                                 u"connected"_qs, std::nullopt};
        QCOMPARE(account.displayTitle(), title);
        QCOMPARE(account.identityText(), identityText);
    }

    void connectedIsExact()
    {
        AppAccount account;
        // The state is compared exactly, with no case folding and no trimming. The message names
        // the failing state, because a loop has no row name to show.
        for (const QString& state : {u"Connected"_qs, u"connected "_qs, u""_qs}) {
            account.state = state;
            QVERIFY2(!account.isConnectedAccount(), qPrintable(state));
        }
    }

    void connectionTypes()
    {
        const auto authorization = AppAuthorization::fromJson(jsonObject(
            R"({"request":{"id":"r","app":"slack","status":"pending","authorizationState":"new",)"
            R"("expiresAt":"2024-01-01T00:00:00Z","url":"https:\/\/x","mode":"oauth"}})"));
        VORLA_VERIFY_DECODED(authorization);
        QCOMPARE(authorization->request.mode, std::optional(u"oauth"_qs));
        // The url inside request does not fill authorizationUrl, which stays empty unless it is
        // given itself.
        QCOMPARE(authorization->authorizationUrl, std::nullopt);

        // An empty object is a valid form, so neither descriptor nor revision is required.
        VORLA_VERIFY_DECODED(AppCredentialForm::fromJson({}));
        // The two revisions differ in type and must not be mixed up: the descriptor's is the text
        // "3", the form's own is the number 4.
        const auto form = AppCredentialForm::fromJson(
            jsonObject(R"({"descriptor":{"revision":"3","fields":[{"name":"key","label":"Key",)"
                       R"("required":true,"secret":true}]},"revision":4})"));
        VORLA_VERIFY_DECODED(form);
        QCOMPARE(form->revision, std::optional<qint64>(4));
        QVERIFY(form->descriptor->fields.at(0).secret);
        // A field that does not say whether it is secret is refused rather than given a default.
        QVERIFY(!AppCredentialForm::fromJson(jsonObject(
            R"({"descriptor":{"revision":"3","fields":[{"name":"k","label":"K","required":true}]}})")));
        // The text "true" is not converted to a boolean.
        QVERIFY(!AppCredentialForm::fromJson(
            jsonObject(R"({"descriptor":{"revision":"3","fields":[{"name":"k","label":"K",)"
                       R"("required":"true","secret":false}]}})")));
    }

    void files()
    {
        // Kept as text because it is used twice, once inside a listing and once alone with a
        // changed size. The modifiedAt value shows that this member is not checked for being a
        // date.
        const QByteArray file = R"({"id":"f","name":"a.txt","path":"/a.txt","kind":"file",)"
                                R"("size":0,"modifiedAt":"yesterday"})";
        const auto listing = WorkspaceFiles::fromJson(
            jsonObject("{\"rootId\":\"root\",\"entries\":[" + file + "]}"));
        VORLA_VERIFY_DECODED(listing);
        QCOMPARE(listing->entries.at(0).size, 0);
        // Only the size differs from the entry accepted above, so the fraction is what causes the
        // refusal.
        QVERIFY(!WorkspaceFile::fromJson(withMember(jsonObject(file), u"size", 12.5)));

        const auto preview =
            WorkspaceFilePreview::Preview::fromJson(jsonObject(R"({"kind":"text"})"));
        VORLA_VERIFY_DECODED(preview);
        // Comparing with an object in which only kind is set proves that decoding leaves all other
        // members at their defaults.
        WorkspaceFilePreview::Preview onlyKind;
        onlyKind.kind = u"text"_qs;
        QCOMPARE(*preview, onlyKind);
        const auto sheet = ChatAttachmentPreview::fromJson(
            jsonObject(R"({"mimeType":"text/csv","size":3,"preview":{"kind":"sheet",)"
                       R"("sheets":[{"name":"S","rows":[[]]}]}})"));
        VORLA_VERIFY_DECODED(sheet);
        // A row without cells is kept as an empty row, so the row count survives decoding.
        QCOMPARE(sheet->preview.sheets->at(0).rows, QList<QStringList>{QStringList{}});
        QVERIFY(!WorkspaceFilePreview::fromJson(jsonObject(
            R"({"id":"f","name":"n","revision":"1","mimeType":"m","size":1,"modifiedAt":"t"})")));
    }

    // Only the text after the last dot counts, in any letter case: "a.b.webp" is judged by webp
    // and "png.zip" by zip. A name without a dot has no extension, even if it reads "png".
    void isImage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("image");
        QTest::newRow("capital JPG") << "PHOTO.JPG" << true;
        QTest::newRow("two dots") << "a.b.webp" << true;
        QTest::newRow("heic") << "x.heic" << true;
        QTest::newRow("no dot") << "png" << false;
        QTest::newRow("zip named png") << "png.zip" << false;
        QTest::newRow("svg") << "logo.svg" << false;
    }
    void isImage()
    {
        QFETCH(QString, name);
        QFETCH(bool, image);
        WorkspaceFile file;
        file.name = name;
        QCOMPARE(file.isImage(), image);
    }

    // The length limit is 255 bytes of UTF-8, not 255 characters. Separators, the tested control
    // characters and a few reserved names are refused.
    void fileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("one letter") << "a" << true;
        QTest::newRow("255 ASCII") << QString(255, QLatin1Char('a')) << true;
        QTest::newRow("256 ASCII") << QString(256, QLatin1Char('a')) << false;
        // U+00E9 takes two bytes in UTF-8, so 128 of them make 256 bytes, one over the limit.
        QTest::newRow("128 two-byte characters") << QString(128, QChar(0xe9)) << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        // This name is reserved only in exactly this form; a longer name or another letter case is
        // allowed.
        QTest::newRow("scratch") << ".turn-scratch" << false;
        QTest::newRow("three dots") << "..." << true;
        QTest::newRow("scratch plus") << ".turn-scratchy" << true;
        QTest::newRow("scratch capital") << ".Turn-scratch" << true;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("tab") << "a\tb" << false;
        QTest::newRow("line feed") << "a\n" << false;
        // DEL and the C1 range pass, unlike tab and line feed, so a general test for control
        // characters would be too strict here.
        QTest::newRow("DEL") << u"a\u007f"_qs << true;
        QTest::newRow("C1") << u"a\u0085"_qs << true;
        QTest::newRow("blanks") << "  a  " << true;
    }
    void fileNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(WorkspaceLimits::isValidFileName(name), valid);
    }

    void limitsAndPaths()
    {
        // 10 × 1024 × 1024 bytes.
        QCOMPARE(WorkspaceLimits::maxUploadBytes, 10'485'760);
        // Upper-case input shows that the path writes the id in lower case and without the braces
        // that QUuid::toString adds by default.
        const QUuid upper = QUuid::fromString(u"0F8FAD5B-D9CB-469F-A165-70867728950E"_qs);
        const QString base = u"/api/v1/agents/0f8fad5b-d9cb-469f-a165-70867728950e"_qs;
        QCOMPARE(appConnectionsPath(upper).text(), base + u"/app-connections"_qs);
        QCOMPARE(assistantFilesPath(upper).text(), base + u"/assistant-files"_qs);
    }
};

// Q_OBJECT is used in a source file, so the moc output has to be included here for the class to
// link.
QTEST_GUILESS_MAIN(TestWorkspaceTypes)
#include "tst_workspace_types.moc"
