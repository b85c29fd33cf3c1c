/*
 * Checks the update feed from publishing to reading: parsing the XML, ordering build versions,
 * choosing the newest item and verifying Ed25519 signatures. Documents come from
 * UpdateFeedPublisher, from the string builders below and from the real sign-update.sh. Faults
 * have two levels: a document that is not a feed makes Appcast::parse fail, while an unreadable
 * item lands in skipped with its reason and the rest is still read. The script tests work in
 * temporary directories and skip themselves where openssl or dpkg-deb is not installed.
 */
#include "DebianTestPackage.h"
#include "UpdateFeedPublisher.h"

#include "updates/Appcast.h"
#include "updates/UpdateSignature.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace VorlaShell;
using VorlaTest::DebianTestPackage;
using VorlaTest::UpdateFeedPublisher;

namespace {

// Built from the source directory compiled into the test, so it does not depend on the directory
// the test is started from.
const QString signScript = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../scripts/sign-update.sh");

bool publishingTools()
{
    return !QStandardPaths::findExecutable(u"openssl"_qs).isEmpty() &&
           !QStandardPaths::findExecutable(u"dpkg-deb"_qs).isEmpty();
}

// A tool's standard output when it ran in `work` and succeeded.
std::optional<QByteArray> run(const QTemporaryDir& work, const QString& program,
                              const QStringList& arguments)
{
    // The working directory lets callers pass bare names such as key.pem. A program that does not
    // start, or runs longer than 30 seconds, makes waitForFinished return false; the exit code
    // means something only after a normal exit, so that is checked first.
    QProcess process;
    process.setWorkingDirectory(work.path());
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning().noquote() << program << process.readAllStandardError();
        return std::nullopt;
    }
    // Empty output still counts as success, because the optional holds a value. Callers rely on
    // this for openssl genpkey, which writes its key to a file.
    return process.readAllStandardOutput();
}

// `package` built as update.deb in `work`.
bool writePackage(const QTemporaryDir& work, const DebianTestPackage& package)
{
    const QByteArray bytes = package.build();
    QFile file(work.filePath(u"update.deb"_qs));
    // An empty build result counts as failure and leaves no file behind. The file is closed on
    // return, so its bytes are on disk before another program opens it.
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Has the right form but signs nothing. Items carrying it are read all the same, because parsing
// checks the form of a signature and verification is a separate step. 64 bytes make 88 base64
// characters.
const QString signature64 = QString::fromLatin1(QByteArray(64, '\x5a').toBase64());

// A feed with one item whose inner XML is `item`, inside the usual channel.
QByteArray feedWithItem(const QString& item)
{
    // The prefixes are declared on the root, so the item text can use sparkle: and vorla: without
    // declaring them. The text is inserted as it stands, so it must already be escaped XML.
    return QStringLiteral("<?xml version=\"1.0\"?>\n<rss version=\"2.0\" "
                          "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\" "
                          "xmlns:vorla=\"https://vorla.ai/xml-namespaces/update\">"
                          "<channel><title>Vorla AI</title><item>%1</item></channel></rss>")
        .arg(item)
        .toUtf8();
}

// An enclosure; an empty address is the usual one.
QString enclosure(const QString& url = {}, const QString& length = QStringLiteral("1234"),
                  const QString& signature = signature64)
{
    return QStringLiteral("<enclosure url=\"%1\" length=\"%2\" sparkle:edSignature=\"%3\"/>")
        .arg(url.isEmpty() ? QStringLiteral("https://dl.vorla.ai/v.deb") : url, length, signature);
}

// A complete item with one part replaced by `replace` (empty: left out).
QString item(const QString& part = {}, const QString& replace = {})
{
    QStringList parts{
        QStringLiteral("<sparkle:version>20</sparkle:version>"),
        QStringLiteral("<sparkle:shortVersionString>2.0.0</sparkle:shortVersionString>"),
        QStringLiteral("<vorla:architecture>amd64</vorla:architecture>"),
        enclosure(),
    };
    // A part is found by how it begins, so "<enclosure" is enough, while "<sparkle:" would hit
    // both version elements. Text that matches no part leaves the item complete, and a row meant
    // to fail would then hold a good item.
    for (QString& p : parts) {
        if (!part.isEmpty() && p.startsWith(part))
            p = replace;
    }
    return parts.join(QString());
}

} // namespace

