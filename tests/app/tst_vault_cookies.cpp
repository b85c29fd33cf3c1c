/*
 * Checks the way of a session cookie into storage and back: sessionCookies selects,
 * encodeVaultCookies writes a JSON array, and restorableCookies reads such an array for a given
 * host and clock. The helpers build cookies and records that pass as they are, so a test can spoil
 * one field and tie the outcome to it. A bad record has one of two effects: it is skipped alone,
 * or it voids the whole array. Expiry is judged against TestClock, so results do not depend on the
 * day the tests run.
 */
#include "TestClock.h"
#include "vault/VaultCookies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace VorlaShell::detail;
using VorlaTest::TestClock;

namespace {

const QString host = QStringLiteral("app.vorla.ai");

// An invalid expires leaves the cookie without a date, which makes it a session cookie for Qt. The
// encoder then writes no expires member for it.
QNetworkCookie cookie(const QByteArray& name, const QByteArray& value, const QString& domain,
                      bool secure, const QDateTime& expires = {})
{
    QNetworkCookie c(name, value);
    c.setDomain(domain);
    c.setPath(QStringLiteral("/"));
    c.setSecure(secure);
    if (expires.isValid())
        c.setExpirationDate(expires);
    return c;
}

QByteArray json(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// A record that restores for the host as it stands. It has no expires member; rows that need one
// add it. The value follows from the name, so a_skelvane carries a_skelvane-value.
QJsonObject record(const QString& name, const QString& domain = host)
{
    return QJsonObject{{"name", name},
                       {"value", name + "-value"},
                       {"domain", domain},
                       {"path", "/"},
                       {"secure", true}};
}

// What a restored cookie carries, as text, so a failure shows every field.
QString describe(const QNetworkCookie& c)
{
    // The first arg call fills %1 to %5 together. Each chained call then fills the lowest marker
    // left, so isSecure must come before isHttpOnly.
    return QStringLiteral("%1=%2 domain=%3 path=%4 expires=%5 secure=%6 httpOnly=%7")
        .arg(QString::fromUtf8(c.name()), QString::fromUtf8(c.value()), c.domain(), c.path(),
             c.expirationDate().isValid() ? c.expirationDate().toString(Qt::ISODateWithMs)
                                          : QStringLiteral("none"))
        .arg(c.isSecure())
        .arg(c.isHttpOnly());
}

QStringList names(const QList<QNetworkCookie>& cookies)
{
    QStringList out;
    for (const QNetworkCookie& c : cookies)
        out.append(QString::fromUtf8(c.name()));
    return out;
}

} // namespace

class TestVaultCookies : public QObject {
    Q_OBJECT
private slots:
    void keepsOnlySessionCookiesInOrder()
    {
        const QList<QNetworkCookie> all{
            cookie("b_skelvane", "1", host, true),
            cookie("other_skelvane", "2", QStringLiteral("api.vorla.ai"), true),
            cookie("dot_skelvane", "3", QStringLiteral(".app.vorla.ai"), true),
            cookie("plain_skelvane", "4", host, false),
            cookie("Skelvane_case", "5", host, true),
            cookie("tracking", "6", host, true),
            cookie("a_skelvane", "7", host, true),
        };
        // Five of the seven are dropped: one belongs to another host, one has a leading dot in its
        // domain, one is not secure, and two lack the _skelvane ending. Finding b before a shows
        // that the input order is kept and not sorted.
        QCOMPARE(names(sessionCookies(all, host)), (QStringList{"b_skelvane", "a_skelvane"}));
        // An empty host selects nothing; it does not act as a wildcard.
        QVERIFY(sessionCookies(all, QString()).isEmpty());
    }

