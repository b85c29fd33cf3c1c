#pragma once

#include "appearance/GlassAppearance.h"
#include "appearance/NotchBackground.h"
#include "appearance/NotchPalette.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace VorlaCore {
class Settings;
}

namespace VorlaShell {

// The two stored appearance settings, the rules between them, the theme the chat page is told
// and what a theme the page reports does to them, and the palette that follows from the
// glass. Every object over the same settings sees a change made through any of them at once.
class AppearanceSettings final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the shell")
    Q_PROPERTY(QString background READ background WRITE setBackground NOTIFY backgroundChanged)
    Q_PROPERTY(QString glass READ glass WRITE setGlass NOTIFY glassChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY glassChanged)
    // "light" or "dark": the colour scheme a window under this glass asks for.
    Q_PROPERTY(QString colorScheme READ colorScheme NOTIFY glassChanged)
    Q_PROPERTY(QStringList backgrounds READ backgrounds CONSTANT)
    Q_PROPERTY(QStringList glasses READ glasses CONSTANT)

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
    NotchBackground backgroundValue() const;
    GlassAppearance glassValue() const;

    static QStringList backgrounds();
    static QStringList glasses();
    // "Morning", "Light": the stored text with its first letter capitalised.
    Q_INVOKABLE static QString title(const QString& raw);

    // A swatch was chosen: the theme, and with it the glass that suits it; the desktop
    // keeps the glass the member had.
    Q_INVOKABLE void choose(const QString& background);

    // The theme the chat page is told: "night" under dark glass, else "dusk" for dusk, else
    // "morning" (night and desktop under light glass included).
    static QString pageTheme(NotchBackground background, GlassAppearance glass);
    QString pageTheme() const;
    // The chat page reported `theme`. A name of one of the four themes sets it, and the glass
    // with it: dark for night, light for every other theme, desktop included. The name the
    // current settings already give the page is its echo and changes nothing: told "night" for
    // the desktop under dark glass, a page that answers "night" leaves the desktop chosen.
    static void pageThemeReported(VorlaCore::Settings& settings, const QString& theme);

signals:
    void backgroundChanged();
    void glassChanged();

private:
    void settingChanged(const QString& key);

    VorlaCore::Settings& m_settings;
};

} // namespace VorlaShell
