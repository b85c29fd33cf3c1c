#pragma once

#include "conversation/LiveConversation.h"

#include <QString>

namespace VorlaShell {

// The buttons of the card that holds a voice message waiting to be sent. These rules only
// ever take enabling away: a card inside a disabled view keeps both buttons disabled.
struct UnsentVoiceControls {
    bool discardEnabled = false;
    bool retryEnabled = false;
    // "Sending…" while the clip uploads, else "Retry voice message".
    QString retryTitle;

    bool operator==(const UnsentVoiceControls&) const = default;

    static UnsentVoiceControls decide(bool uploading,
                                      RorUdad::LiveConversation::Connection connection,
                                      bool enclosingEnabled = true);
};

} // namespace VorlaShell