    void writesTheItemFormat()
    {
        // 2026-01-01T12:00:00.250Z is 788961600.25 s after 2001-01-01.
        const QDateTime expiry =
            QDateTime::fromString("2026-01-01T12:00:00.250Z", Qt::ISODateWithMs);
        auto data = encodeVaultCookies({cookie("s_skelvane", "tok=en", host, true, expiry),
                                        cookie("t_skelvane", "", host, true)});
        QVERIFY(data);
        // One line of compact JSON, with no indentation.
        QVERIFY(!data->contains('\n'));
        const QJsonArray expected{
            QJsonObject{{"name", "s_skelvane"},
                        {"value", "tok=en"},
                        {"domain", host},
                        {"path", "/"},
                        {"secure", true},
                        {"expires", 788961600.25}},
            QJsonObject{{"name", "t_skelvane"},
                        {"value", ""},
                        {"domain", host},
                        {"path", "/"},
                        {"secure", true}},
        };
        // Comparing parsed arrays ignores the order of members but keeps the order of records. The
        // cookie without a date must have no expires member at all, not a null one, and its empty
        // value must still be written.
        QCOMPARE(QJsonDocument::fromJson(*data).array(), expected);
    }

    void refusesTextJsonCannotCarry()
    {
        // The byte ff cannot occur in UTF-8, and c3 opens a two-byte character that never ends.
        // Replacing such bytes would store a different cookie, so the whole encoding fails,
        // whether the fault is in the value or the name.
        QVERIFY(!encodeVaultCookies({cookie("s_skelvane", "\xff\xfe", host, true)}));
        QVERIFY(!encodeVaultCookies({cookie("s_skelvane\xc3", "v", host, true)}));
        // c3 a9 is a complete character, so text beyond ASCII is accepted.
        QVERIFY(encodeVaultCookies({cookie("s_skelvane", "caf\xc3\xa9", host, true)}));
    }

    void roundTripsExactly()
    {
        TestClock clock;
        // The extra 123 ms test the precision of the stored seconds: 30 days after the clock's
        // start is 791553600.123, and the milliseconds must survive the trip through a double.
        const QList<QNetworkCookie> saved{
            cookie("s_skelvane", "caf\xc3\xa9", host, true, clock.now().addDays(30).addMSecs(123)),
            cookie("t_skelvane", "x", host, true),
        };
        auto data = encodeVaultCookies(saved);
        QVERIFY(data);
        const QList<QNetworkCookie> restored = restorableCookies(*data, host, clock);
        QCOMPARE(restored.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QNetworkCookie expected = saved[i];
            // HttpOnly is not among the stored members. Restoring turns it on, so the saved cookie
            // is adjusted before the comparison.
            expected.setHttpOnly(true);
            QCOMPARE(describe(restored[i]), describe(expected));
            QCOMPARE(restored[i].expirationDate(), saved[i].expirationDate());
        }
        // A cookie saved without a date must come back without one, not with a date made from
        // zero.
        QVERIFY(!restored[1].expirationDate().isValid());
    }

