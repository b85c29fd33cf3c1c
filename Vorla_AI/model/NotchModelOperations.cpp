// The chat, talk and recording operations: the one place that decides what the panel shows
// in answer to the member.

#include "model/NotchModel.h"
#include "model/PanelSettings.h"

#include "conversation/LiveConversation.h"

#include <QTimer>

namespace VorlaShell {

using NotchGeometry::ChatSize;
using Phase = Recorder::Phase;

void NotchModel::openChat()
{
    if (tourTakes(TourProgress::Event::ChatOpened))
        return;
    if (RorUdad::LiveConversation* conversation = m_session->conversation())
        conversation->checkHealth();
    markRead();
    setHoldingShortcut(false);
    // A clip already handed to the conversation is not the recorder's any more.
    if (recorder().isActive())
        recorder().discardRecording();
    webChat().open(false);
    ask(m_chatSize == ChatSize::Full ? Presentation::Window : Presentation::Chat);
}

void NotchModel::markRead()
{
    m_replies->markRead();
}

void NotchModel::closeChat()
{
    setHoldingShortcut(false);
    // Whatever the phase: an idle recorder starts a new generation too.
    recorder().discardRecording();
    ask(Presentation::Resting);
}

void NotchModel::toggleTalk()
{
    switch (recorder().phase()) {
    case Phase::Recording:
        recorder().finishRecording();
        return;
    case Phase::Processing:
        // The recording is being converted and will be sent: a second press (a double
        // click, the menu item chosen twice) must not throw it away.
        return;
    case Phase::Authorizing:
        closeChat();
        return;
    case Phase::Idle:
        (void)startRecording();
        return;
    }
}

bool NotchModel::startRecording()
{
    RorUdad::LiveConversation* conversation = m_session->conversation();
    if (!conversation) {
        setError(signInToRecordText);
        openChat();
        return false;
    }
    // The waiting message shows in the chat with its own controls.
    if (conversation->voice() || conversation->pending() || conversation->uploading()) {
        openChat();
        return false;
    }
    setError(std::nullopt);
    markRead();
    setRecordingAgent(conversation->agent().id);
    ask(Presentation::Listening);
    recorder().start();
    return true;
}

void NotchModel::talkStarted()
{
    if (tourTakes(TourProgress::Event::HoldStarted))
        return;
    if (!recorder().isActive())
        setHoldingShortcut(startRecording());
}

void NotchModel::talkEnded()
{
    if (tourTakes(TourProgress::Event::HoldEnded))
        return;
    if (!m_holdingShortcut)
        return;
    setHoldingShortcut(false);
    switch (recorder().phase()) {
    case Phase::Recording:
        recorder().finishRecording();
        break;
    case Phase::Authorizing:
        // Released while the permission question is still open.
        closeChat();
        break;
    case Phase::Idle:
    case Phase::Processing:
        break;
    }
}

void NotchModel::talkCancelled()
{
    if (tourTakes(TourProgress::Event::HoldCancelled))
        return;
    if (m_holdingShortcut)
        closeChat();
}

void NotchModel::escapePressed()
{
    if (m_presentation != Presentation::Chat && m_presentation != Presentation::Window) {
        closeChat();
        return;
    }
    // The first Escape closes the page's overlay, if it shows one.
    webChat().dismissOverlay([model = QPointer(this)](bool dismissed) {
        if (model && !dismissed)
            model->closeChat();
    });
}

void NotchModel::setChatSize(ChatSize size)
{
    QTimer::singleShot(0, this, [this, size] { applyChatSize(size); });
}

void NotchModel::applyChatSize(ChatSize size)
{
    const bool wasChat = m_presentation == Presentation::Chat;
    setChatSizeValue(size);
    PanelSettings::setChatSize(m_settings, size);
    if (size != ChatSize::Full && wasChat)
        ask(Presentation::Chat);
    else
        openChat();
}

void NotchModel::voiceClipFinished(const RorUdad::VoiceClip& clip)
{
    RorUdad::LiveConversation* conversation = m_session->conversation();
    if (!conversation)
        return;
    // The session reopened with another agent while recording.
    if (m_recordingAgent != conversation->agent().id)
        return;
    setHoldingShortcut(false);
    ask(Presentation::Resting);
    QTimer::singleShot(0, conversation, [conversation, clip] { conversation->attachVoice(clip); });
}

void NotchModel::recordingFailed(const QString& text)
{
    setHoldingShortcut(false);
    setError(text);
    openChat();
}

} // namespace VorlaShell
