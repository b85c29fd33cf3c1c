#pragma once

#include "notch/ReplyMark.h"
#include "notch/Waveform.h"
#include "painting/ClockPaintedItem.h"
#include "painting/EasedValue.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace VorlaShell {

// The reply mark of the resting pill as a view item. It redraws by itself only while the mark
// moves (a cue, a sway, the fade between the mark and its label), at the rate the mark asks
// for.
class ReplyMarkItem : public VorlaShell::ClockPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(ReplyMark)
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

    // 0 while the mark shows, 1 while its label does, and between while one fades into the
    // other.
    double labelOpacity() const { return m_labelOpacity.value(clock().elapsed()); }

    // The font of the label.
    static QFont labelFont();
    // The label the inputs give now ("3 msg", "Update"), empty when there is none.
    QString label() const { return m_mark.label(); }
    // Where that label is drawn: centred, made smaller only where it would not fit the item's
    // width, so a long count is never cut.
    QRectF labelRect() const { return labelRect(label()); }

    void paint(QPainter* painter) override;

signals:
    void inputsChanged();

protected:
    std::optional<VorlaCore::Clock::Duration> redrawInterval() const override;
    void advance() override;

private:
    QRectF labelRect(const QString& text) const;

    ReplyMark m_mark;
    EasedValue m_labelOpacity{0, ReplyMark::labelFade, EasedValue::easeInOut()};
    // The label being shown or fading out: it stays while it fades, even once the model has
    // none any more.
    QString m_label;
};

// The listening view's level meter. Redraws by itself only while recording with motion, at
// most 24 times a second with the level's eases, and while a new level eases in at rest.
class WaveformItem : public VorlaShell::ClockPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(Waveform)
    // The level the bars go to; they take it over a short ease.
    Q_PROPERTY(double level READ level WRITE setLevel NOTIFY inputsChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY inputsChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY inputsChanged)
    Q_PROPERTY(QColor topColor READ topColor WRITE setTopColor NOTIFY inputsChanged)
    Q_PROPERTY(QColor bottomColor READ bottomColor WRITE setBottomColor NOTIFY inputsChanged)
    // What a screen reader says of the meter.
    Q_PROPERTY(QString accessibilityLabel READ accessibilityLabel NOTIFY inputsChanged)
public:
    using ClockPaintedItem::ClockPaintedItem;

    double level() const { return m_wave.level; }
    // The level the bars are drawn at now.
    double shownLevel() const { return m_shownLevel.value(clock().elapsed()); }
    void setLevel(double level);
    bool active() const { return m_wave.active; }
    void setActive(bool active);
    bool reduceMotion() const { return m_wave.reduceMotion; }
    void setReduceMotion(bool reduce);
    QColor topColor() const { return m_top; }
    void setTopColor(const QColor& color);
    QColor bottomColor() const { return m_bottom; }
    void setBottomColor(const QColor& color);
    QString accessibilityLabel() const { return m_wave.accessibilityLabel(); }

    void paint(QPainter* painter) override;

signals:
    void inputsChanged();

protected:
    std::optional<VorlaCore::Clock::Duration> redrawInterval() const override;
    void advance() override;

private:
    Waveform m_wave;
    EasedValue m_shownLevel{0, Waveform::levelEase, EasedValue::easeOut()};
    QColor m_top;
    QColor m_bottom;
};

} // namespace VorlaShell
