#include "voice/playback/VoicePlayers.h"

#include "voice/playback/SinkAudioOutput.h"
#include "voice/playback/VoicePlayback.h"

#include "voice/ClockText.h"

#include <QQmlEngine>

namespace VorlaShell {

VoicePlayers::VoicePlayers(QObject* parent)
    : VoicePlayers(VorlaCore::Clock::system(), &SinkAudioOutput::fromWav, parent)
{
}

VoicePlayers::VoicePlayers(VorlaCore::Clock& clock, AudioOutputFactory makeOutput, QObject* parent)
    : QObject(parent), m_clock(clock), m_makeOutput(std::move(makeOutput))
{
}

VoicePlayers::~VoicePlayers() = default;

VoicePlayback* VoicePlayers::acquire(const QString& clipId)
{
    if (clipId.isEmpty())
        return nullptr;
    Held& held = m_players[clipId];
    if (!held.player) {
        held.player = new VoicePlayback(m_clock, m_makeOutput, this);
        // Ours, not the views': QML must never collect it.
        QQmlEngine::setObjectOwnership(held.player, QQmlEngine::CppOwnership);
    }
    ++held.holders;
    return held.player;
}

void VoicePlayers::release(const QString& clipId)
{
    const auto found = m_players.find(clipId);
    if (found == m_players.end())
        return;
    VoicePlayback* player = found->player;
    player->stop();
    if (--found->holders > 0)
        return;
    m_players.erase(found);
    // Views still bound to it let go during this turn.
    player->deleteLater();
}

QString VoicePlayers::clockText(double seconds) const
{
    return RorUdad::clockText(seconds);
}

} // namespace VorlaShell
