/*
 * Checks when an APIClient reports a changed session, by running a client against a fake service
 * and counting sessionDidChange. A test alters the cookie storage, directly or through Set-Cookie
 * answers, and then sends a request, because the cookies are compared with the last snapshot when
 * an answer arrives. The first answer counts in any case, so several tests ping once before they
 * look for a difference. clearSession reports without a request.
 */
#include "api/APIClient.h"
#include "api/CookieStorage.h"

#include "Await.h"
#include "FakeService.h"

#include <QTest>

using namespace VorlaCore;
using namespace VorlaCore::literals;
using namespace VorlaTest;

namespace {

QNetworkCookie cookie(const QByteArray& name, const QByteArray& value, const QString& domain,
                      bool secure = true)
{
    QNetworkCookie c(name, value);
    c.setDomain(domain);
    c.setPath(QStringLiteral("/"));
    c.setSecure(secure);
    return c;
}

// A client of a fake service that counts its sessionDidChange calls.
struct Fixture {
    // Members are built in this order: the client's initializer asks the service for its endpoint,
    // so the service has to come first.
    FakeService service;
    APIClient client{service.endpoint()};
    int changes = 0;

    Fixture()
    {
        // The answer carries no cookies, so a ping triggers the comparison without altering the
        // storage itself.
        service.route("GET", "/ping", ScriptedResponse{204, {}, {}, {}});
        QObject::connect(&client, &APIClient::sessionDidChange, [this] { ++changes; });
    }
    QString host() const { return client.endpoint().host(); }
    void ping()
    {
        const auto result = await<ServiceResult<QByteArray>>(
            [&](auto done) { return client.send({.path = "/ping"_path}, std::move(done)); });
        // A failed QVERIFY returns from ping() alone; the calling test goes on, with the failure
        // recorded.
        QVERIFY(result.has_value());
    }
    void store(const QList<QNetworkCookie>& cookies)
    {
        for (const auto& c : cookies)
            client.cookieStorage()->insertCookie(c);
    }
};

} // namespace

class TestSessionCookies : public QObject {
    Q_OBJECT
private slots:
    void firstResponseAlwaysCountsThenOnlyChanges()
    {
        Fixture f;
        f.ping();
        QCOMPARE(f.changes, 1); // the first snapshot, even an empty one
        f.ping();
        QCOMPARE(f.changes, 1);

        f.store({cookie("skelvane.session", "a", f.host())});
        f.ping();
        QCOMPARE(f.changes, 2);
        f.ping();
        QCOMPARE(f.changes, 2);

        // Same name, domain and path, so this replaces the stored cookie; the new value alone
        // makes the third change.
        f.client.cookieStorage()->updateCookie(
            cookie("skelvane.session", "b", f.host())); // renewed token
        f.ping();
        QCOMPARE(f.changes, 3);

        // The value stays "b" and only the expiry is new, so the expiry is part of what is
        // compared.
        QNetworkCookie expiring = cookie("skelvane.session", "b", f.host());
        expiring.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
        f.client.cookieStorage()->updateCookie(expiring);
        f.ping();
        QCOMPARE(f.changes, 4);
    }

    void cookiesOutsideTheSessionAreIgnored_data()
    {
        QTest::addColumn<QNetworkCookie>("other");
        // Has to be the fake service's host: otherwise the rows would pass for their host and not
        // for the one difference they name.
        const QString host = QStringLiteral("127.0.0.1");
        QTest::newRow("not secure") << cookie("skelvane.session", "x", host, false);
        QTest::newRow("name without the word") << cookie("session", "x", host);
        QTest::newRow("word in other case") << cookie("Skelvane.session", "x", host);
        QTest::newRow("leading dot")
            << cookie("skelvane.session", "x", QStringLiteral(".127.0.0.1"));
        QTest::newRow("other host") << cookie("skelvane.session", "x", QStringLiteral("localhost"));
    }
    void cookiesOutsideTheSessionAreIgnored()
    {
        QFETCH(QNetworkCookie, other);
        Fixture f;
        // Uses up the report that the first answer makes anyway, so a later count above 1 could
        // only come from the cookie.
        f.ping();
        f.store({other});
        f.ping();
        QCOMPARE(f.changes, 1);
        // Taking an ignored cookie away has to go as unnoticed as adding it.
        f.client.cookieStorage()->deleteCookie(other);
        f.ping();
        QCOMPARE(f.changes, 1);
    }

