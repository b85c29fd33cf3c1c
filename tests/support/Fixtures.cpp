#include "Fixtures.h"

#include <QFile>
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

} // namespace VorlaTest
