#include "vault/SessionVault.h"

#include "api/CookieStorage.h"
#include "api/StagingAPI.h"
#include "config/AppIdentity.h"
#include "vault/KeychainItem.h"
#include "vault/VaultCookies.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>

namespace VorlaShell {

namespace {

Q_LOGGING_CATEGORY(lcSessionVault, "ai.vorla.desktop.vault")

// Created on first use and owned by the application object, so its writes stay in order for
// the whole run.
detail::KeychainItem& item()
{
    static QPointer<detail::KeychainItem> shared;
    if (!shared) {
        shared = new detail::KeychainItem(SessionVault::serviceName(), SessionVault::account,
                                          QCoreApplication::instance());
    }
    return *shared;
}

} // namespace

const QString& SessionVault::serviceName()
{
    static const QString name =
        QStringLiteral("ai.vorla.desktop.") + VorlaCore::VorlaAppIdentity::environment();
    return name;
}

void SessionVault::save(const VorlaCore::CookieStorage* from)
{
    const QList<QNetworkCookie> kept = detail::sessionCookies(
        from ? from->cookies() : QList<QNetworkCookie>{}, VorlaCore::StagingAPI::origin().host());
    if (kept.isEmpty()) {
        item().write(std::nullopt);
        return;
    }
    std::optional<QByteArray> data = detail::encodeVaultCookies(kept);
    if (!data)
        return;
    item().write(std::move(*data));
}

void SessionVault::restore(VorlaCore::CookieStorage* into)
{
    VorlaCore::Clock& clock = VorlaCore::Clock::system();
    const std::optional<QByteArray> data = item().read(clock, restoreTimeLimit);
    if (!data || !into)
        return;
    // Said once until an item reads again: it stays as it is until a sign-in replaces it.
    static bool unreadableLogged = false;
    const bool readable = detail::decodeVaultCookies(*data).has_value();
    if (!readable && !unreadableLogged)
        qCWarning(lcSessionVault, "the keyring item holds no session this program can read; "
                                  "starting signed out");
    unreadableLogged = !readable;
    for (const QNetworkCookie& cookie :
         detail::restorableCookies(*data, VorlaCore::StagingAPI::origin().host(), clock))
        into->insertCookie(cookie);
}

} // namespace VorlaShell
