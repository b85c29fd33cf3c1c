#include "Fixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace VorlaTest {

QByteArray fixtureBytes(const QString& name)
{
    QFile file(QStringLiteral(VORLA_TEST_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("missing fixture %s", qPrintable(file.fileName()));
        return {};
    }
    return file.readAll();
}

QJsonObject fixtureObject(const QString& name)
{
    return jsonObject(fixtureBytes(name));
}

QJsonObject jsonObject(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qWarning("test JSON does not parse as an object: %s", qPrintable(error.errorString()));
    return document.object();
}

QJsonObject withMember(QJsonObject object, const QStringList& path, const QJsonValue& value)
{
    const QString& key = path.first();
    if (path.size() == 1) {
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
        return object;
    }
    const QJsonValue inner = object.value(key);
    if (inner.isArray()) {
        QJsonArray array = inner.toArray();
        const int index = path.at(1).toInt();
        array[index] = withMember(array.at(index).toObject(), path.mid(2), value);
        object.insert(key, array);
        return object;
    }
    object.insert(key, withMember(inner.toObject(), path.mid(1), value));
    return object;
}

} // namespace VorlaTest
