#include "config/Info.h"

#include <QFile>
#include <QJsonDocument>

namespace VorlaCore {

const QJsonObject& Info::dictionary()
{
    static const QJsonObject info = [] {
        QFile file(QStringLiteral(":/vorla/Info.json"));
        if (!file.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    return info;
}

QString Info::string(const QJsonObject& info, QStringView key, const QString& fallback)
{
    const QJsonValue value = info.value(key);
    return value.isString() ? value.toString() : fallback;
}

} // namespace VorlaCore
