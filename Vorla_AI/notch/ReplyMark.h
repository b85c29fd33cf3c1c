#pragma once

#include "brand/VorlaMark.h"
#include "time/Clock.h"

#include <QColor>
#include <QDateTime>
#include <QString>

#include <optional>

namespace VorlaShell {

// The brand mark in the resting pill. It shakes when a reply or a staged update arrives, shows
// the unread count or "Update" in its place twice during the 5 s reply cue, grows under the
// pointer and pulses in peach while the tour points at it. Every frame is a function of these
// inputs and the time, so the view's clock runs only while a cue or the tour highlight runs.
struct ReplyMark {
    // Read from the panel model.
    std::optional<QDateTime> replyCueStarted = {};
    int unreadMessages = 0;
    std::optional<QString> pendingUpdate = {};
    bool hovered = false;
    // The tour is past its intro and at one of its steps open, move or ready.
    bool tourHighlight = false;
    // The assistant is busy.
    bool working = false;
    bool reduceMotion = false;

    // Label switches fade over this; with reduce motion they cut.
    static constexpr VorlaCore::Clock::Duration labelFade{160};

    struct Frame {
        // Seconds since the cue started; 6 (past every window) with no cue.
        double elapsed = 6;
        // Empty when there is nothing to show.
        QString label;
        bool showsLabel = false;
        // Degrees, about the mark's centre.
        double wiggle = 0;
        // About the mark's centre.
        double pulse = 1;
        // 17 points (19 under the pointer), F4EEE9 (F4A98A under the tour), spread 0.
        VorlaMark mark;
    };

    // The label is Instrument Sans 11 semibold in F4EEE9, on the pill's black like the mark;
    // 11 pixels, the size every 11-size text of the program is drawn at.
    static constexpr int labelPixelSize = 11;
    static constexpr quint32 labelInk = 0xF4EEE9;

    // How often the mark redraws by itself: every 34 ms, at most 30 times a second (every second
    // with reduce motion)
    // while a cue runs or the tour points at the mark, else never.
    std::optional<VorlaCore::Clock::Duration> redrawInterval() const;
    QString label() const;
    Frame frame(const QDateTime& now) const;
};

} // namespace VorlaShell
