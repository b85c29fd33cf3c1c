/*
 * Exercises the session vault against the real Secret Service of the session bus. Cookies go from
 * a CookieStorage through SessionVault::save into one keyring item and come back through restore,
 * while a separate KeychainItem on the same service and account looks at that item, or plants bad
 * data in it. Since the tests share this item, it is deleted before each one. Two records build up
 * alongside: counters fed by the keyring's D-Bus signals, which show how many writes reached it,
 * and the log of the run, which is searched for cookie values at the end.
 */
#include "api/CookieStorage.h"
#include "api/StagingAPI.h"
#include "time/Clock.h"
#include "vault/KeychainItem.h"
#include "vault/SessionVault.h"
#include "vault/VaultCookies.h"

#include "DesktopSession.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace VorlaShell;
using VorlaCore::CookieStorage;
using VorlaShell::detail::KeychainItem;

namespace {

// Serves both as the destination of calls and as the sender whose signals are counted.
const QString secrets = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");

// Every cookie value of this test starts with it, so a copy in a log or a file is found.
constexpr char valueMark[] = "vault-secret-";

// The Secret Service's secret: session, parameters, value, content type.
struct Secret {
    // The path that OpenSession returned; the service reads the value by the rules agreed for that
    // session.
    QDBusObjectPath session;
    // Stays empty in a "plain" session, which has no cipher to parametrise.
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// The four fields form one D-Bus structure, signature (oayays). Their order is part of the
// protocol, so both operators have to keep it.
QDBusArgument& operator<<(QDBusArgument& argument, const Secret& secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

// qDBusRegisterMetaType needs both directions, although this test only sends a Secret.
const QDBusArgument& operator>>(const QDBusArgument& argument, Secret& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

QStringList& capturedLog()
{
    static QStringList log;
    return log;
}
// Set once the capturing handler is installed; cleanupTestCase takes null to mean that the setup
// never got that far.
QtMessageHandler previousHandler = nullptr;

// Passes each message on after keeping it, so the test's own output still appears.
void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    capturedLog().append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

QString host()
{
    return VorlaCore::StagingAPI::origin().host();
}

// The value gets the mark in front: "a" is stored as "vault-secret-a". Without a valid `expires`
// the cookie has no expiration date, and HttpOnly stays false.
QNetworkCookie cookie(const QByteArray& name, const QByteArray& value, const QString& domain,
                      bool secure, const QDateTime& expires = {})
{
    QNetworkCookie c(name, valueMark + value);
    c.setDomain(domain);
    c.setPath(QStringLiteral("/"));
    c.setSecure(secure);
    if (expires.isValid())
        c.setExpirationDate(expires);
    return c;
}

// Puts the compared attributes into one line, so a failed comparison shows which one differs. The
// expiry is in milliseconds, so one cut to whole seconds does not pass for equal.
QString describe(const QNetworkCookie& c)
{
    return QStringLiteral("%1=%2 domain=%3 path=%4 expires=%5 secure=%6 httpOnly=%7")
        .arg(QString::fromUtf8(c.name()), QString::fromUtf8(c.value()), c.domain(), c.path(),
             c.expirationDate().isValid() ? QString::number(c.expirationDate().toMSecsSinceEpoch())
                                          : QStringLiteral("none"))
        .arg(c.isSecure())
        .arg(c.isHttpOnly());
}

// Sorted, because the order of cookies in a storage does not matter here. Duplicates stay in the
// list, so a cookie that was added instead of replaced makes the comparison fail.
QStringList describeAll(const QList<QNetworkCookie>& cookies)
{
    QStringList out;
    for (const QNetworkCookie& c : cookies)
        out.append(describe(c));
    out.sort();
    return out;
}

// Gives nothing when there is no item, and also when the keyring is locked, as
// lockedKeyringStaysSilent relies on.
std::optional<QByteArray> readNow(KeychainItem& item)
{
    return item.read(VorlaCore::Clock::system(), std::chrono::seconds(10));
}

// Writes finish asynchronously. The state is asked first because a `writesDone` that was already
// emitted does not come again: the spy would wait its full ten seconds and report failure.
bool waitForWrites(KeychainItem& item)
{
    if (!item.isWriting())
        return true;
    QSignalSpy done(&item, &KeychainItem::writesDone);
    return done.wait(10000);
}

const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");

// Plain method calls: an interface object would introspect the service first.
QDBusMessage callSecrets(const QString& interface, const QString& method,
                         const QVariantList& arguments)
{
    // The call blocks until the answer. A failure comes back as an error message, so callers check
    // the type of the reply.
    QDBusMessage call = QDBusMessage::createMethodCall(secrets, secretsPath, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call);
}

// Delivers every keyring signal sent before now. gnome-keyring sends an item's signal before it
// answers the call that changed the item, and one connection receives messages in the order they
// were sent: once a call of ours is answered, the signals before it are queued here.
void settleKeyringSignals()
{
    callSecrets(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                {serviceInterface, QStringLiteral("Collections")});
    // QtDBus passes a signal to its slot as an event posted to the receiver. The blocking call
    // above does not run those events, so without this line the counters would lag behind.
    QCoreApplication::sendPostedEvents();
}

// An error reply becomes an empty path, which the caller checks before it locks anything.
QDBusObjectPath defaultCollection()
{
    QDBusReply<QDBusObjectPath> reply =
        callSecrets(serviceInterface, QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    return reply.isValid() ? reply.value() : QDBusObjectPath();
}

} // namespace

// Outside the anonymous namespace because the macro specialises a Qt template, which has to happen
// at global scope.
Q_DECLARE_METATYPE(Secret)

class TestSessionVault : public QObject {
    Q_OBJECT
public slots:
    // Public, since Qt Test would run private slots as tests. The message is ignored: a signal
    // counts whichever item it is about, so a test that uses the counters must first let old
    // signals arrive and then reset them.
    void itemCreated(const QDBusMessage&) { ++m_created; }
    void itemChanged(const QDBusMessage&) { ++m_changed; }
    void itemDeleted(const QDBusMessage&) { ++m_deleted; }

private slots:
    void initTestCase()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface()->isServiceRegistered(secrets))
            QFAIL("the desktop session has no Secret Service");
        // Has to come before `unlock`, which sends a Secret as a call argument.
        qDBusRegisterMetaType<Secret>();
        // Installed before the first use of the vault, so that cleanupTestCase can search the
        // messages of all the tests.
        previousHandler = qInstallMessageHandler(captureMessage);
        const QString collection = QStringLiteral("org.freedesktop.Secret.Collection");
        // The empty path matches every object of the service, so the collection's path need not be
        // known.
        QVERIFY(bus.connect(secrets, QString(), collection, QStringLiteral("ItemCreated"), this,
                            SLOT(itemCreated(QDBusMessage))));
        QVERIFY(bus.connect(secrets, QString(), collection, QStringLiteral("ItemChanged"), this,
                            SLOT(itemChanged(QDBusMessage))));
        QVERIFY(bus.connect(secrets, QString(), collection, QStringLiteral("ItemDeleted"), this,
                            SLOT(itemDeleted(QDBusMessage))));
    }

    // Writing nothing deletes the item. This runs before every test and every data row, and it
    // must also succeed when there is no item to delete.
    void init()
    {
        m_probe.write(std::nullopt);
        QVERIFY(waitForWrites(m_probe));
        QVERIFY(!readNow(m_probe));
    }

    // Of the five cookies only a and b may survive: c belongs to another domain, d is not secure,
    // and "tracking" differs from b in nothing that matters but its name.
    void roundTripsThroughTheKeyring()
    {
        const QDateTime expiry = QDateTime::currentDateTimeUtc().addDays(30).addMSecs(7);
        CookieStorage signedIn;
        signedIn.setCookies({cookie("a_skelvane", "a", host(), true, expiry),
                             cookie("b_skelvane", "b", host(), true),
                             cookie("c_skelvane", "c", QStringLiteral("other.example"), true),
                             cookie("d_skelvane", "d", host(), false),
                             cookie("tracking", "e", host(), true)});
        SessionVault::save(&signedIn);

        CookieStorage fresh;
        // Same name, domain and path as a stored cookie, so restore has to replace it; the "theme"
        // cookie has to be left alone.
        QNetworkCookie stale = cookie("a_skelvane", "stale", host(), true);
        QNetworkCookie unrelated = cookie("theme", "dark", host(), false);
        fresh.setCookies({stale, unrelated});
        QElapsedTimer timer;
        timer.start();
        SessionVault::restore(&fresh);
        qInfo("restore from the unlocked keyring took %lld ms", timer.elapsed());

        QNetworkCookie a = signedIn.cookies()[0];
        QNetworkCookie b = signedIn.cookies()[1];
        // Both cookies were saved with HttpOnly false and are expected back with it true: restore
        // sets the flag itself.
        a.setHttpOnly(true);
        b.setHttpOnly(true);
        QCOMPARE(describeAll(fresh.cookies()), describeAll({unrelated, a, b}));

        // The item holds the two session cookies and nothing else.
        auto stored = readNow(m_probe);
        QVERIFY(stored);
        QCOMPARE(QJsonDocument::fromJson(*stored).array().size(), 2);
    }

    // Covers both ways of having no session: a storage that holds only other cookies, and no
    // storage at all.
    void saveWithoutSessionCookiesDeletesTheItem()
    {
        CookieStorage signedIn;
        signedIn.setCookies({cookie("a_skelvane", "a", host(), true)});
        SessionVault::save(&signedIn);
        // Shows that there was an item to delete, without which the later checks would prove
        // nothing. The read follows save directly, so the change has to be visible once save
        // returns.
        QVERIFY(readNow(m_probe));

        CookieStorage signedOut;
        signedOut.setCookies({cookie("tracking", "t", host(), true)});
        SessionVault::save(&signedOut);
        QVERIFY(!readNow(m_probe));
        SessionVault::save(nullptr);
        QVERIFY(!readNow(m_probe));
    }

    // Compares the item's bytes before and after, so neither a deletion nor a rewrite would go
    // unnoticed.
    void restoreIntoNoStorageLeavesTheItem()
    {
        CookieStorage signedIn;
        signedIn.setCookies({cookie("a_skelvane", "a", host(), true)});
        SessionVault::save(&signedIn);
        const auto before = readNow(m_probe);
        QVERIFY(before);
        SessionVault::restore(nullptr);
        QCOMPARE(readNow(m_probe), before);
    }

    void corruptItemRestoresNothing_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("cut short") << QByteArray("[{\"name\":\"a_skelvane\",\"value\":\"");
        // The first record is complete and only the second lacks "secure". Nothing may be restored
        // even so: one bad record spoils the whole item.
        QTest::newRow("one record without secure")
            << (QByteArray("[{\"name\":\"a_skelvane\",\"value\":\"x\",\"domain\":\"") +
                host().toUtf8() + "\",\"path\":\"/\",\"secure\":true},{\"name\":\"b_skelvane\"," +
                "\"value\":\"y\",\"domain\":\"" + host().toUtf8() + "\",\"path\":\"/\"}]");
        // The length is given because the data begins with a zero byte, at which a plain C string
        // would end.
        QTest::newRow("binary") << QByteArray("\x00\xff\x10", 3);
    }

