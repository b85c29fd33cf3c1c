#pragma once

#include "appearance/GlassAppearance.h"
#include "appearance/NotchBackground.h"
#include "appearance/NotchPalette.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace VorlaCore {
class Settings;
}

namespace VorlaShell {

// The two stored appearance settings and the palette that follows from the glass, for the
// views. Every object over the same settings sees a change made through any of them at once.
class AppearanceSettings final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString background READ background WRITE setBackground NOTIFY backgroundChanged)
    Q_PROPERTY(QString glass READ glass WRITE setGlass NOTIFY glassChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY glassChanged)
    // "light" or "dark": the colour scheme a window under this glass asks for.
    Q_PROPERTY(QString colorScheme READ colorScheme NOTIFY glassChanged)
    Q_PROPERTY(QStringList backgrounds READ backgrounds CONSTANT)
    Q_PROPERTY(QStringList glasses READ glasses CONSTANT)
    Q_PROPERTY(QColor ink READ ink NOTIFY glassChanged)
    Q_PROPERTY(QColor secondaryInk READ secondaryInk NOTIFY glassChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY glassChanged)
    Q_PROPERTY(QColor hairline READ hairline NOTIFY glassChanged)
    Q_PROPERTY(QColor tint READ tint NOTIFY glassChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY glassChanged)
    Q_PROPERTY(QColor secondaryAccent READ secondaryAccent NOTIFY glassChanged)
    Q_PROPERTY(QColor buttonFill READ buttonFill NOTIFY glassChanged)
    Q_PROPERTY(QColor buttonLabel READ buttonLabel NOTIFY glassChanged)

public:
    // `settings` must outlive this object.
    explicit AppearanceSettings(VorlaCore::Settings& settings, QObject* parent = nullptr);

    QString background() const;
    void setBackground(const QString& background);
    QString glass() const;
    void setGlass(const QString& glass);
    bool dark() const { return palette().dark; }
    QString colorScheme() const;
    NotchPalette palette() const;

    static QStringList backgrounds();
    static QStringList glasses();
    // "Morning", "Light": the stored text with its first letter capitalised.
    Q_INVOKABLE static QString title(const QString& raw);

    // A swatch was chosen: the theme, and with it the glass that suits it; the desktop
    // keeps the glass the member had.
    Q_INVOKABLE void choose(const QString& background);

    QColor ink() const { return palette().ink(); }
    QColor secondaryInk() const { return palette().secondaryInk(); }
    QColor surface() const { return palette().surface(); }
    QColor hairline() const { return palette().hairline(); }
    QColor tint() const { return palette().tint(); }
    QColor accent() const { return palette().accent(); }
    QColor secondaryAccent() const { return palette().secondaryAccent(); }
    QColor buttonFill() const { return palette().buttonFill(); }
    QColor buttonLabel() const { return palette().buttonLabel(); }

signals:
    void backgroundChanged();
    void glassChanged();

private:
    void settingChanged(const QString& key);

    VorlaCore::Settings& m_settings;
};

} // namespace VorlaShell
