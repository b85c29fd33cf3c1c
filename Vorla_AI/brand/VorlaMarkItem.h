#pragma once

#include "VorlaMark.h"
#include "painting/ClockPaintedItem.h"

#include <QColor>
#include <QtQml/qqmlregistration.h>

namespace VorlaShell {

// The brand mark as a view, with an optional soft glow around it. Its implicit size is the
// mark's frame grown by the glow's radius on every side, so a layout can place the frame and let
// the glow spill over its neighbours. While it sways it redraws at the mark's own interval.
class VorlaMarkItem : public VorlaShell::ClockPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(VorlaMark)
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY markChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY markChanged)
    Q_PROPERTY(bool working READ working WRITE setWorking NOTIFY markChanged)
    Q_PROPERTY(double spread READ spread WRITE setSpread NOTIFY markChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY markChanged)
    Q_PROPERTY(QColor glowColor READ glowColor WRITE setGlowColor NOTIFY markChanged)
    Q_PROPERTY(double glowRadius READ glowRadius WRITE setGlowRadius NOTIFY markChanged)

public:
    explicit VorlaMarkItem(QQuickItem* parent = nullptr);

    double size() const { return m_mark.size; }
    void setSize(double size) { setAndUpdate(m_mark.size, size, &VorlaMarkItem::markChanged); }
    QColor color() const { return m_mark.color; }
    void setColor(const QColor& color)
    {
        setAndUpdate(m_mark.color, color, &VorlaMarkItem::markChanged);
    }
    bool working() const { return m_mark.working; }
    void setWorking(bool working)
    {
        setAndUpdate(m_mark.working, working, &VorlaMarkItem::markChanged);
    }
    double spread() const { return m_mark.spread; }
    void setSpread(double spread)
    {
        setAndUpdate(m_mark.spread, spread, &VorlaMarkItem::markChanged);
    }
    bool reduceMotion() const { return m_mark.reduceMotion; }
    void setReduceMotion(bool reduce)
    {
        setAndUpdate(m_mark.reduceMotion, reduce, &VorlaMarkItem::markChanged);
    }
    // Transparent (no glow) unless set.
    QColor glowColor() const { return m_glowColor; }
    void setGlowColor(const QColor& color)
    {
        setAndUpdate(m_glowColor, color, &VorlaMarkItem::markChanged);
    }
    double glowRadius() const { return m_glowRadius; }
    void setGlowRadius(double radius);

    void paint(QPainter* painter) override;

signals:
    void markChanged();

protected:
    std::optional<VorlaCore::Clock::Duration> redrawInterval() const override
    {
        return m_mark.redrawInterval();
    }
    void updateImplicitSize() override;

private:
    void paintGlow(QPainter& painter, const QRectF& bounds, const QDateTime& now) const;

    VorlaMark m_mark;
    QColor m_glowColor = Qt::transparent;
    double m_glowRadius = 0;
};

} // namespace VorlaShell