    void corruptItemRestoresNothing()
    {
        QFETCH(QByteArray, data);
        m_probe.write(data);
        QVERIFY(waitForWrites(m_probe));
        CookieStorage storage;
        SessionVault::restore(&storage);
        QVERIFY(storage.cookies().isEmpty());
        // Restore never rewrites or deletes what it could not read.
        QCOMPARE(readNow(m_probe), std::optional(data));
    }

    // Said once, not at every start, until an item reads again; never with its content.
    void unreadableItemIsLoggedOnce()
    {
        // Counts over the whole log, which is never cleared, so the test compares differences and
        // not totals.
        const auto unreadable = [] {
            return std::count_if(
                capturedLog().cbegin(), capturedLog().cend(), [](const QString& m) {
                    return m.contains(QStringLiteral("holds no session this program can read"));
                });
        };
        // Carries the mark, so a log line that quoted the item's content would fail the search in
        // cleanupTestCase.
        const QByteArray corrupt = QByteArray("[{\"name\":\"a_skelvane\",\"value\":\"") + valueMark;
        const auto restoreFrom = [this](const QByteArray& data) {
            m_probe.write(data);
            QVERIFY(waitForWrites(m_probe));
            CookieStorage storage;
            SessionVault::restore(&storage);
        };
        // A readable item first, so that what earlier tests stored does not count.
        restoreFrom(*detail::encodeVaultCookies({cookie("a_skelvane", "a", host(), true)}));
        const auto before = unreadable();
        restoreFrom(corrupt);
        restoreFrom(corrupt);
        QCOMPARE(unreadable(), before + 1);
        // A readable item ends the silence. The count goes +1 for the first corrupt restore, stays
        // at +1 for the second, and reaches +2 for the one after this.
        restoreFrom(*detail::encodeVaultCookies({cookie("a_skelvane", "b", host(), true)}));
        restoreFrom(corrupt);
        QCOMPARE(unreadable(), before + 2);
    }

