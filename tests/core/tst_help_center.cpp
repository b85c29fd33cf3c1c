/*
 * Exercises the help feature's endpoint paths, JSON decoding, article search, featured articles,
 * heading extraction, support form checks, error texts, bug report links and status labels. Most
 * cases are table driven: a slot ending in `_data` fills rows, and the slot of the same name runs
 * once per row, reading each column by name with QFETCH. Catalogs are built in memory by the
 * helpers in the anonymous namespace, and JSON comes from inline literals, so every slot sets up
 * its own data and can run alone.
 */
#include "help/HelpCenter.h"

#include "Decoding.h"

#include <QTest>

using namespace VorlaCore;
using namespace VorlaTest;
using namespace Qt::StringLiterals;
using Article = HelpCatalog::Article;
using Topic = HelpCatalog::Topic;

namespace {

// The collection comes before the title in the parameters, while the braces follow the order of
// Article's members. Nearly all of them are QString, so a swapped pair still compiles and shows up
// only as failing rows.
Article article(const QString& id, const QString& collection, const QString& title,
                const QString& summary = {}, const QString& body = {})
{
    return {id, title, summary, collection, u"guide"_s, 3, u"2025-01-01"_s, body};
}

// Title and summary are derived from the id, so `a` gives `Title a` and a test can state the
// expected title without storing it.
Topic topic(const QString& id, std::optional<QString> icon = std::nullopt)
{
    return {id, u"Title "_s + id, u"About "_s + id, std::move(icon)};
}

// Reducing articles to ids keeps order and duplicates, which is what the search and featured tests
// compare.
QStringList ids(const QList<Article>& articles)
{
    QStringList out;
    for (const Article& a : articles)
        out.append(a.id);
    return out;
}

} // namespace

// Qt Test finds the private slots through the meta-object and treats a name ending in `_data` as a
// table source, not as a test. Rename both slots of a pair together, or the QFETCH calls find no
// columns.
class TestHelpCenter : public QObject {
    Q_OBJECT

private slots:
    // Each path is spelled out in full instead of being joined to helpPath, so a change to the
    // common prefix can't move both sides of a comparison at once.
    void constants()
    {
        QCOMPARE(helpPath.text(), u"/api/v1/help"_s);
        QCOMPARE(helpSupportPath.text(), u"/api/v1/help/support"_s);
        QCOMPARE(helpFeedbackPath.text(), u"/api/v1/help/feedback"_s);
        QCOMPARE(experienceRatingPath.text(), u"/api/v1/help/experience-rating"_s);
        QCOMPARE(experienceAskPath.text(), u"/api/v1/help/experience-ask"_s);
        QCOMPARE(bugReportsPath.text(), u"/api/v1/bug-reports"_s);
    }

    void ratingScaleUsesEmojiAboveTheBasicPlane()
    {
        const QList<char32_t> points{0x1F620, 0x1F641, 0x1F610, 0x1F642, 0x1F929};
        const QStringList labels{u"Awful"_s, u"Poor"_s, u"Neutral"_s, u"Good"_s, u"Excellent"_s};
        const auto& scale = ExperienceRating::all();
        QCOMPARE(scale.size(), 5);
        for (qsizetype i = 0; i < scale.size(); ++i) {
            // Values start at 1, not 0: index 0 is 1 (Awful) and index 4 is 5 (Excellent).
            QCOMPARE(scale.at(i).value, i + 1);
            QCOMPARE(scale.at(i).label, labels.at(i));
            // QString holds UTF-16, where each of these emoji takes two units. Converting to UCS-4
            // gives one code point, so an added variation selector would make the size 2 and fail
            // the next check.
            const QList<uint> ucs4 = scale.at(i).emoji.toUcs4();
            QCOMPARE(ucs4.size(), 1);
            QCOMPARE(ucs4.first(), uint(points.at(i)));
        }
        // Value and label equal those of the first entry and just the emoji differs, which proves
        // that comparison takes the emoji into account.
        QVERIFY(scale.at(0) != (ExperienceRating{1, u"Awful"_s, u"x"_s}));
    }

    void decodes()
    {
        const auto catalog = decodeBody<HelpCatalog>(
            R"({"collections":[{"id":"t","title":"T","description":"D","icon":null}],
                "articles":[{"id":"a","title":"A","summary":"S","collectionId":"t","kind":"k",
                "minutes":4,"updated":"u","body":"## One"}]})");
        VORLA_VERIFY_DECODED(catalog);
        QCOMPARE(catalog->articles.first().minutes, 4);
        QVERIFY(!catalog->collections.first().icon);

