#include "Fixtures.h"

#include "api/StagingAPI.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QTest>

namespace VorlaTest {

namespace {

QJsonValue withValue(const QJsonValue& node, QStringList steps, const QJsonValue& value)
{
    const QString step = steps.takeFirst();
    if (node.isArray()) {
        bool isIndex = false;
        const int index = step.toInt(&isIndex);
        QJsonArray array = node.toArray();
        if (!isIndex || index < 0 || index >= array.size()) {
            QTest::qFail(qPrintable(QStringLiteral("no element %1 to patch").arg(step)), __FILE__,
                         __LINE__);
            return node;
        }
        array[index] = steps.isEmpty() ? value : withValue(array.at(index), steps, value);
        return array;
    }
    QJsonObject object = node.toObject();
    if (!steps.isEmpty())
        object.insert(step, withValue(object.value(step), steps, value));
    else if (value.isUndefined())
        object.remove(step);
    else
        object.insert(step, value);
    return object;
}

} // namespace

QByteArray fixtureBytes(const QString& name)
{
    QFile file(QStringLiteral(VORLA_TEST_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        QTest::qFail(qPrintable(QStringLiteral("missing fixture ") + file.fileName()), __FILE__,
                     __LINE__);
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
        QTest::qFail(qPrintable(QStringLiteral("test JSON does not parse as an object: ") +
                                error.errorString()),
                     __FILE__, __LINE__);
    return document.object();
}

QJsonObject withMember(QJsonObject object, QStringView path, const QJsonValue& value)
{
    QString steps = path.toString();
    steps.replace(u'[', u'.').remove(u']');
    return withValue(object, steps.split(u'.'), value).toObject();
}

QString configuredServiceOrigin()
{
    const QString configured = QStringLiteral(VORLA_CONFIGURED_ORIGIN);
    if (VorlaCore::StagingAPI::validatedOrigin(configured))
        return configured;
    return VorlaCore::StagingAPI::defaultOriginText();
}

} // namespace VorlaTest
