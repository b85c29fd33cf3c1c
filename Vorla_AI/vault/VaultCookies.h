#pragma once

#include "time/Clock.h"
#include "json/JsonReader.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkCookie>
#include <QString>

#include <optional>

// The keychain item's data: a compact UTF-8 JSON array, one object per session cookie with
// "name", "value", "domain", "path", "secure" and, for a cookie with an expiry, "expires" in
// seconds since 2001-01-01 00:00:00 UTC. Used by SessionVault only.
namespace VorlaShell::detail {

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC, the origin of "expires".
inline constexpr qint64 vaultEpochOffset = 978307200;

struct VaultCookie {
    QString name;
    QString value;
    QString domain;
    QString path;
    std::optional<double> expires;
    bool secure = false;

    static VorlaCore::Decoded<VaultCookie> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    bool operator==(const VaultCookie&) const = default;
};

// The member's session cookies among `cookies`, in their order: domain equal to `host`
// (nothing matches an empty host), secure, and a name containing "skelvane".
QList<QNetworkCookie> sessionCookies(const QList<QNetworkCookie>& cookies, const QString& host);

// The item's data for `cookies`. Nothing when a name, value, domain or path is not valid
// UTF-8: JSON cannot carry it unchanged, and a mangled copy must not replace the stored one.
std::optional<QByteArray> encodeVaultCookies(const QList<QNetworkCookie>& cookies);

// The records of an item's data; one unreadable record makes the whole array unreadable.
VorlaCore::Decoded<QList<VaultCookie>> decodeVaultCookies(const QByteArray& data);

// The cookies to put back from an item's data, in the stored order: records for `host` that
// are secure and not expired at `clock`'s current time, each made secure and HTTP-only.
// Nothing at all when the data is unreadable.
QList<QNetworkCookie> restorableCookies(const QByteArray& data, const QString& host,
                                        const VorlaCore::Clock& clock);

} // namespace VorlaShell::detail
