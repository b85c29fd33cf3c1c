#pragma once

#include "NotchPalette.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace VorlaShell {

// One glass's palette for the views: the colours of NotchPalette, and the fills of the glass
// itself under the panel's content.
class PaletteColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A view's palette comes from Style.")
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor ink READ ink NOTIFY changed)
    Q_PROPERTY(QColor secondaryInk READ secondaryInk NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor hairline READ hairline NOTIFY changed)
    Q_PROPERTY(QColor tint READ tint NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor secondaryAccent READ secondaryAccent NOTIFY changed)
    Q_PROPERTY(QColor buttonFill READ buttonFill NOTIFY changed)
    Q_PROPERTY(QColor buttonLabel READ buttonLabel NOTIFY changed)
    Q_PROPERTY(QColor peach READ peach CONSTANT)
    Q_PROPERTY(QColor lilac READ lilac CONSTANT)
    // The glass: the see-through fill over the desktop, the solid fill that replaces it when
    // transparency is reduced, and the tint over the theme's wash.
    Q_PROPERTY(QColor desktopGlass READ desktopGlass NOTIFY changed)
    Q_PROPERTY(QColor solidGlass READ solidGlass NOTIFY changed)
    Q_PROPERTY(QColor glassTint READ glassTint NOTIFY changed)

public:
    explicit PaletteColors(bool darkGlass = false, QObject* parent = nullptr);

    const NotchPalette& palette() const { return m_palette; }
    bool dark() const { return m_palette.dark; }
    void setDark(bool dark);

    QColor ink() const { return m_palette.ink(); }
    QColor secondaryInk() const { return m_palette.secondaryInk(); }
    QColor surface() const { return m_palette.surface(); }
    QColor hairline() const { return m_palette.hairline(); }
    QColor tint() const { return m_palette.tint(); }
    QColor accent() const { return m_palette.accent(); }
    QColor secondaryAccent() const { return m_palette.secondaryAccent(); }
    QColor buttonFill() const { return m_palette.buttonFill(); }
    QColor buttonLabel() const { return m_palette.buttonLabel(); }
    QColor peach() const { return m_palette.peach; }
    QColor lilac() const { return m_palette.lilac; }
    QColor desktopGlass() const;
    QColor solidGlass() const;
    QColor glassTint() const;

signals:
    void changed();

private:
    NotchPalette m_palette;
};

} // namespace VorlaShell
