#pragma once

#include "time/Clock.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

namespace VorlaShell {

// The replies the member has not seen, the cue that marks them on the panel, and the staged
// update, which shares that cue. The panel model decides when a reply counts as unseen; this
// only counts, times the cue and keeps the update's version.
// Every value notifies only when it changes.
class UnreadReplies final : public QObject {
    Q_OBJECT

public:
    // The cue runs this long after the last reply the member could not see.
    static constexpr VorlaCore::Clock::Duration cueDuration = std::chrono::seconds(5);

    // The clock must outlive this.
    explicit UnreadReplies(VorlaCore::Clock& clock, QObject* parent = nullptr);

    int count() const { return m_count; }
    const std::optional<QDateTime>& cueStarted() const { return m_cueStarted; }
    void setCueStarted(std::optional<QDateTime> started);
    const std::optional<QString>& pendingUpdate() const { return m_pendingUpdate; }
    void setPendingUpdate(std::optional<QString> version);

    // A reply the member could not see: one more unread, and the cue starts again.
    void replyArrived();
    // Stages a downloaded update: pendingUpdate and the cue; while one is pending, does
    // nothing. With unread replies the cue's end stays theirs.
    void stageUpdate(const QString& version);
    // Nothing unread, no cue, and the cue's pending end cancelled.
    void markRead();

signals:
    void countChanged();
    void cueStartedChanged();
    void pendingUpdateChanged();

private:
    // Starts the cue now; it ends cueDuration later.
    void startCue();
    void setCount(int count);

    VorlaCore::Clock& m_clock;
    int m_count = 0;
    std::optional<QDateTime> m_cueStarted;
    std::optional<QString> m_pendingUpdate;
    // The cue's end; the next reply replaces it, markRead cancels it.
    VorlaCore::TimerHandle m_dismissal;
};

} // namespace VorlaShell
