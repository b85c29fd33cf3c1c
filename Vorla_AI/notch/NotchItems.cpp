#include "notch/NotchItems.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace VorlaShell {

namespace {

template <typename T>
bool store(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

ReplyMarkItem::ReplyMarkItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ReplyMarkItem::setWorking(bool working)
{
    if (store(m_mark.working, working))
        changed();
}

void ReplyMarkItem::setUnreadMessages(int count)
{
    if (store(m_mark.unreadMessages, count))
        changed();
}

void ReplyMarkItem::setHovered(bool hovered)
{
    if (store(m_mark.hovered, hovered))
        changed();
}

void ReplyMarkItem::setReduceMotion(bool reduce)
{
    if (store(m_mark.reduceMotion, reduce))
        changed();
}

void ReplyMarkItem::setTourHighlight(bool highlight)
{
    if (store(m_mark.tourHighlight, highlight))
        changed();
}

void ReplyMarkItem::changed()
{
    emit inputsChanged();
    update();
    scheduleRedraw();
}

void ReplyMarkItem::scheduleRedraw()
{
    VorlaCore::Clock& clock = VorlaCore::Clock::system();
    const ReplyMark::Frame frame = m_mark.frame(clock.now());
    const std::optional<VorlaCore::Clock::Duration> interval =
        m_mark.redrawInterval() ? m_mark.redrawInterval() : frame.mark.redrawInterval();
    if (!interval) {
        m_redraw.cancel();
        return;
    }
    m_redraw = clock.schedule(*interval, [this] {
        update();
        scheduleRedraw();
    });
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

WaveformItem::WaveformItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void WaveformItem::setLevel(double level)
{
    if (store(m_wave.level, float(level)))
        changed();
}

void WaveformItem::setActive(bool active)
{
    if (store(m_wave.active, active))
        changed();
}

void WaveformItem::setReduceMotion(bool reduce)
{
    if (store(m_wave.reduceMotion, reduce))
        changed();
}

void WaveformItem::setTopColor(const QColor& color)
{
    if (store(m_top, color))
        changed();
}

void WaveformItem::setBottomColor(const QColor& color)
{
    if (store(m_bottom, color))
        changed();
}

void WaveformItem::changed()
{
    emit inputsChanged();
    update();
    scheduleRedraw();
}

void WaveformItem::scheduleRedraw()
{
    const std::optional<VorlaCore::Clock::Duration> interval = m_wave.redrawInterval();
    if (!interval) {
        m_redraw.cancel();
        return;
    }
    m_redraw = VorlaCore::Clock::system().schedule(*interval, [this] {
        update();
        scheduleRedraw();
    });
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
