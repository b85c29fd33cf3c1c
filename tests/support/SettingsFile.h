#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringView>
#include <QTemporaryDir>

namespace VorlaTest {

// A settings file in a folder of its own, holding `members` (JSON object members), or no file
// for a null text.
class SettingsFile {
public:
    explicit SettingsFile(const QByteArray& members = {});

    // Replaces the file's whole text; a file that cannot be written fails the running test.
    void write(const QByteArray& text) const;
    QByteArray text() const;
    QJsonObject object() const;

    const QString& path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// One JSON object member, or nothing when `value` is null.
QByteArray member(QStringView key, const QByteArray& value);

} // namespace VorlaTest