    void restoresRecords_data()
    {
        QTest::addColumn<QJsonArray>("stored");
        QTest::addColumn<QStringList>("restored");

        QJsonObject insecure = record("insecure_skelvane");
        insecure["secure"] = false;
        QJsonObject noSecure = record("a_skelvane");
        noSecure.remove("secure");
        QJsonObject stringSecure = record("a_skelvane");
        stringSecure["secure"] = "true";
        QJsonObject nullName = record("a_skelvane");
        nullName["name"] = QJsonValue::Null;
        QJsonObject stringExpiry = record("a_skelvane");
        stringExpiry["expires"] = "788961600";
        QJsonObject nullExpiry = record("null_skelvane");
        nullExpiry["expires"] = QJsonValue::Null;
        QJsonObject extra = record("extra_skelvane");
        // The stored false must not win: restoresRecords checks that every restored cookie is
        // HttpOnly.
        extra["httpOnly"] = false;
        extra["sameSite"] = "Lax";
        // The test clock starts at 2026-01-01T12:00:00Z, 788961600 s after 2001-01-01.
        QJsonObject expiresNow = record("now_skelvane");
        expiresNow["expires"] = 788961600.0;
        QJsonObject expiresPast = record("past_skelvane");
        expiresPast["expires"] = 0.5;
        QJsonObject expiresSoon = record("soon_skelvane");
        // One millisecond after the clock's now, so it is still alive. The record at exactly
        // 788961600.0 already counts as expired.
        expiresSoon["expires"] = 788961600.001;
        QJsonObject expiresNever = record("far_skelvane");
        // Far more seconds than a 64-bit count of milliseconds can hold, so it cannot become a
        // date. The record is skipped, not restored as a cookie without expiry.
        expiresNever["expires"] = 1e300;
        QJsonObject splitsHeader = record("split_skelvane");
        // A line break would start a new header line. The next records try a semicolon, which
        // would begin a cookie attribute, and an equals sign, which would end the name early.
        splitsHeader["value"] = "a\r\nX-Evil: 1";
        QJsonObject endsEarly = record("semi_skelvane");
        endsEarly["value"] = "a; Domain=evil";
        QJsonObject equalsInName = record("a=b_skelvane");
        QJsonObject emptyName = record("");

        QTest::newRow("other hosts skipped, the rest kept")
            << QJsonArray{record("a_skelvane"), record("b_skelvane", "old.vorla.ai"),
                          record("c_skelvane", ".app.vorla.ai"), record("d_skelvane")}
            << QStringList{"a_skelvane", "d_skelvane"};
        // The _skelvane ending matters when cookies are selected for saving, not when they are
        // restored.
        QTest::newRow("name not tested") << QJsonArray{record("session")} << QStringList{"session"};
        QTest::newRow("insecure skipped")
            << QJsonArray{insecure, record("b_skelvane")} << QStringList{"b_skelvane"};
        // The good record in front is lost too. A missing or mistyped secure makes the whole array
        // unusable, while a proper false, as in the row above, costs just its own record.
        QTest::newRow("missing secure: nothing at all")
            << QJsonArray{record("b_skelvane"), noSecure} << QStringList{};
        QTest::newRow("mistyped secure: nothing")
            << QJsonArray{record("b_skelvane"), stringSecure} << QStringList{};
        QTest::newRow("null name: nothing") << QJsonArray{nullName} << QStringList{};
        QTest::newRow("mistyped expiry: nothing") << QJsonArray{stringExpiry} << QStringList{};
        // A null expiry reads as no expiry, whereas a string there voids the array. Members the
        // format does not know are ignored.
        QTest::newRow("null expiry, unknown members")
            << QJsonArray{nullExpiry, extra} << QStringList{"null_skelvane", "extra_skelvane"};
        QTest::newRow("expiry at now or before skipped")
            << QJsonArray{expiresNow, expiresPast, expiresSoon} << QStringList{"soon_skelvane"};
        QTest::newRow("expiry beyond any date skipped")
            << QJsonArray{expiresNever} << QStringList{};
        QTest::newRow("text that breaks the header skipped")
            << QJsonArray{splitsHeader, endsEarly, equalsInName, emptyName, record("ok_skelvane")}
            << QStringList{"ok_skelvane"};
        QTest::newRow("empty array") << QJsonArray{} << QStringList{};
    }

    void restoresRecords()
    {
        QFETCH(QJsonArray, stored);
        QFETCH(QStringList, restored);
        TestClock clock;
        const QList<QNetworkCookie> cookies = restorableCookies(json(stored), host, clock);
        QCOMPARE(names(cookies), restored);
        for (const QNetworkCookie& c : cookies) {
            QVERIFY(c.isSecure());
            QVERIFY(c.isHttpOnly());
        }
    }

    void unreadableDataRestoresNothing_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("not JSON") << QByteArray("[{\"name\":");
        // The one-element array prints as an object inside square brackets. Taking one character
        // off each end leaves valid JSON with an object at the top level, which is refused
        // although the record in it is good.
        QTest::newRow("an object") << json({record("a_skelvane")}).mid(1).chopped(1);
        QTest::newRow("null element") << QByteArray("[null]");
        QTest::newRow("empty") << QByteArray();
    }

    void unreadableDataRestoresNothing()
    {
        QFETCH(QByteArray, data);
        TestClock clock;
        QVERIFY(restorableCookies(data, host, clock).isEmpty());
    }

    void nothingForAnOriginWithoutHost()
    {
        TestClock clock;
        // Record domain and host are both empty here, so a plain equality test would match them.
        // The empty host has to be turned away on its own account.
        QJsonObject noDomain = record("a_skelvane", QString());
        QVERIFY(restorableCookies(json({noDomain}), QString(), clock).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestVaultCookies)
#include "tst_vault_cookies.moc"
