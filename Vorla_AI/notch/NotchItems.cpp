#include "notch/NotchItems.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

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
    // A cue or the tour's pulse sets the pace; else the mark's own sway, if any.
    if (const auto interval = m_mark.redrawInterval())
        return interval;
    return m_mark.frame(VorlaCore::Clock::system().now()).mark.redrawInterval();
}

void ReplyMarkItem::paint(QPainter* painter)
{
    const QDateTime now = VorlaCore::Clock::system().now();
    const ReplyMark::Frame frame = m_mark.frame(now);
    const QPointF centre = boundingRect().center();
    painter->save();
    painter->translate(centre);
    painter->rotate(frame.wiggle);
    painter->scale(frame.pulse, frame.pulse);
    painter->translate(-centre);
    if (frame.showsLabel) {
        QFont font(QStringLiteral("Instrument Sans"));
        font.setPointSizeF(ReplyMark::labelPointSize);
        font.setWeight(QFont::DemiBold);
        painter->setFont(font);
        painter->setPen(QColor::fromRgb(ReplyMark::labelInk));
        painter->drawText(boundingRect(), Qt::AlignCenter, frame.label);
    } else {
        frame.mark.paint(*painter, boundingRect(), now);
    }
    painter->restore();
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

void WaveformItem::paint(QPainter* painter)
{
    const double seconds = referenceSeconds(VorlaCore::Clock::system().now());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    for (const QRectF& bar : m_wave.bars(boundingRect(), seconds)) {
        QLinearGradient fill(bar.topLeft(), bar.bottomLeft());
        fill.setColorAt(0, m_top);
        fill.setColorAt(1, m_bottom);
        QPainterPath shape;
        shape.addRoundedRect(bar, Waveform::cornerRadius, Waveform::cornerRadius);
        painter->fillPath(shape, fill);
    }
}

} // namespace VorlaShell
