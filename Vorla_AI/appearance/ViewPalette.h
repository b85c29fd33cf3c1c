#pragma once

#include "PaletteColors.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace VorlaCore {
class Settings;
}

namespace VorlaShell {

class AppearanceSettings;

// The colours every view draws with, one object per QML engine, which the views reach as the
// singleton "Style": the palette of the stored glass (light until the engine's views follow
// the member's settings), the light and dark palettes whole for the views that always draw on
// one glass, and the few fixed colours of the notch band and the tour.
class ViewPalette : public VorlaShell::PaletteColors {
    Q_OBJECT
    QML_NAMED_ELEMENT(Style)
    QML_SINGLETON
    Q_PROPERTY(VorlaShell::PaletteColors* lightGlass READ lightGlass CONSTANT)
    Q_PROPERTY(VorlaShell::PaletteColors* darkGlass READ darkGlass CONSTANT)
    // The notch band, black like the camera housing it stands in for, and its text.
    Q_PROPERTY(QColor band READ band CONSTANT)
    Q_PROPERTY(QColor bandInk READ bandInk CONSTANT)
    // The fill of the tour's help tags.
    Q_PROPERTY(QColor tagFill READ tagFill CONSTANT)
    // The About window's brand tile and the mark on it.
    Q_PROPERTY(QColor brandTile READ brandTile CONSTANT)
    Q_PROPERTY(QColor brandMark READ brandMark CONSTANT)
    // The morning wash's base and last blob: the tour's stage tiles run from one to the other.
    Q_PROPERTY(QColor morningBase READ morningBase CONSTANT)
    Q_PROPERTY(QColor morningGlow READ morningGlow CONSTANT)
    // The tour's little screen, its edge, and on it the panel's edge, the composer and the
    // marker of the current size.
    Q_PROPERTY(QColor tourScreen READ tourScreen CONSTANT)
    Q_PROPERTY(QColor tourScreenEdge READ tourScreenEdge CONSTANT)
    Q_PROPERTY(QColor tourPanelEdge READ tourPanelEdge CONSTANT)
    Q_PROPERTY(QColor tourComposer READ tourComposer CONSTANT)
    Q_PROPERTY(QColor tourSizeMarker READ tourSizeMarker CONSTANT)
    // The tour's key caps: the face, its edge and the shadow below it, up and pressed.
    Q_PROPERTY(QColor keycapFace READ keycapFace CONSTANT)
    Q_PROPERTY(QColor keycapFacePressed READ keycapFacePressed CONSTANT)
    Q_PROPERTY(QColor keycapEdge READ keycapEdge CONSTANT)
    Q_PROPERTY(QColor keycapShadow READ keycapShadow CONSTANT)
    Q_PROPERTY(QColor keycapShadowPressed READ keycapShadowPressed CONSTANT)
    // The edge of a popover over the glass.
    Q_PROPERTY(QColor popoverEdge READ popoverEdge CONSTANT)
    // The dash the side pill shows while nothing is at work.
    Q_PROPERTY(QColor pillRestMark READ pillRestMark CONSTANT)

public:
    explicit ViewPalette(QObject* parent = nullptr);
    ~ViewPalette() override;

    // The singleton's factory: one palette per engine, owned by the engine.
    static ViewPalette* create(QQmlEngine* engine, QJSEngine* scriptEngine);
    // The palette of `engine`'s views; the QML types must be registered.
    static ViewPalette& of(QQmlEngine& engine);
    // From now on the views of `engine` draw with the glass stored in `settings`, which must
    // outlive the engine's views or be followed by other settings first.
    static void follow(QQmlEngine& engine, VorlaCore::Settings& settings);

    PaletteColors* lightGlass() { return &m_light; }
    PaletteColors* darkGlass() { return &m_dark; }
    // The palette of a glass by its stored text; an unknown text is the light glass.
    Q_INVOKABLE VorlaShell::PaletteColors* forGlass(const QString& glass);

    static QColor band();
    static QColor bandInk();
    static QColor tagFill();
    static QColor brandTile();
    static QColor brandMark();
    static QColor morningBase();
    static QColor morningGlow();
    static QColor tourScreen();
    static QColor tourScreenEdge();
    static QColor tourPanelEdge();
    static QColor tourComposer();
    static QColor tourSizeMarker();
    static QColor keycapFace();
    static QColor keycapFacePressed();
    static QColor keycapEdge();
    static QColor keycapShadow();
    static QColor keycapShadowPressed();
    static QColor popoverEdge();
    static QColor pillRestMark();

private:
    void follow(VorlaCore::Settings& settings);

    PaletteColors m_light{false};
    PaletteColors m_dark{true};
    std::unique_ptr<AppearanceSettings> m_appearance;
};

} // namespace VorlaShell
