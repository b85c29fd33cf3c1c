#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>

#include <initializer_list>
#include <optional>
#include <utility>

#include <sys/types.h>

namespace VorlaCore {

// The member's saved settings: one JSON object in a file, so a number stays a number and a
// string stays a string. Every read checks the stored JSON type and never converts: a value of
// another type reads as absent. Writes go to the file at once, as a new file put in the old
// one's place, and keep the members of the file this program does not know. A file another
// program changed meanwhile is read again before the next write, so its changes stay. Opening
// the file never waits: a FIFO, socket or device in its place, a file larger than
// `sizeLimit` or one that is not a JSON object reads as all defaults, with one log line. Share
// one object: `changed` reaches only its own readers.
class Settings : public QObject {
    Q_OBJECT
public:
    // Far above what the program stores; a larger file is not read.
    static constexpr qint64 sizeLimit = 1 << 20;

    enum class Status {
        NoError,
        // The file could not be read, is no regular file, or the last write failed.
        AccessError,
        // The file is larger than `sizeLimit` or not a JSON object; the next write replaces it.
        FormatError,
    };

    // The program's settings file, "settings.json" in its configuration directory.
    explicit Settings(QObject* parent = nullptr);
    // A settings file at `fileName`.
    explicit Settings(const QString& fileName, QObject* parent = nullptr);

    static QString defaultFileName();

    QString fileName() const { return m_fileName; }
    // After the last read or write.
    Status status() const { return m_status; }

    bool contains(QStringView key) const;
    // The stored value when it is of that JSON type, else nothing.
    std::optional<QString> string(QStringView key) const;
    std::optional<double> number(QStringView key) const;
    std::optional<bool> boolean(QStringView key) const;

    void setString(QStringView key, const QString& value);
    // Several texts as one change, written once: readers hear of each changed key only once
    // all are stored, so none of them reads a mix of old and new values.
    void setStrings(std::initializer_list<std::pair<QStringView, QString>> values);
    // JSON has no NaN or infinity: such a number is not written.
    void setNumber(QStringView key, double value);
    void setBoolean(QStringView key, bool value);
    void remove(QStringView key);

signals:
    // A key's stored value changed through this object (added, replaced or removed).
    void changed(const QString& key);

private:
    // What identifies the file as it was last read or written.
    struct Stamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        qint64 modified = 0;

        bool operator==(const Stamp&) const = default;
    };
    // A key and its new value; none: removed.
    using Change = std::pair<QString, std::optional<QJsonValue>>;

    // Reads the file into m_values, or leaves them empty and says why in one log line.
    void read();
    std::optional<Stamp> currentStamp() const;
    void store(QStringView key, const QJsonValue& value);
    void apply(const QList<Change>& changes);
    // Writes the values, with `changes` made, now; logs a failure once until a write works
    // again.
    void save(const QList<Change>& changes);
    bool write();

    QString m_fileName;
    QJsonObject m_values;
    Status m_status = Status::NoError;
    std::optional<Stamp> m_stamp;
    bool m_saveFailed = false;
};

} // namespace VorlaCore
