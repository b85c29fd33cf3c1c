#include "notch/NotchItems.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace VorlaShell {

void ReplyMarkItem::setWorking(bool working)
{
    setAndUpdate(m_mark.working, working, &ReplyMarkItem::inputsChanged);
}

void ReplyMarkItem::setUnreadMessages(int count)
{
    setAndUpdate(m_mark.unreadMessages, count, &ReplyMarkItem::inputsChanged);
}

void ReplyMarkItem::setHovered(bool hovered)
{
    setAndUpdate(m_mark.hovered, hovered, &ReplyMarkItem::inputsChanged);
}

void ReplyMarkItem::setReduceMotion(bool reduce)
{
    setAndUpdate(m_mark.reduceMotion, reduce, &ReplyMarkItem::inputsChanged);
}

void ReplyMarkItem::setTourHighlight(bool highlight)
{
    setAndUpdate(m_mark.tourHighlight, highlight, &ReplyMarkItem::inputsChanged);
}

void ReplyMarkItem::setReplyCueStarted(const QDateTime& started)
{
    setAndUpdate(m_mark.replyCueStarted, started.isValid() ? std::optional(started) : std::nullopt,
                 &ReplyMarkItem::inputsChanged);
}

void ReplyMarkItem::setUpdatePending(bool pending)
{
    // The label says only "Update"; the version is the banner's to show.
    setAndUpdate(m_mark.pendingUpdate, pending ? std::optional(QString()) : std::nullopt,
                 &ReplyMarkItem::inputsChanged);
}

std::optional<VorlaCore::Clock::Duration> ReplyMarkItem::redrawInterval() const
{
    // A fade between the mark and its label runs at the display's pace; a cue or the tour's
    // pulse sets it otherwise; else the mark's own sway, if any.
    if (m_labelOpacity.easing(clock().elapsed()))
        return easeFrame;
    if (const auto interval = m_mark.redrawInterval())
        return interval;
    return m_mark.frame(clock().now()).mark.redrawInterval();
}

void ReplyMarkItem::advance()
{
    // The switch between the mark and its label is seen here, at the mark's own redraws, and
    // fades from there (cut with reduce motion).
    const ReplyMark::Frame frame = m_mark.frame(clock().now());
    if (frame.showsLabel)
        m_label = frame.label;
    m_labelOpacity.setTarget(frame.showsLabel ? 1 : 0, clock().elapsed(), !m_mark.reduceMotion);
}

void ReplyMarkItem::paint(QPainter* painter)
{
    const QDateTime now = clock().now();
    const ReplyMark::Frame frame = m_mark.frame(now);
    const double label = labelOpacity();
    const QPointF centre = boundingRect().center();
    if (label < 1) {
        painter->save();
        painter->setOpacity(1 - label);
        painter->translate(centre);
        painter->rotate(frame.wiggle);
        painter->scale(frame.pulse, frame.pulse);
        painter->translate(-centre);
        frame.mark.paint(*painter, boundingRect(), now);
        painter->restore();
    }
    if (label > 0) {
        painter->save();
        painter->setOpacity(label);
        const QRectF text = labelRect(m_label);
        const QSizeF full = QFontMetricsF(labelFont()).size(Qt::TextSingleLine, m_label);
        // A label shrunk to fit is drawn at full size and scaled about its centre.
        painter->translate(text.center());
        if (text.width() < full.width())
            painter->scale(text.width() / full.width(), text.width() / full.width());
        painter->setFont(labelFont());
        painter->setPen(QColor::fromRgb(ReplyMark::labelInk));
        painter->drawText(QRectF(QPointF(-full.width() / 2, -full.height() / 2), full),
                          Qt::AlignCenter | Qt::TextDontClip, m_label);
        painter->restore();
    }
}

QFont ReplyMarkItem::labelFont()
{
    QFont font(QStringLiteral("Instrument Sans"));
    font.setPixelSize(ReplyMark::labelPixelSize);
    font.setWeight(QFont::DemiBold);
    return font;
}

QRectF ReplyMarkItem::labelRect(const QString& text) const
{
    QSizeF size = QFontMetricsF(labelFont()).size(Qt::TextSingleLine, text);
    if (size.width() > width())
        size *= width() / size.width();
    QRectF rect(QPointF(), size);
    rect.moveCenter(boundingRect().center());
    return rect;
}

void WaveformItem::setLevel(double level)
{
    setAndUpdate(m_wave.level, float(level), &WaveformItem::inputsChanged);
}

void WaveformItem::setActive(bool active)
{
    setAndUpdate(m_wave.active, active, &WaveformItem::inputsChanged);
}

void WaveformItem::setReduceMotion(bool reduce)
{
    setAndUpdate(m_wave.reduceMotion, reduce, &WaveformItem::inputsChanged);
}

void WaveformItem::setTopColor(const QColor& color)
{
    setAndUpdate(m_top, color, &WaveformItem::inputsChanged);
}

void WaveformItem::setBottomColor(const QColor& color)
{
    setAndUpdate(m_bottom, color, &WaveformItem::inputsChanged);
}

std::optional<VorlaCore::Clock::Duration> WaveformItem::redrawInterval() const
{
    // While the bars ripple, their redraws show the level's ease too: the meter draws at most
    // 24 times a second, however often the level changes. At rest an ease runs at the
    // display's pace.
    if (const std::optional<VorlaCore::Clock::Duration> interval = m_wave.redrawInterval())
        return interval;
    if (m_shownLevel.easing(clock().elapsed()))
        return easeFrame;
    return {};
}

void WaveformItem::advance()
{
    // A new level eases in from the one shown now; with reduce motion it cuts.
    m_shownLevel.setTarget(m_wave.level, clock().elapsed(), !m_wave.reduceMotion);
}

void WaveformItem::paint(QPainter* painter)
{
    const double seconds = referenceSeconds(clock().now());
    Waveform shown = m_wave;
    shown.level = float(shownLevel());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    for (const QRectF& bar : shown.bars(boundingRect(), seconds)) {
        QLinearGradient fill(bar.topLeft(), bar.bottomLeft());
        fill.setColorAt(0, m_top);
        fill.setColorAt(1, m_bottom);
        QPainterPath shape;
        shape.addRoundedRect(bar, Waveform::cornerRadius, Waveform::cornerRadius);
        painter->fillPath(shape, fill);
    }
}

} // namespace VorlaShell
