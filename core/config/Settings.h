#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <initializer_list>
#include <optional>
#include <utility>

namespace VorlaCore {

// The member's saved settings: one JSON object in a file, read and written through QSettings
// with a JSON format, so a number stays a number and a string stays a string (the INI backend
// turns every value into text, and QVariant would then read "0.7" as a number). Every read
// checks the stored JSON type and never converts: a value of another type reads as absent.
// Writes go to the file at once. Share one object: `changed` reaches only its own readers.
class Settings : public QObject {
    Q_OBJECT
public:
    // The program's settings file, "settings.json" in its configuration directory.
    explicit Settings(QObject* parent = nullptr);
    // A settings file at `fileName`.
    explicit Settings(const QString& fileName, QObject* parent = nullptr);

    // The QSettings format that keeps the file as one JSON object; registered once.
    static QSettings::Format jsonFormat();
    static QString defaultFileName();

    QString fileName() const { return m_settings.fileName(); }
    // QSettings' status after the last read or write; a file that is not a JSON object is a
    // FormatError, reads as empty and is replaced by the next write.
    QSettings::Status status() const { return m_settings.status(); }

    bool contains(QStringView key) const;
    // The stored value when it is of that JSON type, else nothing.
    std::optional<QString> string(QStringView key) const;
    std::optional<double> number(QStringView key) const;
    std::optional<bool> boolean(QStringView key) const;

    void setString(QStringView key, const QString& value);
    // Several texts as one change: readers hear of each changed key only once all are stored,
    // so none of them reads a mix of old and new values.
    void setStrings(std::initializer_list<std::pair<QStringView, QString>> values);
    // JSON has no NaN or infinity: such a number is not written.
    void setNumber(QStringView key, double value);
    void setBoolean(QStringView key, bool value);
    void remove(QStringView key);

signals:
    // A key's stored value changed through this object (added, replaced or removed).
    void changed(const QString& key);

private:
    void store(QStringView key, const QVariant& value);
    // Writes the file now; logs a failure once until a write works again.
    void save();

    QSettings m_settings;
    bool m_saveFailed = false;
};

} // namespace VorlaCore
