#include "config/Settings.h"

#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QMetaType>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QStringList>

#include <cmath>

namespace VorlaCore {

namespace {

Q_LOGGING_CATEGORY(lcSettings, "ai.vorla.desktop.settings")

// Counts the files written on this thread. QSettings keeps the first error it met for good, so
// its status cannot tell a later write that worked; a write that reached the file passes here.
thread_local quint64 jsonFilesWritten = 0;

bool readJson(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray text = device.readAll();
    // A file that was created but never written holds nothing yet.
    if (text.trimmed().isEmpty())
        return true;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), it.value().toVariant());
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    if (device.write(text) != text.size())
        return false;
    ++jsonFilesWritten;
    return true;
}

bool isJsonNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return true;
    default:
        return false;
    }
}

} // namespace

Settings::Settings(QObject* parent) : Settings(defaultFileName(), parent) {}

Settings::Settings(const QString& fileName, QObject* parent)
    : QObject(parent), m_settings(fileName, jsonFormat())
{
    m_settings.setFallbacksEnabled(false);
    if (m_settings.status() == QSettings::FormatError)
        qCWarning(lcSettings, "%s is not a JSON object; every setting takes its default",
                  qUtf8Printable(fileName));
}

QSettings::Format Settings::jsonFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

QString Settings::defaultFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/settings.json");
}

bool Settings::contains(QStringView key) const
{
    return m_settings.contains(key.toString());
}

std::optional<QString> Settings::string(QStringView key) const
{
    const QVariant value = m_settings.value(key.toString());
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<double> Settings::number(QStringView key) const
{
    const QVariant value = m_settings.value(key.toString());
    if (!isJsonNumber(value))
        return std::nullopt;
    return value.toDouble();
}

std::optional<bool> Settings::boolean(QStringView key) const
{
    const QVariant value = m_settings.value(key.toString());
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

void Settings::setString(QStringView key, const QString& value)
{
    store(key, QVariant(value));
}

void Settings::setStrings(std::initializer_list<std::pair<QStringView, QString>> values)
{
    QStringList changedKeys;
    {
        const QSignalBlocker quiet(this);
        for (const auto& [key, value] : values) {
            if (string(key) != value)
                changedKeys.append(key.toString());
            setString(key, value);
        }
    }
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
    store(key, QVariant(value));
}

void Settings::setBoolean(QStringView key, bool value)
{
    store(key, QVariant(value));
}

void Settings::remove(QStringView key)
{
    const QString name = key.toString();
    if (!m_settings.contains(name))
        return;
    m_settings.remove(name);
    save();
    emit changed(name);
}

void Settings::store(QStringView key, const QVariant& value)
{
    const QString name = key.toString();
    const QVariant old = m_settings.value(name);
    // Written on every call, so the file holds what the member chose last.
    m_settings.setValue(name, value);
    save();
    if (old.metaType() != value.metaType() || old != value)
        emit changed(name);
}

void Settings::save()
{
    const QSettings::Status before = m_settings.status();
    const quint64 written = jsonFilesWritten;
    m_settings.sync();
    const bool saved = jsonFilesWritten != written &&
                       !(before == QSettings::NoError && m_settings.status() != QSettings::NoError);
    // Once until a write works again: every change of the member would repeat it.
    if (!saved && !m_saveFailed)
        qCWarning(lcSettings, "the settings could not be saved to %s; changes last until quit",
                  qUtf8Printable(fileName()));
    m_saveFailed = !saved;
}

} // namespace VorlaCore
