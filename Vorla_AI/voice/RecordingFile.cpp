#include "voice/RecordingFile.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace VorlaShell {

namespace {

constexpr double shortestSeconds = 0.25;
const QString namePrefix = QStringLiteral("vorla-voice-");
const QString nameSuffix = QStringLiteral(".caf");
// 8-4-4-4-12 hexadecimal digits.
constexpr qsizetype uuidLength = 36;
constexpr quint32 linearPCM = 0x6c70636d; // 'lpcm'
constexpr quint32 littleEndianFlag = 2;
// Where the data chunk starts: the file header, then the description chunk.
constexpr qsizetype dataChunkOffset = 8 + 12 + 32;

void putTag(char* at, const char (&tag)[5])
{
    std::memcpy(at, tag, 4);
}

QByteArray header()
{
    QByteArray bytes(RecordingFile::headerSize, '\0');
    char* out = bytes.data();
    putTag(out, "caff");
    qToBigEndian(quint16(1), out + 4); // version; the flags stay 0
    putTag(out + 8, "desc");
    qToBigEndian(qint64(32), out + 12);
    quint64 rate = 0;
    const double sampleRate = RecordingFile::sampleRate;
    std::memcpy(&rate, &sampleRate, sizeof rate);
    qToBigEndian(rate, out + 20);
    qToBigEndian(linearPCM, out + 28);
    qToBigEndian(littleEndianFlag, out + 32);
    qToBigEndian(quint32(2), out + 36);  // bytes per packet
    qToBigEndian(quint32(1), out + 40);  // frames per packet
    qToBigEndian(quint32(1), out + 44);  // channels
    qToBigEndian(quint32(16), out + 48); // bits per channel
    putTag(out + dataChunkOffset, "data");
    qToBigEndian(qint64(-1), out + dataChunkOffset + 4);
    // The edit count stays 0.
    return bytes;
}

bool writeAll(int descriptor, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

bool hasTag(const char* at, const char (&tag)[5])
{
    return std::memcmp(at, tag, 4) == 0;
}

// The samples of a file we wrote, as floats from -1 to 1; none for anything else.
std::optional<std::vector<float>> readSamples(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    if (size < RecordingFile::headerSize ||
        size > RecordingFile::headerSize + 2 * RecordingFile::maximumFrames)
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() != size)
        return std::nullopt;
    const char* in = bytes.constData();
    if (!hasTag(in, "caff") || qFromBigEndian<quint16>(in + 4) != 1 || !hasTag(in + 8, "desc") ||
        qFromBigEndian<qint64>(in + 12) != 32)
        return std::nullopt;
    const quint64 rateBits = qFromBigEndian<quint64>(in + 20);
    double rate = 0;
    std::memcpy(&rate, &rateBits, sizeof rate);
    if (rate != RecordingFile::sampleRate || qFromBigEndian<quint32>(in + 28) != linearPCM ||
        qFromBigEndian<quint32>(in + 32) != littleEndianFlag ||
        qFromBigEndian<quint32>(in + 36) != 2 || qFromBigEndian<quint32>(in + 40) != 1 ||
        qFromBigEndian<quint32>(in + 44) != 1 || qFromBigEndian<quint32>(in + 48) != 16)
        return std::nullopt;
    if (!hasTag(in + dataChunkOffset, "data"))
        return std::nullopt;
    const qint64 chunkSize = qFromBigEndian<qint64>(in + dataChunkOffset + 4);
    // What follows the edit count.
    const qint64 available = size - RecordingFile::headerSize;
    const qint64 dataBytes = chunkSize == -1 ? available : chunkSize - 4;
    if (dataBytes < 0 || dataBytes > available || dataBytes % 2 != 0)
        return std::nullopt;
    const qint64 frames = dataBytes / 2;
    if (frames <= 0 || frames > RecordingFile::maximumFrames)
        return std::nullopt;

    std::vector<float> samples(std::size_t(frames), 0.0f);
    const char* pcm = in + RecordingFile::headerSize;
    for (qint64 i = 0; i < frames; ++i)
        samples[std::size_t(i)] = float(qFromLittleEndian<qint16>(pcm + 2 * i)) / 32768.0f;
    return samples;
}

} // namespace

QString RecordingFile::fileName(const QUuid& id)
{
    return namePrefix + id.toString(QUuid::WithoutBraces).toUpper() + nameSuffix;
}

bool RecordingFile::isFileName(QStringView name)
{
    if (name.size() != namePrefix.size() + uuidLength + nameSuffix.size() ||
        !name.startsWith(namePrefix) || !name.endsWith(nameSuffix))
        return false;
    const QStringView id = name.sliced(namePrefix.size(), uuidLength);
    for (qsizetype i = 0; i < id.size(); ++i) {
        const char16_t c = id[i].unicode();
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
        if (dash ? c != u'-' : !hex)
            return false;
    }
    return true;
}

std::expected<RecordingFile, int> RecordingFile::create(const QString& directory)
{
    // A relative name would land in the current directory.
    if (directory.isEmpty() || !QDir::isAbsolutePath(directory))
        return std::unexpected(ENOENT);
    int error = EWOULDBLOCK;
    for (int attempt = 0; attempt < 3 && error == EWOULDBLOCK; ++attempt) {
        const QString path = QDir(directory).filePath(fileName(QUuid::createUuid()));
        const QByteArray encoded = QFile::encodeName(path);
        // Never follow a link or open a file someone else made.
        const int descriptor =
            ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0)
            return std::unexpected(errno);
        // Taken by the cleanup in the instant before the lock, it is being deleted: nothing
        // was written yet, so another name will do.
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            error = errno;
            ::close(descriptor);
            if (error != EWOULDBLOCK)
                ::unlink(encoded.constData());
            continue;
        }
        RecordingFile file(path, descriptor);
        const QByteArray bytes = header();
        if (!writeAll(descriptor, bytes.constData(), std::size_t(bytes.size()))) {
            error = errno;
            file.remove();
            return std::unexpected(error);
        }
        return file;
    }
    return std::unexpected(error);
}

RecordingFile::RecordingFile(RecordingFile&& other) noexcept
    : m_path(std::move(other.m_path)), m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

RecordingFile& RecordingFile::operator=(RecordingFile&& other) noexcept
{
    if (this != &other) {
        close();
        m_path = std::move(other.m_path);
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

RecordingFile::~RecordingFile()
{
    close();
}

void RecordingFile::remove()
{
    if (m_descriptor >= 0)
        ::unlink(QFile::encodeName(m_path).constData());
    close();
}

void RecordingFile::close()
{
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
}

bool RecordingFile::append(std::span<const qint16> samples)
{
    if (m_descriptor < 0)
        return false;
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        return writeAll(m_descriptor, reinterpret_cast<const char*>(samples.data()),
                        samples.size_bytes());
    } else {
        std::vector<qint16> little(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            little[i] = qToLittleEndian(samples[i]);
        return writeAll(m_descriptor, reinterpret_cast<const char*>(little.data()),
                        little.size() * sizeof(qint16));
    }
}

std::optional<RorUdad::VoiceClip> convertRecording(RecordingFile file, double duration)
{
    std::optional<RorUdad::VoiceClip> clip;
    // Written so that NaN, which compares false, is turned away too.
    if (duration >= shortestSeconds) {
        if (auto samples = readSamples(file.path())) {
            if (auto made = RorUdad::VoiceClip::fromSamples(*samples))
                clip = std::move(*made);
        }
    }
    file.remove();
    return clip;
}

} // namespace VorlaShell
