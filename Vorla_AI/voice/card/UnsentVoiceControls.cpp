/*
 * Derives the waiting voice message's button states and retry title from the upload, the
 * connection and the surrounding view.
 */
#include "UnsentVoiceControls.h"

namespace VorlaShell {

UnsentVoiceControls UnsentVoiceControls::decide(bool uploading,
                                                RorUdad::LiveConversation::Connection connection,
                                                bool enclosingEnabled)
{
    using Connection = RorUdad::LiveConversation::Connection;
    // With the view enabled, nothing uploading and no connection, discard is on and retry off.
    return {
        .discardEnabled = enclosingEnabled && !uploading,
        // A retry needs a live connection; discarding never does.
        .retryEnabled = enclosingEnabled && !uploading && connection == Connection::Connected,
        .retryTitle =
            uploading ? QStringLiteral("Sending\u2026") : QStringLiteral("Retry voice message"),
    };
}

} // namespace VorlaShell
