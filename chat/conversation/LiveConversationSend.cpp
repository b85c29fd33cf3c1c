#include "conversation/LiveConversation.h"

namespace RorUdad {

bool LiveConversation::canSend() const
{
    return false;
}

void LiveConversation::attachVoice(VoiceClip) {}
void LiveConversation::send(bool) {}
void LiveConversation::discardVoice() {}
void LiveConversation::restore(const QString&) {}
void LiveConversation::finishUpload(const QUuid&, VorlaCore::ServiceResult<Media>) {}
void LiveConversation::failUpload(bool) {}
void LiveConversation::sendFrame(bool, const QString&) {}
void LiveConversation::armAcknowledgement(const QString&) {}

} // namespace RorUdad
