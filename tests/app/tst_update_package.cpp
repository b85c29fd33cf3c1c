/*
 * Tests how Debian versions are read and ordered, and how UpdatePackage judges a package file
 * before installation and the dpkg database after it. The version tests hold parse() and compare()
 * to fixed tables, and to dpkg itself where it is found. The package tests go in two steps: one
 * reads fields from a real file or database, the other checks fields written by hand against an
 * offer of architecture, announced version and running version. Each test makes its own files in
 * temporary directories, so the tests share no state and can run in any order.
 */
#include "DebianTestPackage.h"
#include "DpkgDatabase.h"

#include "updates/DebianVersion.h"
#include "updates/UpdatePackage.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace VorlaShell;
using VorlaTest::DebianTestPackage;
using VorlaTest::DpkgDatabase;

namespace {

// dpkg's own answer, when it is there to ask.
std::optional<int> dpkgOrder(const QString& a, const QString& b)
{
    // No dpkg on the path is no failure: the caller then relies on the table's expected order
    // alone.
    if (QStandardPaths::findExecutable(u"dpkg"_qs).isEmpty())
        return std::nullopt;
    // dpkg answers by exit code, 0 when the relation holds. The arguments go as a list, so "~" or
    // "+" in a version reaches dpkg unchanged.
    const auto holds = [&](const QString& relation) {
        return QProcess::execute(u"dpkg"_qs, {u"--compare-versions"_qs, a, relation, b}) == 0;
    };
    // Two questions settle three answers: neither less nor equal leaves 1.
    return holds(u"lt"_qs) ? -1 : holds(u"eq"_qs) ? 0 : 1;
}

} // namespace

