/*
 * Checks readPcmWav against WAV files assembled in memory: good files must give back their format
 * and length, bad ones must be refused with one exact sentence. A Wav holds the fields of a file
 * and works out the sizes that a case leaves unset, so a lambda passed to wav() can break one
 * field and keep the rest consistent. The _data functions turn such files into rows, and Qt Test
 * runs the matching test once for each row. Refused files also go through
 * SinkAudioOutput::fromWav, which has to give the same sentence. The last test cuts a good file at
 * each possible length.
 */
#include "voice/playback/SinkAudioOutput.h"
#include "voice/playback/WavReader.h"

#include "voice/VoiceClip.h"

#include <QTest>
#include <QtEndian>

#include <functional>
#include <vector>

using VorlaShell::PcmAudio;
using VorlaShell::readPcmWav;

namespace {

QByteArray u16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray u32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// `size` replaces the size field alone; the body and its padding still follow the real length.
// That lets a case claim more bytes than it holds.
QByteArray chunk(const QByteArray& id, const QByteArray& body, std::optional<quint32> size = {})
{
    QByteArray bytes = id + u32(size.value_or(quint32(body.size()))) + body;
    // The pad byte is not counted in the size field: a body of "abc" gives a size of 3 but a chunk
    // of 12 bytes, 8 of header, 3 of body and 1 of padding.
    if (body.size() % 2 == 1)
        bytes += '\0';
    return bytes;
}

// A WAV file built field by field, so each case changes only what it is about.
struct Wav {
    quint16 tag = 1;
    quint16 channels = 1;
    quint32 sampleRate = 16'000;
    quint16 bits = 16;
    // Left empty, these two are derived in formatChunk() from the channels, bits and sample rate;
    // set, they are written as given, even when they contradict the rest.
    std::optional<quint32> byteRate;
    std::optional<quint16> blockAlign;
    QByteArray samples = QByteArray(3'200, '\x11'); // 0.1 s of mono 16 kHz
    // The size the "data" chunk claims. The bytes written are still those in `samples`.
    std::optional<quint32> dataSize;
    QByteArray before;  // chunks before "fmt "
    QByteArray between; // chunks between "fmt " and "data"
    std::optional<quint32> riffSize;
    bool dataFirst = false;

    QByteArray formatChunk() const
    {
        // Mono 16-bit gives 1 * 16 / 8 = 2 bytes a frame, stereo gives 4. The cast wraps for 65535
        // channels: 131070 becomes 65534, so that row expects the channel count to be refused
        // before the block size is looked at.
        const quint16 align = blockAlign.value_or(quint16(channels * bits / 8));
        // The byte rate follows the block size actually written, so 16000 Hz with 2-byte frames
        // gives 32000, and a block size set by hand carries over into it.
        return chunk("fmt ", u16(tag) + u16(channels) + u32(sampleRate) +
                                 u32(byteRate.value_or(sampleRate * align)) + u16(align) +
                                 u16(bits));
    }

    QByteArray bytes() const
    {
        const QByteArray data = chunk("data", samples, dataSize);
        // With dataFirst the two chunks swap places while `before` and `between` keep theirs.
        const QByteArray body = dataFirst ? before + data + between + formatChunk()
                                          : before + formatChunk() + between + data;
        // The RIFF size counts "WAVE" and the chunks but not the 8 bytes of "RIFF" and the size
        // itself. The default file has 24 + 3208 bytes of chunks, so it claims 3236 and is 3244
        // bytes long.
        return "RIFF" + u32(riffSize.value_or(quint32(body.size() + 4))) + "WAVE" + body;
    }
};

// The default file with some fields changed.
Wav wav(const std::function<void(Wav&)>& change)
{
    Wav file;
    change(file);
    return file;
}

} // namespace

class TestWavReader : public QObject {
    Q_OBJECT

private slots:
    void readsPcm_data()
    {
        // The names and types here must match the QFETCH calls in readsPcm(), and each row must
        // stream its values in this order.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("sampleBytes");
        QTest::addColumn<double>("seconds");

        QTest::newRow("mono 16 kHz") << Wav{}.bytes() << 16'000 << 1 << 3'200 << 0.1;
        const Wav stereo = wav([](Wav& w) {
            w.channels = 2;
            w.sampleRate = 48'000;
            // 19200 bytes at 4 bytes a frame are 4800 frames, which last 0.1 s at 48 kHz.
            w.samples = QByteArray(19'200, 'x');
        });
        QTest::newRow("stereo 48 kHz") << stereo.bytes() << 48'000 << 2 << 19'200 << 0.1;
        // An odd-sized chunk is padded to an even length; the reader must skip the pad byte.
        const Wav listed = wav([](Wav& w) {
            // Both bodies are odd, 3 and 13 bytes, so a pad byte stands before "fmt " and another
            // before "data".
            w.before = chunk("junk", "abc");
            w.between = chunk("LIST", "INFOisft12345");
        });
        QTest::newRow("other chunks around") << listed.bytes() << 16'000 << 1 << 3'200 << 0.1;
        // The tail is added after bytes() has worked out the RIFF size, so it lies outside what
        // the file claims to hold.
        QTest::newRow("bytes after the RIFF chunk ignored")
            << Wav{}.bytes() + "tail" << 16'000 << 1 << 3'200 << 0.1;
        // A format chunk of 18 bytes (cbSize 0), as some writers make.
        const Wav extended;
        // The size is summed by hand: 4 for "WAVE", 8 + 18 for the format chunk, 8 for the data
        // header and 3200 for the samples. mid(8) drops the id and size of the ready-made format
        // chunk, leaving its 16-byte body to be extended by two bytes.
        const QByteArray withExtension = "RIFF" + u32(quint32(4 + 26 + 8 + 3'200)) + "WAVE" +
                                         chunk("fmt ", extended.formatChunk().mid(8) + u16(0)) +
                                         chunk("data", extended.samples);
        QTest::newRow("18-byte format chunk") << withExtension << 16'000 << 1 << 3'200 << 0.1;
    }
    void readsPcm()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, sampleRate);
        QFETCH(int, channels);
        QFETCH(int, sampleBytes);
        QFETCH(double, seconds);

        const auto audio = readPcmWav(file);
        // The conditional keeps error() from being called on a result that holds audio.
        QVERIFY2(audio.has_value(), qPrintable(audio ? QString() : audio.error()));
        QCOMPARE(audio->sampleRate, sampleRate);
        QCOMPARE(audio->channelCount, channels);
        QCOMPARE(audio->samples.size(), sampleBytes);
        // QCOMPARE compares doubles with a small tolerance, so the division behind the duration
        // need not give exactly 0.1.
        QCOMPARE(audio->seconds(), seconds);
        QCOMPARE(audio->format().sampleFormat(), QAudioFormat::Int16);
        QCOMPARE(audio->format().sampleRate(), sampleRate);
        QCOMPARE(audio->format().channelCount(), channels);
    }

    // What the recorder makes is what the player must read back, sample for sample.
    void readsTheRecordersClips()
    {
        std::vector<float> samples(8'000);
        // A ramp from -0.5 up to 0.49 that starts again every 100 samples, which keeps the input
        // inside the range from -1 to 1.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = float(i % 100) / 100.0f - 0.5f;
        const auto clip = RorUdad::VoiceClip::fromSamples(samples);
        QVERIFY(clip.has_value());
        const auto audio = readPcmWav(clip->data());
        QVERIFY2(audio.has_value(), qPrintable(audio ? QString() : audio.error()));
        QCOMPARE(audio->sampleRate, RorUdad::VoiceClip::sampleRate);
        QCOMPARE(audio->channelCount, 1);
        QCOMPARE(audio->frameCount(), qint64(samples.size()));
        QCOMPARE(audio->seconds(), clip->seconds());
    }

    void refusesBadFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("reason");

        QTest::newRow("empty") << QByteArray() << "The audio is empty.";
        // The length is passed because the literal contains a zero byte, at which the constructor
        // would otherwise stop. The same holds for the "AVI " row.
        QTest::newRow("header cut")
            << QByteArray("RIFF\x10\0", 6) << "The audio is truncated inside its RIFF header.";
        QTest::newRow("not RIFF") << QByteArray("OggS0000WAVEfmt ")
                                  << "The audio is not a RIFF/WAVE file.";
        QTest::newRow("not WAVE") << QByteArray("RIFF\x04\0\0\0AVI ", 12)
                                  << "The audio is not a RIFF/WAVE file.";
        const QByteArray whole = Wav{}.bytes();
        // The cut leaves the size field alone: it still says 3236, while 3144 - 8 = 3136 bytes
        // follow it.
        QTest::newRow("file cut short")
            << whole.left(whole.size() - 100)
            << QString("The audio is truncated: its RIFF size is %1 bytes, but only %2 follow.")
                   .arg(whole.size() - 8)
                   .arg(whole.size() - 108);
        QTest::newRow("huge RIFF size")
            << wav([](Wav& w) { w.riffSize = 0xFFFFFFFF; }).bytes()
            << QString("The audio is truncated: its RIFF size is 4294967295 bytes, but only %1 "
                       "follow.")
                   .arg(whole.size() - 8);
        // Two bytes cannot even hold the four of "WAVE", so the size is refused although more
        // bytes follow than it claims.
        QTest::newRow("RIFF size below the WAVE tag")
            << wav([](Wav& w) { w.riffSize = 2; }).bytes()
            << QString("The audio is truncated: its RIFF size is 2 bytes, but only %1 follow.")
                   .arg(whole.size() - 8);
        QTest::newRow("huge data size")
            << wav([](Wav& w) { w.dataSize = 0xFFFFFFFF; }).bytes()
            << "The audio is truncated: the \"data\" chunk claims 4294967295 bytes, but only "
               "3200 follow.";
        // What follows the "LIST" header is its 4 real bytes and the whole data chunk of 8 + 3200,
        // hence 3212. A size this close to the 32-bit limit would wrap if a reader added to it in
        // 32 bits.
        QTest::newRow("huge chunk size before the data")
            << wav([](Wav& w) { w.between = chunk("LIST", "abcd", 0xFFFFFFF0); }).bytes()
            << "The audio is truncated: the \"LIST\" chunk claims 4294967280 bytes, but only "
               "3212 follow.";
        QTest::newRow("chunk header cut") << wav([](Wav& w) {
                                                 w.samples = {};
                                                 // Counts "WAVE", the format chunk and half of the
                                                 // next chunk's header. The file is then cut to 8 +
                                                 // 32 = 40 bytes, so the RIFF size agrees with it and
                                                 // the fault shows up at the chunk header instead.
                                                 w.riffSize = 4 + 24 + 4;
                                             })
                                                 .bytes()
                                                 .left(8 + 4 + 24 + 4)
                                          << "The audio is truncated inside a chunk header.";
        QTest::newRow("float samples") << wav([](Wav& w) {
                                              w.tag = 3;
                                              w.bits = 32;
                                          }).bytes()
                                       << "The audio is not integer PCM (format tag 3).";
        QTest::newRow("extensible format") << wav([](Wav& w) { w.tag = 0xFFFE; }).bytes()
                                           << "The audio is not integer PCM (format tag 65534).";
        QTest::newRow("8-bit") << wav([](Wav& w) { w.bits = 8; }).bytes()
                               << "The audio has 8-bit samples, not 16-bit.";
        QTest::newRow("24-bit") << wav([](Wav& w) { w.bits = 24; }).bytes()
                                << "The audio has 24-bit samples, not 16-bit.";
        QTest::newRow("no channels") << wav([](Wav& w) {
                                            w.channels = 0;
                                            // Zero channels would derive a block size of 0; a
                                            // plausible 2 leaves the channel count as the thing to
                                            // refuse.
                                            w.blockAlign = 2;
                                        }).bytes()
                                     << "The audio has 0 channels.";
        QTest::newRow("65535 channels")
            << wav([](Wav& w) { w.channels = 0xFFFF; }).bytes() << "The audio has 65535 channels.";
        QTest::newRow("no sample rate") << wav([](Wav& w) { w.sampleRate = 0; }).bytes()
                                        << "The audio's sample rate of 0 Hz is out of range.";
        QTest::newRow("huge sample rate")
            << wav([](Wav& w) {
                   w.sampleRate = 0xFFFFFFFF;
                   // The derived product would wrap in 32 bits. The rate has to be refused before
                   // the byte rate is compared, or the row would get the other sentence.
                   w.byteRate = 0;
               }).bytes()
            << "The audio's sample rate of 4294967295 Hz is out of range.";
        // The byte rate is derived from this 4 as well, so those two agree with each other; the
        // conflict is with one channel of 16 bits, which needs 2.
        QTest::newRow("block align contradicts")
            << wav([](Wav& w) { w.blockAlign = 4; }).bytes()
            << "The audio's block size or byte rate contradicts its format.";
        QTest::newRow("byte rate contradicts")
            << wav([](Wav& w) { w.byteRate = 1; }).bytes()
            << "The audio's block size or byte rate contradicts its format.";
        // The RIFF size is right, 4 for "WAVE" and 8 + 8 for the chunk, so the 8-byte body is the
        // one thing wrong.
        QTest::newRow("short format chunk")
            << QByteArray("RIFF" + u32(4 + 16) + "WAVE" + chunk("fmt ", QByteArray(8, '\0')))
            << "The audio's format chunk is too short.";
        QTest::newRow("two format chunks")
            << wav([](Wav& w) { w.between = Wav{}.formatChunk(); }).bytes()
            << "The audio has two format chunks.";
        QTest::newRow("samples before format") << wav([](Wav& w) { w.dataFirst = true; }).bytes()
                                               << "The audio's samples come before its format.";
        QTest::newRow("no format chunk")
            << QByteArray("RIFF" + u32(4 + 12) + "WAVE" + chunk("LIST", "abcd"))
            << "The audio has no format chunk.";
        const QByteArray formatOnly = Wav{}.formatChunk();
        QTest::newRow("no data chunk")
            << QByteArray("RIFF" + u32(quint32(4 + formatOnly.size())) + "WAVE" + formatOnly)
            << "The audio has no data chunk.";
        QTest::newRow("no samples")
            << wav([](Wav& w) { w.samples = {}; }).bytes() << "The audio holds no samples.";
        QTest::newRow("half a sample frame") << wav([](Wav& w) {
                                                    w.channels = 2;
                                                    // Stereo frames take 4 bytes: 3202 is 800 frames and
                                                    // 2 bytes over. The number is even, so no pad byte
                                                    // comes into it.
                                                    w.samples = QByteArray(3'202, 'x');
                                                }).bytes()
                                             << "The audio is truncated inside a sample frame.";
    }
    void refusesBadFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, reason);

        const auto audio = readPcmWav(file);
        // Stops the row here if the file was accepted, as there would be no error to read below.
        QVERIFY(!audio.has_value());
        QCOMPARE(audio.error(), reason);
        // The production output refuses the same file with the same sentence.
        const auto output = VorlaShell::SinkAudioOutput::fromWav(file);
        QVERIFY(!output.has_value());
        QCOMPARE(output.error(), reason);
    }

    // Every cut of a good file, at every byte, is refused: none is read past its end.
    void everyTruncationFails()
    {
        const QByteArray whole = wav([](Wav& w) {
                                     w.before = chunk("junk", "abc");
                                     w.samples = QByteArray(64, 'x');
                                 }).bytes();
        // The uncut file must be good, or the refusals below would prove nothing about the cuts.
        QVERIFY(readPcmWav(whole).has_value());
        // The file is 120 bytes long, so the lengths run from 0 to 119. They cover cuts in the
        // RIFF header, in both chunk headers, in the padding and in the samples.
        for (qsizetype length = 0; length < whole.size(); ++length) {
            const auto audio = readPcmWav(QByteArrayView(whole).first(length));
            QVERIFY2(!audio.has_value(), qPrintable(QString::number(length)));
            QVERIFY(!audio.error().isEmpty());
        }
    }
};

// Runs without a GUI application. The moc file is included below because a class with Q_OBJECT is
// defined in this source file.
QTEST_GUILESS_MAIN(TestWavReader)
#include "tst_wav_reader.moc"
