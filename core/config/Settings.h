#pragma once

#include "ChatSize.h"
#include "DockEdge.h"

#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <optional>

namespace VorlaCore {

// The keys of the dock, written by the panel controller after a dock drag.
namespace DockPreference {
inline constexpr QStringView edge = u"vorla.dock.edge";
inline constexpr QStringView verticalPosition = u"vorla.dock.verticalPosition";
inline constexpr QStringView screen = u"vorla.dock.screen";
} // namespace DockPreference

inline constexpr QStringView chatSizeKey = u"vorla.notch.chatSize";
inline constexpr QStringView onboardingSeenKey = u"vorla.onboarding.seen";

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
    // JSON has no NaN or infinity: such a number is not written.
    void setNumber(QStringView key, double value);
    void setBoolean(QStringView key, bool value);
    void remove(QStringView key);

    // Exactly "compact", "large" or "full"; anything else, or nothing, is compact.
    NotchGeometry::ChatSize chatSize() const;
    void setChatSize(NotchGeometry::ChatSize size);
    // Exactly "right" is right; anything else, or nothing, is the top.
    NotchGeometry::DockEdge dockEdge() const;
    void setDockEdge(NotchGeometry::DockEdge edge);
    // A stored number, unclamped (the geometry clamps it when it places the panel); anything
    // else, a number written as text too, is 0.5.
    double dockVerticalPosition() const;
    void setDockVerticalPosition(double position);

signals:
    // A key's stored value changed through this object (added, replaced or removed).
    void changed(const QString& key);

private:
    void store(QStringView key, const QVariant& value);

    QSettings m_settings;
};

} // namespace VorlaCore