    // Queues five writes while no event loop runs, then reads from the signal counts how many of
    // them reached the keyring. The item has its own service name, so the session's item plays no
    // part.
    void burstOfSavesWritesTheNewestState()
    {
        KeychainItem item(SessionVault::serviceName() + QStringLiteral(".burst"),
                          SessionVault::account);
        item.write(std::nullopt);
        QVERIFY(waitForWrites(item));
        QTRY_VERIFY(m_deleted > 0 || !readNow(item));
        // The deletion of the item the test before used can still be on its way.
        settleKeyringSignals();
        // Only after the pending signals have been delivered; a late deletion would otherwise be
        // counted below and make `m_deleted` 2.
        m_created = m_changed = m_deleted = 0;

        for (int i = 1; i <= 5; ++i)
            item.write(QByteArray("state ") + QByteArray::number(i));
        QVERIFY(item.isWriting());
        QVERIFY(waitForWrites(item));
        QCOMPARE(readNow(item), std::optional(QByteArray("state 5")));

        // The keyring signals in order: once the deletion is seen, every earlier write is.
        item.write(std::nullopt);
        QVERIFY(waitForWrites(item));
        QTRY_VERIFY_WITH_TIMEOUT(m_deleted > 0, 10000);
        // Brings in whatever else was sent, so that a surplus signal would show in the exact
        // counts below.
        settleKeyringSignals();
        QCOMPARE(m_deleted, 1);
        // Five writes may cause only two signals: one for the write already under way and one for
        // the newest state, "state 5". The states between are dropped. The sum is compared, so it
        // does not matter which of the two created the item.
        QCOMPARE(m_created + m_changed, 2);
    }

