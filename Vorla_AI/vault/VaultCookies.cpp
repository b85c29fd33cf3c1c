#include "vault/VaultCookies.h"

#include "json/JsonWriter.h"

#include <QJsonDocument>
#include <QStringDecoder>

#include <cmath>

namespace VorlaShell::detail {

using VorlaCore::Decoded;
using VorlaCore::DecodeError;

namespace {

constexpr qint64 vaultEpochOffsetMSecs = vaultEpochOffset * 1000;
// About the year 5100: far beyond any cookie's life, and well inside QDateTime's range.
constexpr double latestExpiry = 1e11;

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

double vaultSeconds(const QDateTime& instant)
{
    return double(instant.toMSecsSinceEpoch() - vaultEpochOffsetMSecs) / 1000.0;
}

std::optional<QDateTime> vaultInstant(double seconds)
{
    if (!std::isfinite(seconds) || std::abs(seconds) > latestExpiry)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + vaultEpochOffsetMSecs,
                                          Qt::UTC);
}

// Text that would end the cookie early or split the request header it is sent in.
bool breaksCookieHeader(const QString& text, bool isName)
{
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u';' || (isName && c == u'='))
            return true;
    }
    return false;
}

} // namespace

Decoded<VaultCookie> VaultCookie::fromJson(const QJsonObject& object)
{
    VorlaCore::JsonReader r(object);
    VaultCookie cookie{.name = r.required<QString>(u"name"),
                       .value = r.required<QString>(u"value"),
                       .domain = r.required<QString>(u"domain"),
                       .path = r.required<QString>(u"path"),
                       .expires = r.optional<double>(u"expires"),
                       .secure = r.required<bool>(u"secure")};
    return r.finish(std::move(cookie));
}

QJsonObject VaultCookie::toJson() const
{
    QJsonObject object{{QStringLiteral("name"), name},
                       {QStringLiteral("value"), value},
                       {QStringLiteral("domain"), domain},
                       {QStringLiteral("path"), path},
                       {QStringLiteral("secure"), secure}};
    if (expires)
        object.insert(QStringLiteral("expires"), *expires);
    return object;
}

QList<QNetworkCookie> sessionCookies(const QList<QNetworkCookie>& cookies, const QString& host)
{
    QList<QNetworkCookie> kept;
    if (host.isEmpty())
        return kept;
    for (const QNetworkCookie& cookie : cookies) {
        if (cookie.domain() == host && cookie.isSecure() && cookie.name().contains("skelvane"))
            kept.append(cookie);
    }
    return kept;
}

std::optional<QByteArray> encodeVaultCookies(const QList<QNetworkCookie>& cookies)
{
    QList<VaultCookie> records;
    records.reserve(cookies.size());
    for (const QNetworkCookie& cookie : cookies) {
        auto name = strictUtf8(cookie.name());
        auto value = strictUtf8(cookie.value());
        if (!name || !value)
            return std::nullopt;
        const QDateTime expiry = cookie.expirationDate();
        records.append(VaultCookie{.name = std::move(*name),
                                   .value = std::move(*value),
                                   .domain = cookie.domain(),
                                   .path = cookie.path(),
                                   .expires = expiry.isValid() ? std::optional(vaultSeconds(expiry))
                                                               : std::nullopt,
                                   .secure = cookie.isSecure()});
    }
    return QJsonDocument(VorlaCore::toJsonArray(records)).toJson(QJsonDocument::Compact);
}

Decoded<QList<VaultCookie>> decodeVaultCookies(const QByteArray& data)
{
    return VorlaCore::decodeBody<QList<VaultCookie>>(data);
}

QList<QNetworkCookie> restorableCookies(const QByteArray& data, const QString& host,
                                        const VorlaCore::Clock& clock)
{
    QList<QNetworkCookie> cookies;
    const auto records = decodeVaultCookies(data);
    if (!records || host.isEmpty())
        return cookies;
    for (const VaultCookie& record : *records) {
        if (record.domain != host || !record.secure)
            continue;
        std::optional<QDateTime> expiry;
        if (record.expires) {
            expiry = vaultInstant(*record.expires);
            if (!expiry || *expiry <= clock.now())
                continue;
        }
        if (record.name.isEmpty() || breaksCookieHeader(record.name, true) ||
            breaksCookieHeader(record.value, false) || breaksCookieHeader(record.path, false))
            continue;
        QNetworkCookie cookie(record.name.toUtf8(), record.value.toUtf8());
        cookie.setDomain(record.domain);
        cookie.setPath(record.path);
        cookie.setSecure(true);
        cookie.setHttpOnly(true);
        if (expiry)
            cookie.setExpirationDate(*expiry);
        cookies.append(cookie);
    }
    return cookies;
}

} // namespace VorlaShell::detail