class TestUpdatePackage : public QObject {
    Q_OBJECT

private slots:
    // order is the sign of a against b: 1 when a is the newer. One direction per pair is enough,
    // since the test also compares them swapped.
    void versionsOrderAsDpkgOrdersThem_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("a newer build") << u"0.2.0-8"_qs << u"0.2.0-7"_qs << 1;
        // As text "10" would sort before "9", so a run of digits has to be read as one number.
        QTest::newRow("builds compare as numbers") << u"0.2.0-10"_qs << u"0.2.0-9"_qs << 1;
        // Build 20 is above 7, but 0.1.0 against 0.2.0 has already decided.
        QTest::newRow("the version before the build") << u"0.1.0-20"_qs << u"0.2.0-7"_qs << -1;
        QTest::newRow("versions compare number by number") << u"0.10.0-1"_qs << u"0.9.0-1"_qs << 1;
        QTest::newRow("the same") << u"0.2.0-7"_qs << u"0.2.0-7"_qs << 0;
        // Different texts, equal versions: equality cannot be a comparison of strings.
        QTest::newRow("leading zeros") << u"0.2.0-07"_qs << u"0.2.0-7"_qs << 0;
        QTest::newRow("a longer version") << u"1.0.1-1"_qs << u"1.0-1"_qs << 1;
        // "~rc1" is left over against nothing, and a tilde sorts even below nothing, so a release
        // candidate comes before its release.
        QTest::newRow("a tilde sorts before the end") << u"1.0~rc1-1"_qs << u"1.0-1"_qs << -1;
        // Plain character codes would give the opposite, as "+" comes before "a" there.
        QTest::newRow("letters before other signs") << u"1.0a-1"_qs << u"1.0+-1"_qs << -1;
        // A version without an epoch counts as epoch 0, so 1 against 0 decides before 0.1.0 and
        // 9.0.0 are looked at.
        QTest::newRow("an epoch first") << u"1:0.1.0-1"_qs << u"9.0.0-1"_qs << 1;
        QTest::newRow("no revision orders as 0") << u"1.0"_qs << u"1.0-0"_qs << 0;
        QTest::newRow("a dotted build") << u"0.2.0-7.1"_qs << u"0.2.0-7"_qs << 1;
        QTest::newRow("a binary rebuild") << u"0.2.0-7+b1"_qs << u"0.2.0-7"_qs << 1;
    }
    void versionsOrderAsDpkgOrdersThem()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        const auto x = DebianVersion::parse(a);
        const auto y = DebianVersion::parse(b);
        QVERIFY(x && y);
        // Only the sign of compare() is held to, so its result may be of any size.
        const auto sign = [](int value) { return (value > 0) - (value < 0); };
        QCOMPARE(sign(DebianVersion::compare(*x, *y)), order);
        // Swapping the two must turn the sign around; equal versions stay at 0 both ways.
        QCOMPARE(sign(DebianVersion::compare(*y, *x)), -order);
        // Checks the table itself, so a wrong expectation in a row shows up where dpkg is
        // installed.
        if (const auto dpkg = dpkgOrder(a, b))
            QCOMPARE(*dpkg, order);
    }

    void versionsAreWhatDpkgAccepts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("version and build") << u"0.2.0-7"_qs << true;
        QTest::newRow("with an epoch") << u"2:0.2.0-7"_qs << true;
        // The last hyphen divides: version "1.0-beta", revision "3".
        QTest::newRow("hyphens in the version") << u"1.0-beta-3"_qs << true;
        QTest::newRow("empty") << u""_qs << false;
        QTest::newRow("empty revision") << u"0.2.0-"_qs << false;
        QTest::newRow("empty epoch") << u":0.2.0-7"_qs << false;
        QTest::newRow("epoch not a number") << u"a:0.2.0-7"_qs << false;
        QTest::newRow("starts with a letter") << u"v0.2.0-7"_qs << false;
        QTest::newRow("a blank") << u"0.2.0 -7"_qs << false;
        // The only colon comes after the hyphen, so neither reading works: "0.2.0-7" is no epoch
        // number and "7:1" is no revision.
        QTest::newRow("a sign the revision may not hold") << u"0.2.0-7:1"_qs << false;
    }
    void versionsAreWhatDpkgAccepts()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(DebianVersion::parse(text).has_value(), valid);
    }

    // The fields come from the package file itself, read by dpkg-deb; a file that is no
    // package, or no reader, gives none.
    void readsThePackagesOwnFields()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QByteArray package =
            DebianTestPackage{u"vorla-ai"_qs, u"1:2.0.0-20"_qs, u"arm64"_qs}.build();
        QVERIFY(!package.isEmpty());
        // A name a shell would take apart: the path is one argument.
        const QString path = work.filePath(u"update $(touch pwned) ;x.deb"_qs);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(package);
        // Closing writes out what is still buffered; readFields() opens the file by its path and
        // needs all of it.
        file.close();
        const auto fields = UpdatePackage::readFields(path);
        QVERIFY2(fields, qPrintable(fields.error()));
        // Fields takes name, architecture, version, while DebianTestPackage above takes the
        // version before the architecture. The epoch "1:" has to come through as well.
        QCOMPARE(*fields, (UpdatePackage::Fields{u"vorla-ai"_qs, u"arm64"_qs, u"1:2.0.0-20"_qs}));
        QVERIFY(!QFile::exists(work.filePath(u"pwned"_qs)));

        // WriteOnly empties the file first, so it then holds just the first half of the package.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(package.left(package.size() / 2));
        file.close();
        QVERIFY(!UpdatePackage::readFields(path));
        QVERIFY(!UpdatePackage::readFields(work.filePath(u"missing.deb"_qs)));
        QVERIFY(!UpdatePackage::readFields(path, std::chrono::seconds(10),
                                           work.filePath(u"no-dpkg-deb"_qs)));
    }

    void acceptsOnlyTheAnnouncedNewerPackage_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("architecture");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("announced");
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("accepted");
        const QString us = u"vorla-ai"_qs;
        QTest::newRow("the announced update")
            << us << u"amd64"_qs << u"2.0.0-20"_qs << u"2.0.0-20"_qs << u"1.0.0-10"_qs << true;
        // Name and version are otherwise in order, so the name alone causes the refusal; "vorla"
        // being the start of "vorla-ai" is not enough.
        QTest::newRow("another program") << u"vorla"_qs << u"amd64"_qs << u"2.0.0-20"_qs
                                         << u"2.0.0-20"_qs << u"1.0.0-10"_qs << false;
        QTest::newRow("another architecture")
            << us << u"all"_qs << u"2.0.0-20"_qs << u"2.0.0-20"_qs << u"1.0.0-10"_qs << false;
        // 1.0.0-3 is newer than the running 1.0.0-2, so only the difference from the announced
        // version can refuse it.
        QTest::newRow("not the announced version")
            << us << u"amd64"_qs << u"1.0.0-3"_qs << u"2.0.0-20"_qs << u"1.0.0-2"_qs << false;
        QTest::newRow("the running version")
            << us << u"amd64"_qs << u"1.0.0-10"_qs << u"1.0.0-10"_qs << u"1.0.0-10"_qs << false;
        // Build 20 is above 10, but 0.9.0 comes before 1.0.0, which decides first.
        QTest::newRow("older by Debian's order, though a higher build")
            << us << u"amd64"_qs << u"0.9.0-20"_qs << u"0.9.0-20"_qs << u"1.0.0-10"_qs << false;
        // Both texts are the same, so a match with the announcement must not be enough without a
        // readable version.
        QTest::newRow("not a Debian version")
            << us << u"amd64"_qs << u"x-20"_qs << u"x-20"_qs << u"1.0.0-10"_qs << false;
    }
    void acceptsOnlyTheAnnouncedNewerPackage()
    {
        QFETCH(QString, package);
        QFETCH(QString, architecture);
        QFETCH(QString, version);
        QFETCH(QString, announced);
        QFETCH(QString, running);
        QFETCH(bool, accepted);
        // The offer is architecture, announced version, running version; the architecture is amd64
        // in each row.
        const auto checked = UpdatePackage::check({package, architecture, version},
                                                  {u"amd64"_qs, announced, running});
        QVERIFY2(checked.has_value() == accepted,
                 qPrintable(checked ? u"accepted"_qs : checked.error()));
    }

    // dpkg-query reads the program's entry from the database it is pointed at; a program it
    // does not list, or no dpkg-query, gives none.
    void readsTheInstalledProgram()
    {
        DpkgDatabase dpkg;
        QVERIFY(dpkg.isValid());
        // A state other than installed is still read and handed back as it is; judging it is left
        // to checkInstalled().
        dpkg.list({u"vorla-ai"_qs, u"amd64"_qs, u"1:2.0.0-20"_qs}, u"half-configured"_qs);
        // A second entry whose name begins the same way must not be taken for the program's own.
        dpkg.list({u"vorla-ai-tools"_qs, u"amd64"_qs, u"3.0-1"_qs});
        const auto listed = UpdatePackage::readInstalled(dpkg.path());
        QVERIFY2(listed, qPrintable(listed.error()));
        QCOMPARE(*listed, (UpdatePackage::Listed{{u"vorla-ai"_qs, u"amd64"_qs, u"1:2.0.0-20"_qs},
                                                 u"half-configured"_qs}));

        QTemporaryDir empty;
        QFile status(empty.filePath(u"status"_qs));
        QVERIFY(status.open(QIODevice::WriteOnly));
        // An empty status file remains: a database that exists and lists nothing.
        status.close();
        const auto none = UpdatePackage::readInstalled(empty.path());
        QVERIFY(!none);
        QVERIFY2(none.error().startsWith(u"dpkg-query cannot list vorla-ai"),
                 qPrintable(none.error()));
        // This database does list the program, so the failure comes from the missing dpkg-query
        // alone.
        QVERIFY(!UpdatePackage::readInstalled(dpkg.path(), std::chrono::seconds(10),
                                              empty.filePath(u"no-dpkg-query"_qs)));
    }

    // Each row is what dpkg lists after an installation; the test holds it to one fixed offer,
    // 2.0.0-20 for amd64 over the running 1.0.0-10.
    void installedMeansTheOfferedVersion_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("architecture");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("confirmed");
        const QString us = u"vorla-ai"_qs;
        QTest::newRow("the offered version, installed")
            << us << u"amd64"_qs << u"2.0.0-20"_qs << u"installed"_qs << true;
        QTest::newRow("still the running version")
            << us << u"amd64"_qs << u"1.0.0-10"_qs << u"installed"_qs << false;
        QTest::newRow("an older build")
            << us << u"amd64"_qs << u"0.9.0-5"_qs << u"installed"_qs << false;
        // The match is exact: 2.0.0-21 is newer than the offer and still does not confirm it.
        QTest::newRow("a newer one than offered")
            << us << u"amd64"_qs << u"2.0.0-21"_qs << u"installed"_qs << false;
        QTest::newRow("another architecture")
            << us << u"i386"_qs << u"2.0.0-20"_qs << u"installed"_qs << false;
        // Name, architecture and version all match here, so the state alone refuses.
        QTest::newRow("left half-configured")
            << us << u"amd64"_qs << u"2.0.0-20"_qs << u"half-configured"_qs << false;
        QTest::newRow("another package")
            << u"vorla"_qs << u"amd64"_qs << u"2.0.0-20"_qs << u"installed"_qs << false;
    }
    void installedMeansTheOfferedVersion()
    {
        QFETCH(QString, package);
        QFETCH(QString, architecture);
        QFETCH(QString, version);
        QFETCH(QString, state);
        QFETCH(bool, confirmed);
        const auto checked =
            UpdatePackage::checkInstalled({{package, architecture, version}, state},
                                          {u"amd64"_qs, u"2.0.0-20"_qs, u"1.0.0-10"_qs});
        QVERIFY2(checked.has_value() == confirmed,
                 qPrintable(checked ? u"confirmed"_qs : checked.error()));
    }
};

// Needs no display: the guiless main creates only a core application. The moc include below it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestUpdatePackage)
#include "tst_update_package.moc"
