#pragma once

#include "api/APIError.h"
#include "wire/ChatMessage.h"

#include <QByteArray>
#include <QStringView>
#include <QUuid>

#include <expected>
#include <optional>
#include <span>

namespace RorUdad {

// One recorded voice message ready for upload: a complete WAV file in memory (16-bit PCM,
// mono, 16 kHz), its length, and the service's description of the file once uploaded.
class VoiceClip {
public:
    static constexpr int sampleRate = 16'000;
    static constexpr int maximumSeconds = 300;
    static constexpr QStringView mimeType = u"audio/wav";
    static constexpr QStringView fileName = u"voice-note.wav";

    // Builds the clip from mono samples at 16 kHz, nominally in -1 to 1. Fails for an empty
    // recording and for one longer than five minutes. Touches no shared state, so the
    // recorder calls it off the main thread.
    static std::expected<VoiceClip, VorlaCore::APIError>
    fromSamples(std::span<const float> samples);

    const QUuid& id() const { return m_id; }
    const QByteArray& data() const { return m_data; }
    double seconds() const { return m_seconds; }
    const std::optional<VorlaCore::ChatMessage::Conversation::Media>& media() const
    {
        return m_media;
    }
    void setMedia(std::optional<VorlaCore::ChatMessage::Conversation::Media> media)
    {
        m_media = std::move(media);
    }

    bool operator==(const VoiceClip&) const = default;

private:
    VoiceClip(QByteArray data, double seconds)
        : m_id(QUuid::createUuid()), m_data(std::move(data)), m_seconds(seconds)
    {
    }

    QUuid m_id;
    QByteArray m_data;
    double m_seconds = 0;
    std::optional<VorlaCore::ChatMessage::Conversation::Media> m_media;
};

} // namespace RorUdad
