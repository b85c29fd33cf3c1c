#pragma once

#include "VorlaMark.h"
#include "time/Clock.h"

#include <QColor>
#include <QQuickPaintedItem>

namespace VorlaShell {

// The brand mark as a view. Its implicit size is the mark's frame; while it sways it
// redraws on the system clock at the mark's own interval.
class VorlaMarkItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY markChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY markChanged)
    Q_PROPERTY(bool working READ working WRITE setWorking NOTIFY markChanged)
    Q_PROPERTY(double spread READ spread WRITE setSpread NOTIFY markChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY markChanged)

public:
    explicit VorlaMarkItem(QQuickItem* parent = nullptr);

    double size() const { return m_mark.size; }
    void setSize(double size);
    QColor color() const { return m_mark.color; }
    void setColor(const QColor& color);
    bool working() const { return m_mark.working; }
    void setWorking(bool working);
    double spread() const { return m_mark.spread; }
    void setSpread(double spread);
    bool reduceMotion() const { return m_mark.reduceMotion; }
    void setReduceMotion(bool reduceMotion);

    void paint(QPainter* painter) override;

signals:
    void markChanged();

private:
    template <typename T>
    void set(T VorlaMark::*member, const T& value);
    void scheduleRedraw();

    VorlaMark m_mark;
    VorlaCore::TimerHandle m_redraw;
};

} // namespace VorlaShell
