#include "SettingsFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>

namespace VorlaTest {

SettingsFile::SettingsFile(const QByteArray& members)
    : m_path(m_dir.filePath(QStringLiteral("settings.json")))
{
    if (!members.isNull())
        write("{" + members + "}");
}

void SettingsFile::write(const QByteArray& text) const
{
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

QByteArray SettingsFile::text() const
{
    QFile file(m_path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonObject SettingsFile::object() const
{
    return QJsonDocument::fromJson(text()).object();
}

QByteArray member(QStringView key, const QByteArray& value)
{
    if (value.isNull())
        return {};
    return "\"" + key.toUtf8() + "\": " + value;
}

} // namespace VorlaTest