    // With the keyring locked, restore has to come back empty-handed and save has to leave the
    // item as it was, neither of them waiting for someone to unlock it.
    void lockedKeyringStaysSilent()
    {
        const QByteArray before =
            *detail::encodeVaultCookies({cookie("a_skelvane", "before", host(), true)});
        m_probe.write(before);
        QVERIFY(waitForWrites(m_probe));

        const QDBusObjectPath collection = defaultCollection();
        QVERIFY(!collection.path().isEmpty());
        QDBusMessage locked =
            callSecrets(serviceInterface, QStringLiteral("Lock"),
                        {QVariant::fromValue(QList<QDBusObjectPath>{collection})});
        QCOMPARE(locked.type(), QDBusMessage::ReplyMessage);

        CookieStorage storage;
        QElapsedTimer timer;
        timer.start();
        SessionVault::restore(&storage);
        // Restore has to notice the lock by itself; merely running into its time limit would fail
        // here.
        QVERIFY(timer.elapsed() < SessionVault::restoreTimeLimit.count());
        QVERIFY(storage.cookies().isEmpty());

        CookieStorage signedIn;
        signedIn.setCookies({cookie("a_skelvane", "after", host(), true)});
        SessionVault::save(&signedIn);
        // A locked item reads as nothing, so whether save changed it can be told only after
        // unlocking.
        QVERIFY(!readNow(m_probe));

        unlock(collection);
        // Still "before": the save of "after" was dropped.
        QCOMPARE(readNow(m_probe), std::optional(before));
    }

