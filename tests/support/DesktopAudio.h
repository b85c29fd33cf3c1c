#pragma once

// The desktop session's sound server as a microphone for tests: speech from a WAV file played
// into a pipe source of our own.

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace VorlaTest {

inline std::optional<QString> run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return std::nullopt;
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// The samples of a mono 16-bit WAV file, taken to 16 kHz by linear interpolation.
inline std::vector<qint16> speechAt16kHz(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 44 || !bytes.startsWith("RIFF") ||
        qFromLittleEndian<quint16>(bytes.constData() + 22) != 1 ||
        qFromLittleEndian<quint16>(bytes.constData() + 34) != 16)
        return {};
    const quint32 rate = qFromLittleEndian<quint32>(bytes.constData() + 24);
    // Walk the chunks to "data".
    qsizetype at = 12;
    while (at + 8 <= bytes.size() && bytes.mid(at, 4) != "data")
        at += 8 + qFromLittleEndian<quint32>(bytes.constData() + at + 4);
    if (at + 8 > bytes.size())
        return {};
    const qsizetype count =
        std::min<qsizetype>(qFromLittleEndian<quint32>(bytes.constData() + at + 4),
                            bytes.size() - at - 8) /
        2;
    const char* pcm = bytes.constData() + at + 8;
    const auto sample = [&](qsizetype i) {
        return double(qFromLittleEndian<qint16>(pcm + 2 * std::min(i, count - 1)));
    };
    std::vector<qint16> out;
    const auto outCount = qsizetype(double(count) * 16'000 / rate);
    for (qsizetype i = 0; i < outCount; ++i) {
        const double position = double(i) * rate / 16'000;
        const auto left = qsizetype(position);
        const double fraction = position - double(left);
        out.push_back(
            qint16(std::lround(sample(left) * (1 - fraction) + sample(left + 1) * fraction)));
    }
    return out;
}

// A microphone of our own in the session's sound server: a pipe source fed through a FIFO
// that the server creates (it refuses one that exists).
class PipeMicrophone {
public:
    explicit PipeMicrophone(const QString& name) : m_name(name)
    {
        m_fifo = m_directory.filePath(QStringLiteral("microphone"));
        m_module = run(QStringLiteral("pactl"),
                       {QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                        QStringLiteral("source_name=") + name, QStringLiteral("file=") + m_fifo,
                        QStringLiteral("format=s16le"), QStringLiteral("rate=16000"),
                        QStringLiteral("channels=1")})
                       .value_or(QString());
    }
    ~PipeMicrophone()
    {
        if (m_writer >= 0)
            ::close(m_writer);
        unload();
    }

    bool loaded() const { return !m_module.isEmpty(); }
    QByteArray id() const { return m_name.toUtf8(); }
    void unload()
    {
        if (!m_module.isEmpty())
            run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), m_module});
        m_module.clear();
    }

    // Queues the samples; write() hands them to the FIFO as it takes them.
    void play(const std::vector<qint16>& samples)
    {
        m_queue.append(reinterpret_cast<const char*>(samples.data()),
                       qsizetype(samples.size() * sizeof(qint16)));
    }
    bool write()
    {
        if (m_writer < 0)
            m_writer = ::open(QFile::encodeName(m_fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (m_writer < 0)
            return false;
        while (!m_queue.isEmpty()) {
            const ssize_t written =
                ::write(m_writer, m_queue.constData(), std::size_t(m_queue.size()));
            if (written < 0)
                return errno == EAGAIN;
            m_queue.remove(0, written);
        }
        return true;
    }
    bool drained() const { return m_queue.isEmpty(); }

private:
    QTemporaryDir m_directory;
    QString m_name;
    QString m_fifo;
    QString m_module;
    QByteArray m_queue;
    int m_writer = -1;
};

inline bool deviceListed(const QByteArray& id)
{
    const auto inputs = QMediaDevices::audioInputs();
    return std::any_of(inputs.begin(), inputs.end(),
                       [&](const QAudioDevice& device) { return device.id() == id; });
}

} // namespace VorlaTest