class TestUpdateFeed : public QObject {
    Q_OBJECT

private slots:
    void readsWhatThePublisherWrites()
    {
        UpdateFeedPublisher publisher;
        QVERIFY(publisher.isValid());
        // Any bytes will do: the feed carries the package's length and signature, and parsing
        // never opens the package. The ampersand in the address below checks that it is escaped on
        // writing and restored on reading.
        const QByteArray package("the package");
        UpdateFeedPublisher::Item published =
            publisher.signedItem(package, QStringLiteral("https://dl.vorla.ai/a.deb?x=1&y=2"));
        published.critical = true;
        published.description = QStringLiteral("<ul><li>Faster</li></ul>");
        published.releaseNotes = QStringLiteral("https://vorla.ai/notes/2.0.0.html");
        // The second item lacks the optional fields that the first one has, and is not critical. A
        // parser that carried values over from one item to the next would fail on it.
        UpdateFeedPublisher::Item other = published;
        other.architecture = QStringLiteral("arm64");
        other.critical = false;
        other.description.reset();
        other.releaseNotes.reset();

        const auto feed = Appcast::parse(UpdateFeedPublisher::appcast({published, other}));
        QVERIFY2(feed.has_value(), qPrintable(feed.error()));
        QCOMPARE(feed->skipped, QStringList());
        const QList<AppcastItem>& items = feed->items;
        QCOMPARE(items.size(), 2);
        const AppcastItem& first = items.first();
        // Neither version is set in this test; both come from what signedItem fills in.
        QCOMPARE(first.displayVersion, u"2.0.0"_qs);
        QCOMPARE(first.buildVersion, u"20"_qs);
        QCOMPARE(first.architecture, u"amd64"_qs);
        QVERIFY(first.critical);
        QCOMPARE(first.description, std::optional(u"<ul><li>Faster</li></ul>"_qs));
        QCOMPARE(first.releaseNotes, std::optional(QUrl(u"https://vorla.ai/notes/2.0.0.html"_qs)));
        QCOMPARE(first.url, QUrl(u"https://dl.vorla.ai/a.deb?x=1&y=2"_qs));
        QCOMPARE(first.length, quint64(package.size()));
        // Ed25519 signatures are deterministic, so signing the same bytes again gives the same 64
        // bytes to compare with.
        QCOMPARE(first.signature, publisher.sign(package));
        QCOMPARE(first.feedItem(),
                 (UpdateFeedItem{u"2.0.0"_qs, true, u"<ul><li>Faster</li></ul>"_qs, u"20"_qs}));
        const AppcastItem& second = items.last();
        QCOMPARE(second.architecture, u"arm64"_qs);
        QVERIFY(!second.critical);
        QCOMPARE(second.description, std::nullopt);
        QCOMPARE(second.releaseNotes, std::nullopt);
    }

    void skipsWhatItDoesNotUse()
    {
        // None of these elements is used by the program. They must be passed over whole, including
        // the nested child and the foreign namespace, and without an entry in skipped, which is
        // kept for items that were left out.
        const QString extra =
            QStringLiteral("<title>2.0</title><guid isPermaLink=\"false\">x</guid>"
                           "<sparkle:minimumSystemVersion>12</sparkle:minimumSystemVersion>"
                           "<other:thing xmlns:other=\"urn:x\"><nested/></other:thing>");
        const auto feed = Appcast::parse(feedWithItem(extra + item()));
        QVERIFY2(feed.has_value(), qPrintable(feed.error()));
        QCOMPARE(feed->items.size(), 1);
        QCOMPARE(feed->skipped, QStringList());
        // An empty channel is a feed without updates.
        const auto empty =
            Appcast::parse("<rss version=\"2.0\"><channel><title>Vorla AI</title></channel></rss>");
        QVERIFY(empty.has_value());
        QVERIFY(empty->items.isEmpty() && empty->skipped.isEmpty());
    }