    void cleanupTestCase()
    {
        if (!previousHandler)
            return;
        // Goes first, so that the list of messages no longer grows while the loop below walks
        // through it.
        qInstallMessageHandler(previousHandler);
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QString collection = QStringLiteral("org.freedesktop.Secret.Collection");
        bus.disconnect(secrets, QString(), collection, QStringLiteral("ItemCreated"), this,
                       SLOT(itemCreated(QDBusMessage)));
        bus.disconnect(secrets, QString(), collection, QStringLiteral("ItemChanged"), this,
                       SLOT(itemChanged(QDBusMessage)));
        bus.disconnect(secrets, QString(), collection, QStringLiteral("ItemDeleted"), this,
                       SLOT(itemDeleted(QDBusMessage)));
        for (const QString& message : capturedLog())
            QVERIFY2(!message.contains(QLatin1StringView(valueMark)), qPrintable(message));
        // Nothing of a cookie was written in clear anywhere under the temporary home.
        for (const char* variable :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const QString root = qEnvironmentVariable(variable);
            // An unset variable gives an empty string, and "/" would make the search cover the
            // whole file system.
            if (root.isEmpty() || root == u"/")
                continue;
            // Hidden entries are included because configuration and data usually lie in
            // directories whose names start with a dot.
            QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                // Each file is read into memory whole, hence the limit on its size.
                if (file.size() > 10'000'000 || !file.open(QIODevice::ReadOnly))
                    continue;
                QVERIFY2(!file.readAll().contains(valueMark), qPrintable(file.fileName()));
            }
        }
    }

private:
    // gnome-keyring unlocks without a prompt only through its own interface.
    static void unlock(const QDBusObjectPath& collection)
    {
        // In a "plain" session secrets travel without encryption of their own, so the password
        // below can be sent as it is.
        QDBusMessage session =
            callSecrets(serviceInterface, QStringLiteral("OpenSession"),
                        {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
        QCOMPARE(session.type(), QDBusMessage::ReplyMessage);
        // The reply holds the algorithm's output first and the session's path second.
        const auto sessionPath = qdbus_cast<QDBusObjectPath>(session.arguments().at(1));
        // Has to be the password the keyring was created with, or the collection stays locked.
        const Secret password{sessionPath, {}, QByteArray("pass"), QStringLiteral("text/plain")};
        QDBusMessage unlocked =
            callSecrets(QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                        QStringLiteral("UnlockWithMasterPassword"),
                        {QVariant::fromValue(collection), QVariant::fromValue(password)});
        QVERIFY2(unlocked.type() == QDBusMessage::ReplyMessage,
                 qPrintable(unlocked.errorMessage()));
    }

    // Names the same item as SessionVault but is a separate object, so it shows what the keyring
    // holds and not what the vault remembers.
    KeychainItem m_probe{SessionVault::serviceName(), SessionVault::account};
    int m_created = 0;
    int m_changed = 0;
    int m_deleted = 0;
};

VORLA_DESKTOP_TEST_MAIN(TestSessionVault, QCoreApplication)
#include "tst_session_vault.moc"
