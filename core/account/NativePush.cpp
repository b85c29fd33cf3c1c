/*
 * Builds the path and JSON body that register a device for pushes, and reads a notification's
 * target back out of its user information. Registration::make converts the raw device token to hex
 * once, so toJsonBytes only has to write stored texts. The functions keep no state between calls.
 */
#include "account/NativePush.h"

#include "api/StagingAPI.h"
#include "text/StrictText.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>

namespace VorlaCore {

APIPath NativePush::nativePushPath(const QUuid& agent)
{
    return StagingAPI::agentPath(agent, u"/native-push");
}

QString NativePush::hexToken(QByteArrayView deviceToken)
{
    // Leading zeros are kept, so the bytes 0x0A 0xFF give "0aff".
    return QString::fromLatin1(deviceToken.toByteArray().toHex());
}

NativePush::Registration NativePush::Registration::make(const QString& installationId,
                                                        QByteArrayView deviceToken,
                                                        const QString& bundleId,
                                                        const QString& environment)
{
    return Registration{installationId, hexToken(deviceToken), bundleId, environment};
}

namespace {

// A JSON string literal, quotes and escapes as QJsonDocument writes them.
QByteArray jsonString(const QString& text)
{
    // A JSON document has an array or object at its top level here, so the text is wrapped in a
    // one-element array to borrow its escaping: a"b is written as ["a\"b"] and leaves as "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2); // without the brackets
}

} // namespace

QByteArray NativePush::Registration::toJsonBytes() const
{
    return "{\"installationId\":" + jsonString(installationId) + ",\"token\":" + jsonString(token) +
           ",\"bundleId\":" + jsonString(bundleId) + ",\"environment\":" + jsonString(environment) +
           '}';
}

std::optional<NativePush::Destination>
NativePush::Destination::fromUserInfo(const QVariantMap& userInfo)
{
    // Only real texts count: QVariant::toString() would turn a number into one.
    const auto text = [&userInfo](const QString& key) -> std::optional<QString> {
        const auto it = userInfo.constFind(key);
        if (it == userInfo.constEnd() || it->typeId() != QMetaType::QString)
            return std::nullopt;
        return it->toString();
    };
    const std::optional<QString> agentText = text(QStringLiteral("agentId"));
    const std::optional<QString> messageText = text(QStringLiteral("messageId"));
    if (!agentText || !messageText)
        return std::nullopt;
    const std::optional<QUuid> agent = parseUuid(*agentText);
    if (!agent || !parseUuid(*messageText))
        return std::nullopt;
    // The message id stays a text, so its letter case is evened out here; otherwise two spellings
    // of one UUID would compare and hash as different destinations.
    return Destination{*agent, messageText->toLower()};
}

size_t qHash(const NativePush::Destination& destination, size_t seed) noexcept
{
    // Covers the same two fields as operator==, so equal destinations hash alike.
    return qHashMulti(seed, destination.agent, destination.message);
}

} // namespace VorlaCore
