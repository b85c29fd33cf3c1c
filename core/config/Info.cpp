/*
 * Loads the information keys from a JSON resource and looks up texts among them. Every failure in
 * read() ends in a warning and an empty object, so callers see no error and string() falls back to
 * the default for each key.
 */
#include "config/Info.h"

#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>

namespace VorlaCore {

namespace {

Q_LOGGING_CATEGORY(lcInfo, "ai.vorla.desktop.config")

} // namespace

const QJsonObject& Info::dictionary()
{
    // A function static is initialised once, even when several threads call first, and the
    // reference stays valid afterwards.
    static const QJsonObject info = read(QStringLiteral(":/vorla/Info.json"));
    return info;
}

QJsonObject Info::read(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcInfo, "%s cannot be read; every information key takes its default",
                  qUtf8Printable(fileName));
        return QJsonObject();
    }
    // An unparsable file would otherwise lose every key without a word.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Both tests are needed: "[1]" parses without error but is no object.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qCWarning(lcInfo,
                  "%s is not a JSON object (%s at offset %d); every information key "
                  "takes its default",
                  qUtf8Printable(fileName),
                  qUtf8Printable(error.error != QJsonParseError::NoError
                                     ? error.errorString()
                                     : QStringLiteral("another JSON value")),
                  error.offset);
        return QJsonObject();
    }
    return document.object();
}

QString Info::string(const QJsonObject& info, QStringView key, const QString& fallback)
{
    const QJsonValue value = info.value(key);
    // A missing key or a number gives the fallback; an empty string is returned as it is.
    return value.isString() ? value.toString() : fallback;
}

} // namespace VorlaCore
