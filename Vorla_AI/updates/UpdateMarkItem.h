#pragma once

#include "brand/VorlaMark.h"
#include "time/Clock.h"

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>

namespace VorlaShell {

// The brand mark as the update window draws it: VorlaMark with a soft glow around it. The item
// is the mark's frame grown by the glow's radius on every side, so a layout can place the frame
// and let the glow spill over its neighbours.
class UpdateMarkItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double markSize READ markSize WRITE setMarkSize NOTIFY markChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY markChanged)
    Q_PROPERTY(bool working READ working WRITE setWorking NOTIFY markChanged)
    Q_PROPERTY(double spread READ spread WRITE setSpread NOTIFY markChanged)
    Q_PROPERTY(QColor glowColor READ glowColor WRITE setGlowColor NOTIFY markChanged)
    Q_PROPERTY(double glowRadius READ glowRadius WRITE setGlowRadius NOTIFY markChanged)

public:
    explicit UpdateMarkItem(QQuickItem* parent = nullptr);

    double markSize() const { return m_mark.size; }
    void setMarkSize(double size);
    QColor color() const { return m_mark.color; }
    void setColor(const QColor& color);
    bool working() const { return m_mark.working; }
    void setWorking(bool working);
    double spread() const { return m_mark.spread; }
    void setSpread(double spread);
    QColor glowColor() const { return m_glowColor; }
    void setGlowColor(const QColor& color);
    double glowRadius() const { return m_glowRadius; }
    void setGlowRadius(double radius);

    void paint(QPainter* painter) override;

    // A blur of `image` (premultiplied) by three box passes, close to a Gaussian of `radius`.
    static QImage blurred(const QImage& image, int radius);

signals:
    void markChanged();

private:
    void changed();
    void scheduleRedraw();

    VorlaMark m_mark;
    QColor m_glowColor = Qt::transparent;
    double m_glowRadius = 0;
    VorlaCore::Clock& m_clock;
    VorlaCore::TimerHandle m_redraw;
};

} // namespace VorlaShell