    void storageOrderDoesNotMatter()
    {
        Fixture f;
        const auto a = cookie("a.skelvane", "1", f.host());
        const auto b = cookie("b.skelvane", "2", f.host());
        f.client.cookieStorage()->setCookies({a, b});
        f.ping();
        QCOMPARE(f.changes, 1);
        // The same two cookies in reverse order are the same session, so the count stays at 1.
        f.client.cookieStorage()->setCookies({b, a});
        f.ping();
        QCOMPARE(f.changes, 1);
    }

    void clearSessionDeletesEverythingOnce()
    {
        Fixture f;
        // The theme cookie is neither secure nor named like a session cookie, yet clearSession has
        // to delete it too.
        f.store(
            {cookie("skelvane.session", "a", f.host()), cookie("theme", "dark", f.host(), false)});
        f.ping();
        QCOMPARE(f.changes, 1);
        f.client.clearSession();
        QVERIFY(f.client.cookieStorage()->cookies().isEmpty());
        QCOMPARE(f.changes, 2);
        // Nothing is left to delete, so a second call reports nothing.
        f.client.clearSession();
        QCOMPARE(f.changes, 2);
    }

    void everyListenerIsToldUntilItIsDestroyed()
    {
        Fixture f;
        int kept = 0;
        QObject keeper;
        QObject::connect(&f.client, &APIClient::sessionDidChange, &keeper, [&] { ++kept; });
        int gone = 0;
        {
            // As the connection's context object, the listener takes the connection with it at the
            // end of this block: it hears the first ping but not the second.
            QObject listener;
            QObject::connect(&f.client, &APIClient::sessionDidChange, &listener, [&] { ++gone; });
            f.ping();
        }
        f.store({cookie("skelvane.session", "a", f.host())});
        f.ping();
        QCOMPARE(f.changes, 2);
        QCOMPARE(kept, 2);
        QCOMPARE(gone, 1);
    }

    void cookiesSetOnAnErrorAnswerAreSeenFirst()
    {
        // A 401 that also expires the session cookie: the snapshot runs before signedOut.
        Fixture f;
        f.service.route("GET", "/login",
                        ScriptedResponse{200,
                                         {{"Set-Cookie", "skelvane.session=abc; Path=/; Secure"},
                                          {"Set-Cookie", "skelvane.csrf=x; Path=/; Secure"}},
                                         {},
                                         {}});
        // Max-Age=0 expires the session cookie, which leaves the csrf cookie of /login: the
        // storage goes from 2 cookies to 1.
        f.service.route(
            "GET", "/me",
            ScriptedResponse::json(
                401, "{}", {{"Set-Cookie", "skelvane.session=; Path=/; Secure; Max-Age=0"}}));
        // Holds the storage's size at each signal, which shows that the cookies of an answer are
        // already stored when listeners hear of it.
        QList<int> seen;
        QObject::connect(&f.client, &APIClient::sessionDidChange,
                         [&] { seen.append(f.client.cookieStorage()->cookies().size()); });

        auto get = [&](const APIPath& path) {
            return await<ServiceResult<QByteArray>>(
                [&](auto done) { return f.client.send({.path = path}, std::move(done)); });
        };
        QVERIFY(get("/login"_path).value().has_value());
        QCOMPARE(seen, QList<int>{2});
        const auto me = get("/me"_path);
        // The outer value says that an answer came in time, the inner one that it is an error.
        QVERIFY(me && !*me);
        QCOMPARE(errorAs<APIError>(me->error())->kind(), APIError::Kind::SignedOut);
        QCOMPARE(seen, (QList<int>{2, 1}));
    }
};

QTEST_GUILESS_MAIN(TestSessionCookies)
#include "tst_session_cookies.moc"
