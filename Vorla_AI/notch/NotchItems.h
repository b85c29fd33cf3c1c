#pragma once

#include "notch/ReplyMark.h"
#include "notch/Waveform.h"
#include "painting/ClockPaintedItem.h"

#include <QColor>

namespace VorlaShell {

// The reply mark of the resting pill as a view item. It redraws by itself only while the mark
// moves (a cue, a sway), at the rate the mark asks for.
class ReplyMarkItem : public ClockPaintedItem {
    Q_OBJECT
    Q_PROPERTY(bool working READ working WRITE setWorking NOTIFY inputsChanged)
    Q_PROPERTY(int unreadMessages READ unreadMessages WRITE setUnreadMessages NOTIFY inputsChanged)
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY inputsChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY inputsChanged)
    Q_PROPERTY(bool tourHighlight READ tourHighlight WRITE setTourHighlight NOTIFY inputsChanged)
    // Invalid while no reply cue runs.
    Q_PROPERTY(QDateTime replyCueStarted READ replyCueStarted WRITE setReplyCueStarted NOTIFY
                   inputsChanged)
    Q_PROPERTY(bool updatePending READ updatePending WRITE setUpdatePending NOTIFY inputsChanged)
public:
    using ClockPaintedItem::ClockPaintedItem;

    bool working() const { return m_mark.working; }
    void setWorking(bool working);
    int unreadMessages() const { return m_mark.unreadMessages; }
    void setUnreadMessages(int count);
    bool hovered() const { return m_mark.hovered; }
    void setHovered(bool hovered);
    bool reduceMotion() const { return m_mark.reduceMotion; }
    void setReduceMotion(bool reduce);
    bool tourHighlight() const { return m_mark.tourHighlight; }
    void setTourHighlight(bool highlight);
    QDateTime replyCueStarted() const { return m_mark.replyCueStarted.value_or(QDateTime()); }
    void setReplyCueStarted(const QDateTime& started);
    bool updatePending() const { return m_mark.pendingUpdate.has_value(); }
    void setUpdatePending(bool pending);

    void paint(QPainter* painter) override;

signals:
    void inputsChanged();

protected:
    std::optional<VorlaCore::Clock::Duration> redrawInterval() const override;

private:
    ReplyMark m_mark;
};

// The listening view's level meter. Redraws by itself only while recording with motion.
class WaveformItem : public ClockPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double level READ level WRITE setLevel NOTIFY inputsChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY inputsChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY inputsChanged)
    Q_PROPERTY(QColor topColor READ topColor WRITE setTopColor NOTIFY inputsChanged)
    Q_PROPERTY(QColor bottomColor READ bottomColor WRITE setBottomColor NOTIFY inputsChanged)
public:
    using ClockPaintedItem::ClockPaintedItem;

    double level() const { return m_wave.level; }
    void setLevel(double level);
    bool active() const { return m_wave.active; }
    void setActive(bool active);
    bool reduceMotion() const { return m_wave.reduceMotion; }
    void setReduceMotion(bool reduce);
    QColor topColor() const { return m_top; }
    void setTopColor(const QColor& color);
    QColor bottomColor() const { return m_bottom; }
    void setBottomColor(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void inputsChanged();

protected:
    std::optional<VorlaCore::Clock::Duration> redrawInterval() const override
    {
        return m_wave.redrawInterval();
    }

private:
    Waveform m_wave;
    QColor m_top;
    QColor m_bottom;
};

} // namespace VorlaShell
