#include "model/UnreadReplies.h"

#include "model/Assign.h"

#include <QPointer>

#include <utility>

namespace VorlaShell {

UnreadReplies::UnreadReplies(VorlaCore::Clock& clock, QObject* parent)
    : QObject(parent), m_clock(clock)
{
}

void UnreadReplies::setCueStarted(std::optional<QDateTime> started)
{
    if (assign(m_cueStarted, std::move(started)))
        emit cueStartedChanged();
}

void UnreadReplies::setPendingUpdate(std::optional<QString> version)
{
    if (assign(m_pendingUpdate, std::move(version)))
        emit pendingUpdateChanged();
}

void UnreadReplies::setCount(int count)
{
    if (assign(m_count, count))
        emit countChanged();
}

void UnreadReplies::replyArrived()
{
    setCount(m_count + 1);
    // The cue ends 5 s after the last reply.
    startCue();
}

void UnreadReplies::startCue()
{
    setCueStarted(m_clock.now());
    // Replacing the handle cancels the previous cue's end.
    m_dismissal = m_clock.schedule(cueDuration, [self = QPointer(this)] {
        if (self)
            self->setCueStarted(std::nullopt);
    });
}

void UnreadReplies::stageUpdate(const QString& version)
{
    if (m_pendingUpdate)
        return;
    setPendingUpdate(version);
    // With unread replies the cue is theirs: it starts again, and only their cue's end or
    // markRead ends it.
    if (m_count == 0)
        startCue();
    else
        setCueStarted(m_clock.now());
}

void UnreadReplies::markRead()
{
    setCount(0);
    setCueStarted(std::nullopt);
    m_dismissal.cancel();
}

} // namespace VorlaShell
