#pragma once

#include "voice/VoiceClip.h"

#include <QString>
#include <QStringView>
#include <QUuid>

#include <expected>
#include <optional>
#include <span>
#include <utility>

namespace VorlaShell {

// The temporary file of one recording: a Core Audio Format file holding 16 kHz mono signed
// 16-bit little-endian PCM, written as the samples arrive. The data chunk's size is left
// "unknown" (-1), which the format allows for the last chunk: the file stays readable
// however the recording ends. While the object lives it holds an exclusive lock on the file,
// so the start-up cleanup can tell a recording in use from one left by a crash.
class RecordingFile {
public:
    static constexpr int sampleRate = 16'000;
    // The header, the format description and the data chunk's header with its edit count.
    static constexpr qsizetype headerSize = 68;
    // Five minutes at 16 kHz.
    static constexpr qint64 maximumFrames = 4'800'000;

    // "vorla-voice-" + the UUID in upper case + ".caf".
    static QString fileName(const QUuid& id);
    // Whether `name` is exactly such a name.
    static bool isFileName(QStringView name);

    // Creates a new file in `directory`, exclusively (never an existing file or link) and
    // readable by its owner only, and writes the header. Answers the error number.
    static std::expected<RecordingFile, int> create(const QString& directory);

    RecordingFile(RecordingFile&& other) noexcept;
    RecordingFile& operator=(RecordingFile&& other) noexcept;
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;
    // Closes the file; it stays on disk.
    ~RecordingFile();
    // Deletes the file, then lets go of it: the lock lasts until the name is gone.
    void remove();

    const QString& path() const { return m_path; }
    // Appends the samples; false when the file could not take them all.
    [[nodiscard]] bool append(std::span<const qint16> samples);

private:
    RecordingFile(QString path, int descriptor) : m_path(std::move(path)), m_descriptor(descriptor)
    {
    }
    void close();

    QString m_path;
    int m_descriptor = -1;
};

// Reads a finished recording into a clip, off the main thread. None when `duration` is under
// 0.25 s, when the file is not 16 kHz mono 16-bit PCM, or when it holds no frames or more than
// five minutes. Deletes the file in every case.
std::optional<RorUdad::VoiceClip> convertRecording(RecordingFile file, double duration);

} // namespace VorlaShell
