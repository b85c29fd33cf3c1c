#pragma once

#include "keys/KeyChord.h"

#include <QString>

#include <array>

namespace VorlaShell {

// The four texts of one tour step. `success` is empty for the steps without a gesture.
struct StepCopy {
    QString title;
    QString body;
    QString success;
    QString button;

    bool operator==(const StepCopy&) const = default;
};

// Every text the tour shows, word for word. Linux has no fn or Command key: the open-chat
// shortcut is Ctrl+Alt+Space and the hold is Control and Super, both from the chords' one
// definition.
namespace OnboardingCopy {

// The open-chat trigger the program asks for; the desktop's portal may bind another one.
inline const QString openTrigger = chordName(openChatChord);

// The ready step's body, naming the trigger that opens the chat.
inline QString readyBody(const QString& trigger)
{
    return QStringLiteral("Press ") + trigger +
           QStringLiteral(" to open Vorla from any app. Now sign in to meet your assistant.");
}
// The ready step's body where no key opens the chat: the ways this desktop offers.
inline const QString readyBodyWithoutKey = QStringLiteral(
    "Click the Vorla mark to open Vorla, or bind a shortcut to vorla-ai in your desktop’s "
    "keyboard settings. Now sign in to meet your assistant.");

// The hold as the talk step names it where the desktop names no other trigger: in words.
inline const QString usualHold = spokenChordName(holdToTalkChord);

// The talk step's body, naming the hold: `usualHold`, or the trigger as the desktop names it.
inline QString talkBody(const QString& hold)
{
    return QStringLiteral("Hold ") + hold +
           QStringLiteral(", say something, then let go. This is just practice.");
}
// The talk step's body where the desktop passes the hold only while an X11 app is in front
// (a Wayland session without the desktop's shortcut binding).
inline QString talkBodyOverX11Only(const QString& hold)
{
    return talkBody(hold) +
           QStringLiteral(" On this desktop holding works only while Vorla or another X11 app is "
                          "in front; from any other app, use “Record / send voice message” in "
                          "the Vorla mark’s menu.");
}

// In step order: open, talk, move, sizes, ready. The apostrophes are U+2019.
inline const std::array<StepCopy, 5> steps{{
    {QStringLiteral("Click to open"),
     QStringLiteral("Vorla lives at the top of your screen. Click the glowing mark to open it."),
     QStringLiteral("That’s it. Click it anytime to chat."), QStringLiteral("Next")},
    {QStringLiteral("Hold to talk"), talkBody(usualHold),
     QStringLiteral("Nice. For real, letting go sends your voice message."),
     QStringLiteral("Next")},
    {QStringLiteral("Put it where you like"),
     QStringLiteral("Drag the Vorla mark to the right edge of your screen, or leave it on top."),
     QStringLiteral("Vorla stays where you put it."), QStringLiteral("Next")},
    {QStringLiteral("Three sizes"),
     QStringLiteral(
         "Compact for a quick question, Large for files and apps, Full when you settle in."),
     QString(), QStringLiteral("Next")},
    {QStringLiteral("You’re ready"), readyBody(openTrigger), QString(), QStringLiteral("Sign in")},
}};

inline const QString skipTour = QStringLiteral("Skip tour");
inline const QString tagline = QStringLiteral("Let’s make you shine at work.");
// Followed by the application's display name.
inline const QString welcomePrefix = QStringLiteral("Welcome to ");

// The talk step's two keycaps: symbol and label.
inline const QString controlKey = QStringLiteral("Ctrl");
inline const QString controlLabel = QStringLiteral("control");
inline const QString superKey = QStringLiteral("Super");
inline const QString superLabel = QStringLiteral("super");
// The mini-screen's three size labels, in size order.
inline const std::array<QString, 3> sizeLabels{QStringLiteral("Compact"), QStringLiteral("Large"),
                                               QStringLiteral("Full")};

} // namespace OnboardingCopy

} // namespace VorlaShell
