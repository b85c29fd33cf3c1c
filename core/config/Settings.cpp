#include "config/Settings.h"

#include "io/FileDescriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VorlaCore {

namespace {

Q_LOGGING_CATEGORY(lcSettings, "ai.vorla.desktop.settings")

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Up to `limit` + 1 bytes, so that a file that grew past the limit shows it.
std::optional<QByteArray> readUpTo(int fd, qint64 limit)
{
    QByteArray text;
    char chunk[16 * 1024];
    while (text.size() <= limit) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        text.append(chunk, got);
    }
    return text;
}

} // namespace

Settings::Settings(QObject* parent) : Settings(defaultFileName(), parent) {}

Settings::Settings(const QString& fileName, QObject* parent) : QObject(parent), m_fileName(fileName)
{
    read();
}

QString Settings::defaultFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/settings.json");
}

void Settings::read()
{
    m_values = {};
    m_stamp.reset();
    m_status = Status::NoError;
    const auto refuse = [this](Status status, const QString& why) {
        m_values = {};
        m_status = status;
        qCWarning(lcSettings, "%s %s; every setting takes its default", qUtf8Printable(m_fileName),
                  qUtf8Printable(why));
    };
    const auto notRegular = [&] {
        refuse(Status::AccessError, QStringLiteral("is not a regular file"));
        // That line stands for the writes too: only a regular file is replaced.
        m_saveFailed = true;
    };
    const QByteArray path = QFile::encodeName(m_fileName);
    struct stat named {};
    if (::stat(path.constData(), &named) != 0) {
        // No file yet: every setting has its default.
        if (errno != ENOENT)
            refuse(Status::AccessError, QStringLiteral("cannot be read (%1)").arg(systemError()));
        return;
    }
    m_stamp = Stamp{named.st_dev, named.st_ino, named.st_size,
                    qint64(named.st_mtim.tv_sec) * 1'000'000'000 + named.st_mtim.tv_nsec};
    // Never opened unless it is a regular file: opening a FIFO waits for a writer, and a device
    // may act on it.
    if (!S_ISREG(named.st_mode)) {
        notRegular();
        return;
    }
    if (named.st_size > sizeLimit) {
        refuse(Status::FormatError, QStringLiteral("is larger than %1 bytes").arg(sizeLimit));
        return;
    }
    const FileDescriptor file(
        ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file.valid()) {
        refuse(Status::AccessError, QStringLiteral("cannot be read (%1)").arg(systemError()));
        return;
    }
    // Another file may have taken the name since it was looked at: only that one is read.
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
        notRegular();
        return;
    }
    const std::optional<QByteArray> text = readUpTo(file.get(), sizeLimit);
    if (!text) {
        refuse(Status::AccessError, QStringLiteral("cannot be read (%1)").arg(systemError()));
        return;
    }
    if (text->size() > sizeLimit) {
        refuse(Status::FormatError, QStringLiteral("is larger than %1 bytes").arg(sizeLimit));
        return;
    }
    // A file that was created but never written holds nothing yet.
    if (text->trimmed().isEmpty())
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        refuse(Status::FormatError, QStringLiteral("is not a JSON object"));
        return;
    }
    m_values = document.object();
}

bool Settings::contains(QStringView key) const
{
    return m_values.contains(key);
}

std::optional<QString> Settings::string(QStringView key) const
{
    const QJsonValue value = m_values.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<double> Settings::number(QStringView key) const
{
    const QJsonValue value = m_values.value(key);
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<bool> Settings::boolean(QStringView key) const
{
    const QJsonValue value = m_values.value(key);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

void Settings::setString(QStringView key, const QString& value)
{
    store(key, QJsonValue(value));
}

void Settings::setStrings(std::initializer_list<std::pair<QStringView, QString>> values)
{
    QStringList changedKeys;
    QList<Change> changes;
    for (const auto& [key, value] : values) {
        if (string(key) != value)
            changedKeys.append(key.toString());
        changes.append({key.toString(), QJsonValue(value)});
    }
    apply(changes);
    save(changes);
    for (const QString& key : std::as_const(changedKeys))
        emit changed(key);
}

void Settings::setNumber(QStringView key, double value)
{
    // The file would hold null, which reads back as no number at all.
    if (!std::isfinite(value)) {
        qCWarning(lcSettings, "%s: a number that is not finite is not saved",
                  qUtf8Printable(key.toString()));
        return;
    }
    store(key, QJsonValue(value));
}

void Settings::setBoolean(QStringView key, bool value)
{
    store(key, QJsonValue(value));
}

void Settings::remove(QStringView key)
{
    const QString name = key.toString();
    if (!m_values.contains(name))
        return;
    const QList<Change> changes{{name, std::nullopt}};
    apply(changes);
    save(changes);
    emit changed(name);
}

void Settings::store(QStringView key, const QJsonValue& value)
{
    const QString name = key.toString();
    const bool differs = !m_values.contains(name) || m_values.value(name).type() != value.type() ||
                         m_values.value(name) != value;
    const QList<Change> changes{{name, value}};
    apply(changes);
    // Written on every call, so the file holds what the member chose last.
    save(changes);
    if (differs)
        emit changed(name);
}

void Settings::apply(const QList<Change>& changes)
{
    for (const auto& [key, value] : changes) {
        if (value)
            m_values.insert(key, *value);
        else
            m_values.remove(key);
    }
}

std::optional<Settings::Stamp> Settings::currentStamp() const
{
    struct stat now {};
    if (::stat(QFile::encodeName(m_fileName).constData(), &now) != 0)
        return std::nullopt;
    return Stamp{now.st_dev, now.st_ino, now.st_size,
                 qint64(now.st_mtim.tv_sec) * 1'000'000'000 + now.st_mtim.tv_nsec};
}

void Settings::save(const QList<Change>& changes)
{
    // Another program changed the file since it was last read or written: its values stay,
    // with these changes over them. One that cannot be read leaves the values as they are.
    if (currentStamp() != m_stamp) {
        const QJsonObject mine = m_values;
        read();
        if (m_status == Status::NoError)
            apply(changes);
        else
            m_values = mine;
    }
    const bool saved = write();
    m_status = saved ? Status::NoError : Status::AccessError;
    // Once until a write works again: every change of the member would repeat it.
    if (!saved && !m_saveFailed)
        qCWarning(lcSettings, "the settings could not be saved to %s; changes last until quit",
                  qUtf8Printable(m_fileName));
    m_saveFailed = !saved;
}

bool Settings::write()
{
    // Only a regular file is replaced: a folder, FIFO, socket or device in its place stays.
    struct stat target {};
    if (::stat(QFile::encodeName(m_fileName).constData(), &target) == 0 && !S_ISREG(target.st_mode))
        return false;
    if (!QDir().mkpath(QFileInfo(m_fileName).absolutePath()))
        return false;
    // A new file takes the old one's place when it is complete: nothing is locked, and a
    // program ended in the middle leaves the old file whole.
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = QJsonDocument(m_values).toJson(QJsonDocument::Indented);
    if (file.write(text) != text.size() || !file.commit())
        return false;
    m_stamp = currentStamp();
    return true;
}

} // namespace VorlaCore
