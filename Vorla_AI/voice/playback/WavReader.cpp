#include "voice/playback/WavReader.h"

#include <QtEndian>

#include <optional>

namespace VorlaShell {

namespace {

constexpr quint16 pcmFormatTag = 1;
constexpr int maximumChannels = 8;
constexpr quint32 minimumSampleRate = 1'000;
constexpr quint32 maximumSampleRate = 384'000;

// A forward-only view of the file; every read is bounds-checked.
class Cursor {
public:
    explicit Cursor(QByteArrayView bytes) : m_bytes(bytes) {}

    qint64 remaining() const { return m_bytes.size() - m_offset; }
    qint64 offset() const { return m_offset; }

    std::optional<QByteArrayView> take(qint64 count)
    {
        if (count < 0 || count > remaining())
            return std::nullopt;
        const auto taken = m_bytes.sliced(m_offset, count);
        m_offset += count;
        return taken;
    }
    std::optional<quint32> u32()
    {
        const auto bytes = take(4);
        if (!bytes)
            return std::nullopt;
        return qFromLittleEndian<quint32>(bytes->data());
    }

private:
    QByteArrayView m_bytes;
    qint64 m_offset = 0;
};

struct FormatChunk {
    quint16 tag = 0;
    quint16 channels = 0;
    quint32 sampleRate = 0;
    quint32 byteRate = 0;
    quint16 blockAlign = 0;
    quint16 bitsPerSample = 0;
};

FormatChunk readFormat(QByteArrayView body)
{
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(body.data() + at); };
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(body.data() + at); };
    return {u16(0), u16(2), u32(4), u32(8), u16(12), u16(14)};
}

std::optional<QString> checkFormat(const FormatChunk& format)
{
    if (format.tag != pcmFormatTag)
        return QStringLiteral("The audio is not integer PCM (format tag %1).").arg(format.tag);
    if (format.bitsPerSample != 16)
        return QStringLiteral("The audio has %1-bit samples, not 16-bit.")
            .arg(format.bitsPerSample);
    if (format.channels < 1 || format.channels > maximumChannels)
        return QStringLiteral("The audio has %1 channels.").arg(format.channels);
    if (format.sampleRate < minimumSampleRate || format.sampleRate > maximumSampleRate)
        return QStringLiteral("The audio's sample rate of %1 Hz is out of range.")
            .arg(format.sampleRate);
    const quint32 blockAlign = format.channels * 2u;
    if (format.blockAlign != blockAlign || format.byteRate != format.sampleRate * blockAlign)
        return QStringLiteral("The audio's block size or byte rate contradicts its format.");
    return std::nullopt;
}

} // namespace

QAudioFormat PcmAudio::format() const
{
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(channelCount);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

qint64 PcmAudio::frameCount() const
{
    return channelCount > 0 ? samples.size() / (2 * channelCount) : 0;
}

double PcmAudio::seconds() const
{
    return sampleRate > 0 ? double(frameCount()) / sampleRate : 0;
}

std::expected<PcmAudio, QString> readPcmWav(QByteArrayView file)
{
    const auto fail = [](const QString& reason) { return std::unexpected(reason); };
    if (file.isEmpty())
        return fail(QStringLiteral("The audio is empty."));

    Cursor cursor(file);
    const auto riff = cursor.take(4);
    const auto riffSize = cursor.u32();
    const auto wave = cursor.take(4);
    if (!riff || !riffSize || !wave)
        return fail(QStringLiteral("The audio is truncated inside its RIFF header."));
    if (*riff != "RIFF" || *wave != "WAVE")
        return fail(QStringLiteral("The audio is not a RIFF/WAVE file."));
    // The RIFF size counts from the "WAVE" tag on; anything after the RIFF chunk is ignored.
    if (qint64(*riffSize) < 4 || qint64(*riffSize) - 4 > cursor.remaining())
        return fail(QStringLiteral("The audio is truncated: its RIFF size is %1 bytes, but "
                                   "only %2 follow.")
                        .arg(*riffSize)
                        .arg(cursor.remaining() + 4));
    Cursor chunks(file.sliced(cursor.offset(), qint64(*riffSize) - 4));

    std::optional<FormatChunk> format;
    while (chunks.remaining() > 0) {
        const auto id = chunks.take(4);
        const auto size = chunks.u32();
        if (!id || !size)
            return fail(QStringLiteral("The audio is truncated inside a chunk header."));
        const auto body = chunks.take(qint64(*size));
        if (!body)
            return fail(QStringLiteral("The audio is truncated: the \"%1\" chunk claims %2 "
                                       "bytes, but only %3 follow.")
                            .arg(QString::fromLatin1(*id))
                            .arg(*size)
                            .arg(chunks.remaining()));
        // Chunks are padded to an even size; a missing pad byte after the last one is fine.
        if (*size % 2 == 1 && chunks.remaining() > 0)
            chunks.take(1);

        if (*id == "fmt ") {
            if (format)
                return fail(QStringLiteral("The audio has two format chunks."));
            if (body->size() < 16)
                return fail(QStringLiteral("The audio's format chunk is too short."));
            format = readFormat(*body);
            if (const auto problem = checkFormat(*format))
                return fail(*problem);
        } else if (*id == "data") {
            if (!format)
                return fail(QStringLiteral("The audio's samples come before its format."));
            const qint64 frameBytes = format->blockAlign;
            if (body->size() % frameBytes != 0)
                return fail(QStringLiteral("The audio is truncated inside a sample frame."));
            if (body->isEmpty())
                return fail(QStringLiteral("The audio holds no samples."));
            return PcmAudio{int(format->sampleRate), int(format->channels), body->toByteArray()};
        }
    }
    return fail(format ? QStringLiteral("The audio has no data chunk.")
                       : QStringLiteral("The audio has no format chunk."));
}

} // namespace VorlaShell