        // A number sent as the string "4" is rejected, not converted. The error path names the
        // exact member, with a zero-based index for the array element.
        const auto noMinutes = decodeBody<HelpCatalog>(
            R"({"collections":[],"articles":[{"id":"a","title":"A","summary":"S",
                "collectionId":"t","kind":"k","minutes":"4","updated":"u","body":""}]})");
        QVERIFY(!noMinutes);
        QCOMPARE(noMinutes.error().path, u"articles[0].minutes"_s);

        const auto report = decodeBody<BugReport>(
            R"({"id":"r","title":"T","description":"D","status":"in_progress","createdAt":"c",
                "attachments":[{"id":"f","fileName":"log.txt","contentType":"text/plain",
                "sizeBytes":12}]})");
        VORLA_VERIFY_DECODED(report);
        QCOMPARE(report->attachments.first().sizeBytes, 12);
        // This body leaves out `attachments`, and decoding must fail instead of producing a report
        // with an empty list.
        QVERIFY(!decodeBody<BugReport>(R"({"id":"r","title":"T","description":"D",
            "status":"s","createdAt":"c"})"));
        QCOMPARE(decodeBody<HelpSaved>(R"({"ok":true})")->ok, true);
        QCOMPARE(decodeBody<ExperienceAsk>(R"({"due":false})")->due, false);
        QVERIFY(!decodeBody<ExperienceAsk>(R"({"due":"yes"})"));
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        // A query without any words finds nothing; it does not list the whole catalog.
        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("blank") << u"  \t\n "_s << QStringList();
        // Title both (2) before title one (1) before body only (0); catalog order within.
        QTest::newRow("ranked") << u"Reset Password"_s
                                << QStringList{u"both"_s, u"both2"_s, u"one"_s, u"none"_s};
        // Expects the same list as the row before, so letter case, word order and the doubled
        // space must not affect the result.
        QTest::newRow("word order and case")
            << u"PASSWORD  reset"_s << QStringList{u"both"_s, u"both2"_s, u"one"_s, u"none"_s};
        // "Billing" is the title of one article and "reset" occurs in others, but no article has
        // both, so matching one word out of two is not enough.
        QTest::newRow("every word must match") << u"reset billing"_s << QStringList();
        // With one word, `one`, `both` and `both2` all match in the title and tie, so they keep
        // catalog order and `one` moves to the front. `none` matches only in its summary and stays
        // last.
        QTest::newRow("substring")
            << u"pass"_s << QStringList{u"one"_s, u"both"_s, u"both2"_s, u"none"_s};
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        HelpCatalog catalog;
        // Weak and strong matches are interleaved on purpose for the ranking: `none` is second
        // here but last in the expected lists, so returning plain catalog order would fail.
        catalog.articles = {
            article(u"one"_s, u"t"_s, u"Change your password"_s, {}, u"How to reset it"_s),
            article(u"none"_s, u"t"_s, u"Account basics"_s, u"reset a PASSWORD"_s),
            article(u"both"_s, u"t"_s, u"Reset password"_s),
            article(u"other"_s, u"t"_s, u"Billing"_s, u"invoices"_s),
            article(u"both2"_s, u"t"_s, u"Password reset steps"_s),
        };
        QCOMPARE(ids(catalog.searchHelpArticles(query)), found);
    }

    void featured_data()
    {
        QTest::addColumn<int>("topics");
        QTest::addColumn<int>("featured");
        // Six is the upper limit: eight topics are cut to six, while the rows below show that six
        // and three pass through whole.
        QTest::newRow("eight topics") << 8 << 6;
        QTest::newRow("six topics") << 6 << 6;
        QTest::newRow("three topics") << 3 << 3;
    }
    void featured()
    {
        QFETCH(int, topics);
        QFETCH(int, featured);
        HelpCatalog catalog;
        // Every topic gets two articles, and just the first may be chosen. Taking both would put
        // `second0` at index 1, where the loop below expects `first1`.
        for (int i = 0; i < topics; ++i) {
            catalog.collections.append(topic(QString::number(i)));
            catalog.articles.append(
                article(u"first"_s + QString::number(i), QString::number(i), u"t"_s));
            catalog.articles.append(
                article(u"second"_s + QString::number(i), QString::number(i), u"t"_s));
        }
        const auto chosen = catalog.featuredArticles();
        QCOMPARE(chosen.size(), featured);
        for (int i = 0; i < featured; ++i)
            QCOMPARE(chosen.at(i).id, u"first"_s + QString::number(i));
    }

    void featuredSkipsEmptyTopicsAndTitlesLookUp()
    {
        HelpCatalog catalog;
        // The id `a` appears twice to show how duplicates behave: featuring visits both entries,
        // while the title lookup stops at the first.
        catalog.collections = {topic(u"a"_s), topic(u"empty"_s), topic(u"b"_s), topic(u"a"_s)};
        // A different title on the duplicate makes the lookup result tell the two entries apart.
        catalog.collections[3].title = u"Second a"_s;
        catalog.articles = {article(u"b1"_s, u"b"_s, u"x"_s), article(u"a1"_s, u"a"_s, u"x"_s),
                            article(u"x1"_s, u"elsewhere"_s, u"x"_s)};
        // Topic order decides, not article order: `a1` comes first although `b1` is listed before
        // it. `empty` has no article and is skipped, `x1` belongs to no listed topic and is left
        // out, and the second `a` yields `a1` again.
        QCOMPARE(ids(catalog.featuredArticles()), (QStringList{u"a1"_s, u"b1"_s, u"a1"_s}));
        QCOMPARE(catalog.topicTitle(u"a"_s), u"Title a"_s);
        QVERIFY(!catalog.topicTitle(u"missing"_s));
    }

    void symbolNames_data()
    {
        QTest::addColumn<std::optional<QString>>("icon");
        QTest::addColumn<QString>("name");
        // The value streamed into a row must have the column's exact type, so a plain QString has
        // to be wrapped first.
        const auto i = [](const QString& s) { return std::optional<QString>(s); };
        QTest::newRow("agent") << i(u"agent"_s) << u"vorla"_s;
        QTest::newRow("plugin") << i(u"plugin"_s) << u"apps"_s;
        QTest::newRow("folder") << i(u"folder"_s) << u"folder"_s;
        QTest::newRow("help") << i(u"help"_s) << u"chat"_s;
        QTest::newRow("users") << i(u"users"_s) << u"team"_s;
        QTest::newRow("billing") << i(u"billing"_s) << u"card"_s;
        QTest::newRow("settings") << i(u"settings"_s) << u"settings"_s;
        QTest::newRow("document") << i(u"document"_s) << u"file"_s;
        // The lookup is case-sensitive, so `Agent` is unknown and gets the same `file` symbol as a
        // missing icon.
        QTest::newRow("unknown") << i(u"Agent"_s) << u"file"_s;
        QTest::newRow("none") << std::optional<QString>() << u"file"_s;
    }
    void symbolNames()
    {
        QFETCH(std::optional<QString>, icon);
        QFETCH(QString, name);
        QCOMPARE(topic(u"t"_s, icon).symbolName(), name);
    }

    void sections_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("headings");
        // Spaces and tabs around the heading text are trimmed, and a heading with no text still
        // yields an entry, here an empty string.
        QTest::newRow("plain") << u"intro\n## First\ntext\n##   Second \t\n## \n"_s
                               << QStringList{u"First"_s, u"Second"_s, QString()};
        // Each line misses by one detail: three hashes, a leading space, no space after the
        // hashes, and a single hash.
        QTest::newRow("not headings")
            << u"### Three\n ## Indented\n##NoSpace\n#  One"_s << QStringList();
        QTest::newRow("backquote fence")
            << u"```\n## Hidden\n```\n## Shown"_s << QStringList{u"Shown"_s};
        // A run of four tildes opens the fence. Three tildes are too short to close it and four
        // backquotes are the wrong character; five tildes do close it, so only D is outside.
        QTest::newRow("tilde fence not closed by fewer or other")
            << u"~~~~\n## A\n~~~\n## B\n````\n## C\n~~~~~\n## D"_s << QStringList{u"D"_s};
        // Three leading spaces still allow a fence to open or close. The line with four is not a
        // fence, so C after it counts as a heading.
        QTest::newRow("indented fence up to three spaces")
            << u"   ```js\n## A\n   ```\n## B\n    ```\n## C"_s << QStringList{u"B"_s, u"C"_s};
        QTest::newRow("mixed run is no fence") << u"``~\n## A"_s << QStringList{u"A"_s};
        QTest::newRow("two backquotes are no fence") << u"``\n## A"_s << QStringList{u"A"_s};
        QTest::newRow("unclosed fence hides the rest")
            << u"## A\n```\n## B\n## C"_s << QStringList{u"A"_s};
        // Lines end at the newline alone, and trimming does not remove the carriage return, so it
        // stays part of the heading.
        QTest::newRow("carriage returns kept")
            << u"## One\r\n## Two\r\n"_s << QStringList{u"One\r"_s, u"Two\r"_s};
        // If the line with `swift` did not open a fence, A would be returned as a heading.
        QTest::newRow("fence line with info is a fence")
            << u"```swift\n## A\n```\n"_s << QStringList();
    }
    void sections()
    {
        QFETCH(QString, body);
        QFETCH(QStringList, headings);
        QCOMPARE(helpArticleSections(body), headings);
    }

    // Guards against work that grows with line count times fence length. Comparing each of the
    // 20,000 short lines with the 300,000-character opening fence would take about 6 billion
    // steps. The check covers the result alone, so slowness shows as a long run.
    void sectionsStayLinearOnLongFencesAndLines()
    {
        const QString fence(300000, u'`');
        QString body = fence + u"\n"_s + QString(300000, u'x') + u"\n"_s;
        for (int i = 0; i < 20000; ++i)
            body += u"```\n";
        // A run as long as the opening one closes the fence, which makes After a heading. The
        // million spaces that follow test a very long blank line.
        body += fence + u"\n## After\n"_s + QString(1000000, u' ') + u"\n"_s;
        QCOMPARE(helpArticleSections(body), QStringList{u"After"_s});
    }

    void supportForm_data()
    {
        QTest::addColumn<std::optional<QString>>("topic");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("message");
        QTest::addColumn<SupportFormErrors>("errors");
        const QString subjectError = u"Use at least 3 characters."_s;
        const QString messageError = u"Tell us a little more: at least 20 characters."_s;
        // Exactly the minimum message length; the row "nineteen" cuts one character off to land
        // just below it.
        const QString twenty = u"12345678901234567890"_s;
        QTest::newRow("valid") << std::optional<QString>(u"billing"_s) << u"Hi!"_s << twenty
                               << SupportFormErrors{};
        // A topic that is present but empty is accepted; just an absent one is an error. The
        // message is trimmed down to its twenty characters and still passes.
        QTest::newRow("empty topic passes") << std::optional<QString>(QString()) << u"abc"_s
                                            << u"\n "_s + twenty + u"\t"_s << SupportFormErrors{};
        // All three errors are reported together, not just the first one found.
        QTest::newRow("all missing")
            << std::optional<QString>() << QString() << QString()
            << SupportFormErrors{u"Choose a topic."_s, subjectError, messageError};
        QTest::newRow("two letters in spaces")
            << std::optional<QString>(u"t"_s) << u"   ab   "_s << twenty
            << SupportFormErrors{std::nullopt, subjectError, std::nullopt};
        // The raw text has 22 characters, but trimming leaves 19, so surrounding whitespace does
        // not help to reach the minimum.
        QTest::newRow("nineteen") << std::optional<QString>(u"t"_s) << u"abc"_s
                                  << u"  "_s + twenty.left(19) + u"\n"_s
                                  << SupportFormErrors{std::nullopt, std::nullopt, messageError};
        // A family emoji is one character made of seven UTF-16 units.
        QTest::newRow("graphemes counted")
            << std::optional<QString>(u"t"_s) << u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s
            << twenty << SupportFormErrors{std::nullopt, subjectError, std::nullopt};
        // Six code points form three visible characters, which is exactly the minimum for a
        // subject.
        QTest::newRow("combining marks")
            << std::optional<QString>(u"t"_s) << u"e\u0301e\u0301e\u0301"_s << twenty
            << SupportFormErrors{};
    }
    void supportForm()
    {
        // QFETCH declares a local variable named after the column, so `topic` hides the helper
        // function of that name in this slot.
        QFETCH(std::optional<QString>, topic);
        QFETCH(QString, subject);
        QFETCH(QString, message);
        QFETCH(SupportFormErrors, errors);
        QCOMPARE(validateSupportForm(topic, subject, message), errors);
    }

    void errorMessages_data()
    {
        QTest::addColumn<ProblemFailure>("error");
        QTest::addColumn<QString>("text");
        const QString fallback = u"Fallback."_s;
        // Status 429 has its own text, which takes precedence over the detail sent by the server.
        QTest::newRow("429 with detail")
            << ProblemFailure(ProblemError{429, u"Slow down"_s})
            << u"You just sent a request. Please wait a minute, then try again."_s;
        QTest::newRow("detail") << ProblemFailure(ProblemError{400, u"Subject too long"_s})
                                << u"Subject too long"_s;
        // An empty detail still counts as present and is returned as it is. The generic sentence
        // in the next row is for an absent detail.
        QTest::newRow("empty detail") << ProblemFailure(ProblemError{400, QString()}) << QString();
        QTest::newRow("no detail") << ProblemFailure(ProblemError{500, std::nullopt})
                                   << u"The request could not be completed. Please try again."_s;
        // The caller's fallback is used for failures that carry no problem response, as in this
        // row and the two after it.
        QTest::newRow("transport") << ProblemFailure(TransportError{}) << fallback;
        QTest::newRow("api error") << ProblemFailure(APIError::invalidResponse()) << fallback;
        QTest::newRow("decode") << ProblemFailure(DecodeError{}) << fallback;
    }
    void errorMessages()
    {
        QFETCH(ProblemFailure, error);
        QFETCH(QString, text);
        QCOMPARE(helpErrorMessage(error, u"Fallback."_s), text);
    }

    void bugReportLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<std::optional<QString>>("id");
        const QString uuid = u"6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b"_s;
        const auto some = [](const QString& s) { return std::optional<QString>(s); };
        const std::optional<QString> none;
        QTest::newRow("plain") << u"https://app.vorla.test/bug-reports/"_s + uuid << some(uuid);
        // 443 is the default port for https, so writing it out names the same origin.
        QTest::newRow("port 443") << u"https://app.vorla.test:443/bug-reports/"_s + uuid
                                  << some(uuid);
        // The id is returned with the letter case of the link, so it is not rewritten into the
        // lower-case form that QUuid prints.
        QTest::newRow("upper case kept")
            << u"https://app.vorla.test/bug-reports/"_s + uuid.toUpper() << some(uuid.toUpper());
        QTest::newRow("query ignored")
            << u"https://app.vorla.test/bug-reports/"_s + uuid + u"?a"_s << some(uuid);
        QTest::newRow("http") << u"http://app.vorla.test/bug-reports/"_s + uuid << none;
        QTest::newRow("no scheme") << u"//app.vorla.test/bug-reports/"_s + uuid << none;
        QTest::newRow("other host") << u"https://evil.test/bug-reports/"_s + uuid << none;
        QTest::newRow("port 8443") << u"https://app.vorla.test:8443/bug-reports/"_s + uuid << none;
        QTest::newRow("user") << u"https://me@app.vorla.test/bug-reports/"_s + uuid << none;
        QTest::newRow("password") << u"https://me:pw@app.vorla.test/bug-reports/"_s + uuid << none;
        QTest::newRow("extra level") << u"https://app.vorla.test/x/bug-reports/"_s + uuid << none;
        QTest::newRow("extra tail")
            << u"https://app.vorla.test/bug-reports/"_s + uuid + u"/x"_s << none;
        QTest::newRow("other collection") << u"https://app.vorla.test/bugs/"_s + uuid << none;
        QTest::newRow("not a uuid") << u"https://app.vorla.test/bug-reports/12345"_s << none;
        // QUuid can parse the braced form, so a check that relied on it alone would let this
        // through.
        QTest::newRow("braced uuid")
            << u"https://app.vorla.test/bug-reports/{"_s + uuid + u"}"_s << none;
    }
    void bugReportLinks()
    {
        QFETCH(QString, link);
        QFETCH(std::optional<QString>, id);
        QCOMPARE(bugReportID(QUrl(link), QUrl(u"https://app.vorla.test"_s)), id);
    }

    // Building the link from the service origin keeps this test valid when that origin changes.
    // Calling with one argument checks the default that the table above bypasses.
    void bugReportLinksDefaultToTheServiceOrigin()
    {
        QUrl link = StagingAPI::origin();
        link.setPath(u"/bug-reports/6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b"_s);
        QCOMPARE(bugReportID(link), u"6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b"_s);
    }

    void statusLabels_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        QTest::newRow("pending") << u"pending_review"_s << u"Pending review"_s;
        QTest::newRow("in progress") << u"in_progress"_s << u"In progress"_s;
        // The label uses the typographic apostrophe U+2019, so a plain ASCII one would fail.
        QTest::newRow("won't fix") << u"wont_fix"_s << u"Won\u2019t fix"_s;
        QTest::newRow("resolved") << u"resolved"_s << u"Resolved"_s;
        // Matching is case-sensitive, and a status without a label is shown unchanged, so new
        // server values stay visible.
        QTest::newRow("case differs") << u"RESOLVED"_s << u"RESOLVED"_s;
        QTest::newRow("unknown") << u"triaged"_s << u"triaged"_s;
    }
    void statusLabels()
    {
        QFETCH(QString, status);
        QFETCH(QString, label);
        BugReport report;
        report.status = status;
        QCOMPARE(report.bugReportStatusLabel(), label);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestHelpCenter)
#include "tst_help_center.moc"