    void refusesWhatIsNotStrictlyAFeed_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("fault");
        QTest::newRow("not XML") << QByteArray("{\"items\": []}") << u"well-formed"_qs;
        // The document ends in 23 characters of closing tags, so dropping 20 leaves the item's
        // content whole and stops inside its closing tag. Even then nothing is returned, rather
        // than the part that was read.
        QTest::newRow("cut short") << feedWithItem(item()).chopped(20) << u"well-formed"_qs;
        // The entity is declared but not used, so it is the document type itself that is refused.
        QTest::newRow("document type with entities")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaa\">]>"
                          "<rss version=\"2.0\"><channel/></rss>")
            << u"document type"_qs;
        QTest::newRow("another root") << QByteArray("<feed version=\"2.0\"/>") << u"RSS"_qs;
        QTest::newRow("RSS 0.91") << QByteArray("<rss version=\"0.91\"><channel/></rss>")
                                  << u"RSS 2.0"_qs;
        QTest::newRow("no channel")
            << QByteArray("<rss version=\"2.0\"></rss>") << u"no channel"_qs;
        QTest::newRow("two channels")
            << QByteArray("<rss version=\"2.0\"><channel/><channel/></rss>") << u"one channel"_qs;
        // The first root is a complete feed, so the parser has to read on to the end of the
        // document to notice the second one.
        QTest::newRow("content after the feed")
            << feedWithItem(item()) + "<rss version=\"2.0\"/>" << u"well-formed"_qs;
    }
    void refusesWhatIsNotStrictlyAFeed()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, fault);
        const auto feed = Appcast::parse(document);
        QVERIFY2(!feed.has_value(), "the feed was read");
        QVERIFY2(feed.error().contains(fault), qPrintable(feed.error()));
    }

    // An item the program cannot read is left out with its reason; the feed and its other
    // items are read.
    void leavesOutItemsItCannotRead_data()
    {
        // Each document holds exactly one bad item. The fault is a piece of the reason expected in
        // skipped, and readable is the number of other items that must still come through.
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("readable");
        QTest::newRow("text in an item")
            << feedWithItem(item() + u"loose text"_qs) << u"text outside"_qs << 0;
        QTest::newRow("no build version")
            << feedWithItem(item(u"<sparkle:version>"_qs)) << u"build version"_qs << 0;
        QTest::newRow("build version with a letter")
            << feedWithItem(
                   item(u"<sparkle:version>"_qs, u"<sparkle:version>20a</sparkle:version>"_qs))
            << u"build version"_qs << 0;
        // The blank is not trimmed away: the text must be a build version as it stands.
        QTest::newRow("build version with a blank")
            << feedWithItem(
                   item(u"<sparkle:version>"_qs, u"<sparkle:version> 20</sparkle:version>"_qs))
            << u"build version"_qs << 0;
        QTest::newRow("two build versions")
            << feedWithItem(item() + u"<sparkle:version>21</sparkle:version>"_qs)
            << u"more than one build version"_qs << 0;
        QTest::newRow("build version holds markup")
            << feedWithItem(
                   item(u"<sparkle:version>"_qs, u"<sparkle:version><b>2</b></sparkle:version>"_qs))
            << u"not plain text"_qs << 0;
        QTest::newRow("no display version")
            << feedWithItem(item(u"<sparkle:shortVersionString>"_qs)) << u"display version"_qs << 0;
        QTest::newRow("empty display version")
            << feedWithItem(item(u"<sparkle:shortVersionString>"_qs,
                                 u"<sparkle:shortVersionString></sparkle:shortVersionString>"_qs))
            << u"display version"_qs << 0;
        QTest::newRow("no architecture")
            << feedWithItem(item(u"<vorla:architecture>"_qs)) << u"architecture"_qs << 0;
        // The local name is right but the namespace is not, so this counts as no architecture at
        // all.
        QTest::newRow("architecture in another namespace")
            << feedWithItem(item(u"<vorla:architecture>"_qs,
                                 u"<sparkle:architecture>amd64</sparkle:architecture>"_qs))
            << u"architecture"_qs << 0;
        QTest::newRow("no enclosure")
            << feedWithItem(item(u"<enclosure"_qs)) << u"no enclosure"_qs << 0;
        QTest::newRow("two enclosures")
            << feedWithItem(item() + enclosure()) << u"more than one enclosure"_qs << 0;
        QTest::newRow("enclosure over http")
            << feedWithItem(item(u"<enclosure"_qs, enclosure(u"http://dl.vorla.ai/v.deb"_qs)))
            << u"https"_qs << 0;
        // The scheme is https here; the user and password in the address are enough for refusal,
        // under the same reason.
        QTest::newRow("enclosure with credentials")
            << feedWithItem(item(u"<enclosure"_qs, enclosure(u"https://u:p@dl.vorla.ai/v.deb"_qs)))
            << u"https"_qs << 0;
        QTest::newRow("relative enclosure")
            << feedWithItem(item(u"<enclosure"_qs, enclosure(u"/v.deb"_qs))) << u"https"_qs << 0;
        // A plain number conversion in Qt would accept "+12" and " 12", so the text has to be
        // checked for bare digits too. The last value, 2^30 + 1, is well formed and refused for
        // its size alone.
        for (const QString& length : {u"0"_qs, u"-5"_qs, u"+12"_qs, u"12abc"_qs, u" 12"_qs,
                                      u"1.5"_qs, u""_qs, u"1073741825"_qs}) {
            QTest::addRow("length \"%s\"", qPrintable(length))
                << feedWithItem(item(u"<enclosure"_qs, enclosure({}, length))) << u"length"_qs << 0;
        }
        // Written by hand because enclosure() can only empty an attribute, not leave it out. A
        // missing length has a reason of its own.
        QTest::newRow("no length")
            << feedWithItem(item(u"<enclosure"_qs,
                                 u"<enclosure url=\"https://a.b/c\" sparkle:edSignature=\""_qs +
                                     signature64 + u"\"/>"_qs))
            << u"no length"_qs << 0;
        // 63 bytes encode to 84 characters without padding, which is valid base64, so only the
        // decoded size can give the fault away.
        QTest::newRow("signature of 63 bytes")
            << feedWithItem(item(
                   u"<enclosure"_qs,
                   enclosure({}, u"12"_qs, QString::fromLatin1(QByteArray(63, 'a').toBase64()))))
            << u"signature"_qs << 0;
        // 80 good characters and 4 bad ones make 84, a multiple of four, so the characters are at
        // fault and not the length of the text.
        QTest::newRow("signature not base64")
            << feedWithItem(item(u"<enclosure"_qs,
                                 enclosure({}, u"12"_qs, signature64.left(80) + u"!!!!"_qs)))
            << u"signature"_qs << 0;
        QTest::newRow("no signature")
            << feedWithItem(
                   item(u"<enclosure"_qs, u"<enclosure url=\"https://a.b/c\" length=\"12\"/>"_qs))
            << u"signature"_qs << 0;
        // In XML an attribute without a prefix belongs to no namespace, whatever its element's is,
        // so this one is not the signature.
        QTest::newRow("signature without its namespace")
            << feedWithItem(item(u"<enclosure"_qs, u"<enclosure url=\"https://a.b/c\" "
                                                   u"length=\"12\" edSignature=\""_qs +
                                                       signature64 + u"\"/>"_qs))
            << u"signature"_qs << 0;
        QTest::newRow("critical twice")
            << feedWithItem(item() + u"<sparkle:criticalUpdate/><sparkle:criticalUpdate/>"_qs)
            << u"critical twice"_qs << 0;
        QTest::newRow("release notes not an address")
            << feedWithItem(item() + u"<sparkle:releaseNotesLink>notes.html"
                                     u"</sparkle:releaseNotesLink>"_qs)
            << u"release-notes link"_qs << 0;
        // Both items are filled in by one arg call, so the text of the first is not searched for
        // the second placeholder.
        const QString twoItems =
            QStringLiteral("<rss version=\"2.0\" "
                           "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\" "
                           "xmlns:vorla=\"https://vorla.ai/xml-namespaces/update\"><channel>"
                           "<item>%1</item><item>%2</item></channel></rss>");
        // Reasons number the items from 1 in document order, counting the readable ones too, so
        // the bad one is item 2.
        QTest::newRow("a good item, then a bad one")
            << twoItems.arg(item(), item(u"<vorla:architecture>"_qs)).toUtf8()
            << u"item 2 names no architecture"_qs << 1;
        QTest::newRow("a build number the program cannot read, then a good item")
            << twoItems
                   .arg(
                       item(u"<sparkle:version>"_qs, u"<sparkle:version>7+b1</sparkle:version>"_qs),
                       item())
                   .toUtf8()
            << u"item 1 has no valid build version"_qs << 1;
        // The fault appears in the middle of an element, with text and a closing tag still to
        // come. The parser has to skip the rest of that item before it can read the next one from
        // its start.
        QTest::newRow("markup in a build version, then a good item")
            << twoItems
                   .arg(item(u"<sparkle:version>"_qs,
                             u"<sparkle:version>2<b>0</b></sparkle:version>"_qs),
                        item())
                   .toUtf8()
            << u"item 1 has a build version that is not plain text"_qs << 1;
    }
    void leavesOutItemsItCannotRead()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, fault);
        QFETCH(int, readable);
        const auto feed = Appcast::parse(document);
        // The feed must succeed even where its only item is bad; readable is 0 in those rows.
        QVERIFY2(feed.has_value(), qPrintable(feed.error()));
        QCOMPARE(feed->items.size(), readable);
        QCOMPARE(feed->skipped.size(), 1);
        QVERIFY2(feed->skipped.first().contains(fault), qPrintable(feed->skipped.first()));
        // The complete item has build 20, so this shows that the good item was kept and not the
        // faulty one.
        for (const AppcastItem& read : feed->items)
            QCOMPARE(read.buildVersion, u"20"_qs);
    }

    void buildVersionsCompareNumberByNumber_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("10 above 9") << u"10"_qs << u"9"_qs << 1;
        // As text "1.10" sorts before "1.9"; number by number, 1 equals 1 and then 10 is above 9.
        QTest::newRow("1.10 above 1.9") << u"1.10"_qs << u"1.9"_qs << 1;
        // The shorter version is compared as if it went on with zeros: 1 becomes 1.0.0, and the
        // result is 0.
        QTest::newRow("missing numbers are 0") << u"1.0.0"_qs << u"1"_qs << 0;
        QTest::newRow("2 below 10") << u"2"_qs << u"10"_qs << -1;
        QTest::newRow("leading zeros") << u"007"_qs << u"7"_qs << 0;
    }
    void buildVersionsCompareNumberByNumber()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        const auto x = parseBuildVersion(a);
        const auto y = parseBuildVersion(b);
        QVERIFY(x && y);
        QCOMPARE(compareBuildVersions(*x, *y), order);
        // The swapped call must give the opposite sign, so one table covers both directions; equal
        // versions give 0 either way.
        QCOMPARE(compareBuildVersions(*y, *x), -order);
    }

    void buildVersionsAreStrict_data()
    {
        QTest::addColumn<QString>("text");
        // The 19-digit number would fit in 64 bits, so it is refused for its length and not for
        // overflow. The last entry is a digit in Unicode but not an ASCII one, which a check with
        // QChar::isDigit would let through.
        for (const QString& text :
             {u""_qs, u"1..2"_qs, u"1."_qs, u".1"_qs, u" 1"_qs, u"-1"_qs, u"+1"_qs, u"1a"_qs,
              u"0x10"_qs, u"1,2"_qs, u"1234567890123456789"_qs, u"\u0661"_qs})
            QTest::addRow("\"%s\"", qPrintable(text)) << text;
    }
    void buildVersionsAreStrict()
    {
        QFETCH(QString, text);
        QCOMPARE(parseBuildVersion(text), std::nullopt);
    }

    void newestIsTheHighestBuildForThisArchitecture_data()
    {
        QTest::addColumn<QStringList>("builds");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("newest");
        // Each build as "<build>@<architecture>".
        QTest::newRow("highest of ours, not the arm one")
            << QStringList{u"6@amd64"_qs, u"9@arm64"_qs, u"8@amd64"_qs, u"5@amd64"_qs} << u"5"_qs
            << u"8"_qs;
        QTest::newRow("same build is not newer") << QStringList{u"5@amd64"_qs} << u"5"_qs << u""_qs;
        QTest::newRow("older builds only (no downgrade)")
            << QStringList{u"3@amd64"_qs, u"4.9@amd64"_qs} << u"5"_qs << u""_qs;
        QTest::newRow("newer only for another architecture")
            << QStringList{u"7@arm64"_qs} << u"5"_qs << u""_qs;
        // With a running build that cannot be read nothing can be shown to be newer, so nothing is
        // offered, not even build 7.
        QTest::newRow("running build unreadable")
            << QStringList{u"7@amd64"_qs} << u"x"_qs << u""_qs;
        QTest::newRow("dotted builds")
            << QStringList{u"5.10@amd64"_qs, u"5.9@amd64"_qs} << u"5.2"_qs << u"5.10"_qs;
    }
    void newestIsTheHighestBuildForThisArchitecture()
    {
        QFETCH(QStringList, builds);
        QFETCH(QString, current);
        QFETCH(QString, newest);
        QList<AppcastItem> items;
        for (const QString& build : builds) {
            AppcastItem item;
            // "5.10@amd64" splits into build "5.10" and architecture "amd64". The other fields
            // keep their defaults, since the choice rests on these two.
            item.buildVersion = build.section(u'@', 0, 0);
            item.architecture = build.section(u'@', 1);
            items.append(item);
        }
        const auto found = Appcast::newest(items, u"amd64", current);
        // Nothing found becomes a null QString, which compares equal to the empty text in the
        // table.
        QCOMPARE(found ? found->buildVersion : QString(), newest);
    }

    void signaturesVerifyAgainstThePinnedKeyOnly()
    {
        // Two publishers with separate keys: the stranger's signatures are genuine, but made with
        // a key the program does not hold.
        UpdateFeedPublisher publisher;
        UpdateFeedPublisher stranger;
        QVERIFY(publisher.isValid() && stranger.isValid());
        const QByteArray package = QByteArray(4096, 'p') + "end";
        const QByteArray signature = publisher.sign(package);
        QCOMPARE(signature.size(), UpdateSignature::signatureSize);
        QVERIFY(UpdateSignature::verify(publisher.publicKey(), signature, package));

        QByteArray tampered = package;
        // Changes one byte and keeps the length, so only the signature can reveal it.
        tampered[100] = 'q';
        QVERIFY(!UpdateSignature::verify(publisher.publicKey(), signature, tampered));
        // From here each call spoils one argument of a check that passed above. A signature of 63
        // bytes or a key of 31 must simply give false.
        QVERIFY(!UpdateSignature::verify(stranger.publicKey(), signature, package));
        QVERIFY(!UpdateSignature::verify(publisher.publicKey(), stranger.sign(package), package));
        QVERIFY(!UpdateSignature::verify(publisher.publicKey(), signature.chopped(1), package));
        QVERIFY(!UpdateSignature::verify(publisher.publicKey().chopped(1), signature, package));
    }

    void publicKeyTextIsStrict_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // 32 bytes encode to 44 characters: 43 that carry data and one padding sign, which the
        // next row but one cuts off.
        const QString key = QString::fromLatin1(QByteArray(32, '\x07').toBase64());
        QTest::newRow("base64 of 32 bytes") << key << true;
        QTest::newRow("without padding") << key.chopped(1) << false;
        QTest::newRow("with a blank") << u" "_qs + key << false;
        QTest::newRow("31 bytes") << QString::fromLatin1(QByteArray(31, '\x07').toBase64())
                                  << false;
        QTest::newRow("33 bytes") << QString::fromLatin1(QByteArray(33, '\x07').toBase64())
                                  << false;
        // Bytes of 0xfb start with the six bits 111110, the value 62, written "-" in the URL
        // alphabet and "+" in the standard one. The padding is still there, so the alphabet is the
        // only difference.
        QTest::newRow("url alphabet")
            << QString::fromLatin1(QByteArray(32, '\xfb').toBase64(QByteArray::Base64UrlEncoding))
            << false;
        // The same 32 bytes with unused low bits set: another spelling, refused.
        QString loose = key;
        // Index 42 is the last character before the padding and carries four bits of data and two
        // unused ones. Here it is "c" (28, 011100) and becomes "d" (29, 011101): the data bits
        // stay 0111, so a lenient decoder would return the same key.
        loose[42] = QChar(loose.at(42).unicode() + 1);
        QTest::newRow("non-canonical last character") << loose << false;
    }
    void publicKeyTextIsStrict()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto key = UpdateSignature::publicKeyFromBase64(text);
        QCOMPARE(key.has_value(), valid);
        if (valid)
            QCOMPARE(key->size(), UpdateSignature::publicKeySize);
    }

    // The publishing recipe of the README: scripts/sign-update.sh signs a package with a key
    // made by openssl, and what it prints is an item the program reads and verifies.
    void publishingScriptSignsForTheProgram()
    {
        if (!publishingTools())
            QSKIP("needs openssl and dpkg-deb");
        QTemporaryDir work;
        QVERIFY(work.isValid());
        QVERIFY(writePackage(work, DebianTestPackage{}));
        QVERIFY(run(work, u"openssl"_qs,
                    {u"genpkey"_qs, u"-algorithm"_qs, u"ed25519"_qs, u"-out"_qs, u"key.pem"_qs}));
        const auto publicKey = run(work, signScript, {u"--public-key"_qs, u"key.pem"_qs});
        // No version or architecture is passed, so the values compared below must come from the
        // package itself. The last argument, the release notes, is optional; the refusal test
        // leaves it out.
        const auto item =
            run(work, signScript,
                {u"key.pem"_qs, u"update.deb"_qs, u"https://dl.vorla.ai/update.deb?a=1&b=2"_qs,
                 u"https://vorla.ai/notes/2.0.0.html"_qs});
        QVERIFY(publicKey && item);

        // The script's output goes into a channel whose root declares both prefixes. An ampersand
        // from the address that was not escaped would make this document malformed and fail the
        // parse.
        const auto feed =
            Appcast::parse("<rss version=\"2.0\" "
                           "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\" "
                           "xmlns:vorla=\"https://vorla.ai/xml-namespaces/update\"><channel>" +
                           *item + "</channel></rss>");
        QVERIFY2(feed.has_value(), qPrintable(feed.error()));
        QCOMPARE(feed->items.size(), 1);
        const AppcastItem& published = feed->items.first();
        QCOMPARE(published.displayVersion, u"2.0.0"_qs);
        QCOMPARE(published.buildVersion, u"20"_qs);
        QCOMPARE(published.architecture, u"amd64"_qs);
        QCOMPARE(published.url, QUrl(u"https://dl.vorla.ai/update.deb?a=1&b=2"_qs));
        QCOMPARE(published.releaseNotes,
                 std::optional(QUrl(u"https://vorla.ai/notes/2.0.0.html"_qs)));
        // Key text is strict, so a line end left in the output would be refused; it is trimmed
        // first.
        const auto key =
            UpdateSignature::publicKeyFromBase64(QString::fromLatin1(publicKey->trimmed()));
        QVERIFY(key);
        // Reads back the very file the script signed instead of building the package again, so
        // length and signature are checked against the same bytes.
        QFile signedFile(work.filePath(u"update.deb"_qs));
        QVERIFY(signedFile.open(QIODevice::ReadOnly));
        const QByteArray bytes = signedFile.readAll();
        QCOMPARE(quint64(bytes.size()), published.length);
        QVERIFY(UpdateSignature::verify(*key, published.signature, bytes));
    }

    // The script refuses to sign what the program could not read or would not install, with
    // the configure's rule for build numbers.
    void publishingScriptRefusesWhatTheProgramCannotRead_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("reason");
        // The build number is what follows the hyphen: "7+b1" in the first row, 19 digits in the
        // second, and nothing in "2.0.0". In the last row the version is good, so only the package
        // name can cause the refusal.
        QTest::newRow("a Debian suffix on the build number")
            << u"vorla-ai"_qs << u"2.0.0-7+b1"_qs << u"build version 7+b1"_qs;
        QTest::newRow("a build number of 19 digits")
            << u"vorla-ai"_qs << u"2.0.0-1234567890123456789"_qs << u"build version"_qs;
        QTest::newRow("no build number") << u"vorla-ai"_qs << u"2.0.0"_qs << u"no build part"_qs;
        QTest::newRow("another package")
            << u"vorla-ai-tools"_qs << u"2.0.0-20"_qs << u"not vorla-ai"_qs;
    }
    void publishingScriptRefusesWhatTheProgramCannotRead()
    {
        QFETCH(QString, package);
        QFETCH(QString, version);
        QFETCH(QString, reason);
        if (!publishingTools())
            QSKIP("needs openssl and dpkg-deb");
        QTemporaryDir work;
        QVERIFY(work.isValid());
        DebianTestPackage built;
        built.package = package;
        built.version = version;
        QVERIFY(writePackage(work, built));
        QVERIFY(run(work, u"openssl"_qs,
                    {u"genpkey"_qs, u"-algorithm"_qs, u"ed25519"_qs, u"-out"_qs, u"key.pem"_qs}));
        // Started directly because run() gives back nothing on failure, and here the exit code and
        // the error text are what is compared.
        QProcess script;
        script.setWorkingDirectory(work.path());
        script.start(signScript,
                     {u"key.pem"_qs, u"update.deb"_qs, u"https://dl.vorla.ai/u.deb"_qs});
        QVERIFY(script.waitForFinished(30000));
        // The exact code matters: a script that broke off with another code would not pass for one
        // that refused.
        QCOMPARE(script.exitCode(), 2);
        // A refusal must print no part of an item, so there is nothing that could end up in a feed
        // by mistake.
        QCOMPARE(script.readAllStandardOutput(), QByteArray());
        const QString error = QString::fromUtf8(script.readAllStandardError());
        QVERIFY2(error.contains(reason), qPrintable(error));
    }
};

// Only a core application is created, as nothing here draws, so these tests run without a display.
QTEST_GUILESS_MAIN(TestUpdateFeed)
#include "tst_update_feed.moc"
