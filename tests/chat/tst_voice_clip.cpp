/*
 * Pins down how float samples become a 16-bit mono WAV clip at 16,000 samples a second. Most tests
 * build a clip through one helper and read its bytes back at fixed offsets. The conversion is also
 * run directly, with each instruction set the processor offers, against a table of expected values
 * and against the one-sample conversion. The remaining tests cover the length limit, the ids and
 * the media attached after a clip is built.
 */
#include "voice/PcmSamples.h"
#include "voice/VoiceClip.h"

#include <QTest>
#include <QtEndian>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace RorUdad;

namespace {

// Decodes little-endian on any host and accepts unaligned offsets. Nothing checks bounds, so
// offset + 4 must not exceed the size of the data.
quint32 u32At(const QByteArray& data, qsizetype offset)
{
    return qFromLittleEndian<quint32>(data.constData() + offset);
}

quint16 u16At(const QByteArray& data, qsizetype offset)
{
    return qFromLittleEndian<quint16>(data.constData() + offset);
}

// Samples follow the 44-byte header at two bytes each, so index 3 is read from offset 50.
qint16 sampleAt(const QByteArray& data, qsizetype index)
{
    return qFromLittleEndian<qint16>(data.constData() + 44 + 2 * index);
}

// Stops the whole run on failure, because QVERIFY expands to a bare return and can't be used in a
// function that returns a value. Pass between 1 and 4,800,000 samples; other lengths are refused
// and have to be tested through fromSamples itself.
VoiceClip clipOf(std::vector<float> samples)
{
    auto clip = VoiceClip::fromSamples(samples);
    if (!clip)
        qFatal("building the clip failed");
    return *clip;
}

// Expected for both refusals, the empty recording as well as the one that is too long.
const QString tooLong = QStringLiteral("Record a voice message up to five minutes.");

using Instructions = PcmSamples::Instructions;

// The ways of converting this processor has, by name.
QList<std::pair<const char*, Instructions>> availableInstructions()
{
    QList<std::pair<const char*, Instructions>> ways;
    for (const auto& way :
         {std::pair{"portable", Instructions::Portable}, std::pair{"SSE2", Instructions::Sse2},
          std::pair{"AVX2", Instructions::Avx2}}) {
        // Ways the processor lacks are left out, since executing an unsupported instruction would
        // end the process instead of failing a test.
        if (PcmSamples::available(way.second))
            ways.append(way);
    }
    return ways;
}

// `samples` converted with `instructions`, after one byte, so the values sit at odd addresses
// as they do in a WAV file.
std::vector<qint16> convertedWith(Instructions instructions, const std::vector<float>& samples)
{
    // The conversion receives only a start pointer for its output, so the room must be right here:
    // 41 samples need 83 bytes, the leading one included.
    std::vector<char> bytes(1 + 2 * samples.size());
    PcmSamples::convert(instructions, samples, bytes.data() + 1);
    std::vector<qint16> values(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        values[i] = qFromLittleEndian<qint16>(bytes.data() + 1 + 2 * i);
    return values;
}

} // namespace

// Each test builds its own clips and keeps nothing in the class, so the tests can run alone or in
// any order.
class VoiceClipTest : public QObject {
    Q_OBJECT

private slots:
    void headerOfOneSample()
    {
        const VoiceClip clip = clipOf({0.0f});
        // The length at offset 4 counts what comes after it: 36 header bytes plus 2 of sample data
        // give 38, which is 8 less than the 46 bytes in total. The 32,000 is the byte rate, 16,000
        // samples of 2 bytes.
        const QByteArray expected = QByteArray::fromHex("52494646" // "RIFF"
                                                        "26000000" // 38
                                                        "57415645" // "WAVE"
                                                        "666d7420" // "fmt "
                                                        "10000000" // 16
                                                        "0100"     // PCM
                                                        "0100"     // one channel
                                                        "803e0000" // 16,000
                                                        "007d0000" // 32,000
                                                        "0200"     // frame
                                                        "1000"     // bits
                                                        "64617461" // "data"
                                                        "02000000" // 2
                                                        "0000");
        QCOMPARE(clip.data(), expected);
        QCOMPARE(clip.data().size(), 46);
        QCOMPARE(clip.seconds(), 1.0 / 16'000);
        QVERIFY(!clip.media());
    }

    void exactBytesOfSmallClip()
    {
        // Both scales, both ends and a negative zero, in recording order.
        const VoiceClip clip = clipOf({0.25f, -0.25f, 1.0f, -1.0f, -0.0f});
        // Positive samples are scaled by 32,767 and negative ones by 32,768, so 1.0 and -1.0 both
        // land on the ends of the 16-bit range. The low byte is stored first: 8192 is 0x2000 and
        // appears as 00 20.
        QCOMPARE(clip.data().mid(44), QByteArray::fromHex("0020"    // 8191.75 -> 8192
                                                          "00e0"    // -8192
                                                          "ff7f"    // 32767
                                                          "0080"    // -32768
                                                          "0000")); // -0 -> 0
        QCOMPARE(u32At(clip.data(), 4), 36u + 10u);
        QCOMPARE(u32At(clip.data(), 40), 10u);
        QCOMPARE(clip.data().size(), 54);
    }

    void conversion_data()
    {
        QTest::addColumn<float>("sample");
        QTest::addColumn<int>("value");

        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // The nearest floats on the far side of each limit's edge: this one is still in range and
        // reaches 32767 by rounding, while the one below -1 is out of range and must be clamped.
        const float below1 = std::nextafter(1.0f, 0.0f);
        const float belowMinus1 = std::nextafter(-1.0f, -2.0f);

        QTest::newRow("one") << 1.0f << 32767;
        QTest::newRow("2.5") << 2.5f << 32767;
        QTest::newRow("huge") << std::numeric_limits<float>::max() << 32767;
        QTest::newRow("just below one") << below1 << 32767;
        // Infinities become silence although the largest finite floats clamp to the ends. Clamping
        // before testing for them would turn +inf into 32767.
        QTest::newRow("+inf") << inf << 0;
        QTest::newRow("-inf") << -inf << 0;
        QTest::newRow("NaN") << nan << 0;
        QTest::newRow("negative NaN") << -nan << 0;
        QTest::newRow("minus one") << -1.0f << -32768;
        QTest::newRow("minus seven") << -7.0f << -32768;
        QTest::newRow("just below minus one") << belowMinus1 << -32768;
        QTest::newRow("most negative") << std::numeric_limits<float>::lowest() << -32768;
        QTest::newRow("zero") << 0.0f << 0;
        QTest::newRow("negative zero") << -0.0f << 0;
        QTest::newRow("denormal") << std::numeric_limits<float>::denorm_min() << 0;
        QTest::newRow("negative denormal") << -std::numeric_limits<float>::denorm_min() << 0;
        // 16,383.5 rounds away from zero on both sides.
        QTest::newRow("half") << 0.5f << 16384;
        QTest::newRow("minus half") << -0.5f << -16384;
        QTest::newRow("just below half") << std::nextafter(0.5f, 0.0f) << 16383;
        // Products of exactly 1.5 on each scale, and the float just beside each.
        QTest::newRow("1.5 / 32767") << float(1.5 / 32767.0) << 2;
        QTest::newRow("just under 1.5 / 32767") << std::nextafter(float(1.5 / 32767.0), 0.0f) << 1;
        QTest::newRow("-1.5 / 32768") << float(-1.5 / 32768.0) << -2;
        QTest::newRow("just above -1.5 / 32768")
            << std::nextafter(float(-1.5 / 32768.0), 0.0f) << -1;
        // The largest float below 0.5 / 32767: its product is below one half.
        QTest::newRow("tiny positive") << std::nextafter(float(0.5 / 32767.0), 0.0f) << 0;
        // A product of the largest float below one half, exactly (the negative scale is a power
        // of two): adding 0.5 instead of it would round the sum to one.
        QTest::newRow("product just short of minus one half")
            << std::nextafter(-0.5f, 0.0f) / 32768.0f << 0;
        // Single and double precision disagree here: the exact product is 24,576.49996 and
        // rounds down in double, while the single-precision product is 24,576.5. (Negative
        // samples are scaled by a power of two, so their product is exact either way.)
        QTest::newRow("float product rounds up") << 0.750038147f << 24577;
    }

    void conversion()
    {
        QFETCH(float, sample);
        QFETCH(int, value);
        const VoiceClip clip = clipOf({sample});
        QCOMPARE(int(sampleAt(clip.data(), 0)), value);
        // In every lane of each way's vectors and in the samples left after them.
        for (const auto& [name, instructions] : availableInstructions()) {
            // The value is repeated 41 times so that it meets block loops and their remainders: 41
            // is five blocks of 8 with 1 left over, or two blocks of 16 with 9 left over.
            const std::vector<qint16> values = convertedWith(instructions, std::vector(41, sample));
            for (std::size_t i = 0; i < values.size(); ++i)
                QVERIFY2(values[i] == value,
                         qPrintable(u"%1, sample %2: %3"_qs.arg(name).arg(i).arg(values[i])));
        }
    }

    // Every way of converting gives what the one-sample conversion gives, over floats spread
    // across every exponent and sign, NaN and the infinities among them.
    void everyWayAgreesAcrossTheFloats()
    {
        std::vector<float> floats;
        // The counter is 64 bits wide because a 32-bit one would wrap round and never exceed the
        // limit. A step of 9973 visits about 430,000 bit patterns, some 841 for each pairing of
        // sign and exponent.
        for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 9973) {
            const auto pattern = std::uint32_t(bits);
            float sample;
            // Copies the bits unchanged; a cast would convert the number instead, and reading
            // through a float pointer would break the aliasing rules.
            std::memcpy(&sample, &pattern, sizeof sample);
            floats.push_back(sample);
        }
        for (const auto& [name, instructions] : availableInstructions()) {
            const std::vector<qint16> values = convertedWith(instructions, floats);
            for (std::size_t i = 0; i < floats.size(); ++i) {
                // Compares the integer results, not the floats, so NaN inputs need no special
                // case.
                if (values[i] != PcmSamples::fromFloat(floats[i]))
                    QFAIL(qPrintable(u"%1 gives %2 for %3, one at a time %4"_qs.arg(name)
                                         .arg(values[i])
                                         .arg(double(floats[i]))
                                         .arg(PcmSamples::fromFloat(floats[i]))));
            }
        }
        // This processor's fastest way is among them: x86-64 always has SSE2.
#if defined(__x86_64__)
        QVERIFY(PcmSamples::available(Instructions::Sse2));
#endif
    }

    void singleAndDoublePrecisionDiffer()
    {
        // The fixture above really is the edge: in double precision it rounds down.
        QCOMPARE(std::lround(double(0.750038147f) * 32767.0), 24576L);
        QCOMPARE(0.750038147f * 32767.0f, 24576.5f);
    }

    void lengthLimit_data()
    {
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("none") << qsizetype(0) << false;
        // 300 seconds at 16,000 samples each make 4,800,000, and the limit itself is still
        // accepted.
        QTest::newRow("five minutes") << qsizetype(4'800'000) << true;
        QTest::newRow("one sample more") << qsizetype(4'800'001) << false;
    }

    void lengthLimit()
    {
        QFETCH(qsizetype, count);
        QFETCH(bool, accepted);
        const std::vector<float> samples(std::size_t(count), 0.25f);
        const auto clip = VoiceClip::fromSamples(samples);
        QCOMPARE(clip.has_value(), accepted);
        // A refused clip holds an error and no value, so the test must return before the checks
        // below dereference it.
        if (!accepted) {
            QCOMPARE(clip.error().kind(), VorlaCore::APIError::Kind::Operation);
            QCOMPARE(clip.error().errorDescription(), tooLong);
            return;
        }
        // 4,800,000 samples of 2 bytes plus the 44-byte header; the length at offset 4 is 8 less.
        QCOMPARE(clip->data().size(), 9'600'044);
        QCOMPARE(u32At(clip->data(), 4), 9'600'036u);
        QCOMPARE(u32At(clip->data(), 40), 9'600'000u);
        QCOMPARE(clip->seconds(), 300.0);
        QCOMPARE(int(sampleAt(clip->data(), 0)), 8192);
        // The last sample shows that the conversion ran to the end of the longest clip; a tail
        // left at zero would fail here.
        QCOMPARE(int(sampleAt(clip->data(), count - 1)), 8192);
    }

    void headerFieldsOfLongerClip()
    {
        const VoiceClip clip = clipOf(std::vector<float>(8'000, -0.5f));
        const QByteArray& d = clip.data();
        QCOMPARE(d.first(4), QByteArray("RIFF"));
        QCOMPARE(u32At(d, 4), 36u + 16'000u);
        // Reads two adjacent tags at once; the trailing space belongs to the four-character "fmt "
        // tag.
        QCOMPARE(d.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(u32At(d, 16), 16u);
        QCOMPARE(u16At(d, 20), quint16(1));
        QCOMPARE(u16At(d, 22), quint16(1));
        // This is the sample rate. The same number at offset 40 is the data size, 8,000 samples of
        // 2 bytes, and matches only because this clip lasts half a second.
        QCOMPARE(u32At(d, 24), 16'000u);
        QCOMPARE(u32At(d, 28), 32'000u);
        QCOMPARE(u16At(d, 32), quint16(2));
        QCOMPARE(u16At(d, 34), quint16(16));
        QCOMPARE(d.mid(36, 4), QByteArray("data"));
        QCOMPARE(u32At(d, 40), 16'000u);
        QCOMPARE(d.size(), 16'044);
        QCOMPARE(clip.seconds(), 0.5);
        for (qsizetype i = 0; i < 8'000; ++i)
            QCOMPARE(int(sampleAt(d, i)), -16384);
    }

    void everyClipHasItsOwnId()
    {
        // Both clips get identical samples and end up with identical bytes, so an id derived from
        // the content would fail this test.
        const VoiceClip a = clipOf({0.1f});
        const VoiceClip b = clipOf({0.1f});
        QVERIFY(!a.id().isNull());
        QVERIFY(a.id() != b.id());
        QCOMPARE(a.data(), b.data());
    }

    void mediaIsSetAfterUpload()
    {
        VoiceClip clip = clipOf({0.1f});
        // The 46 equals the size of a one-sample clip, 44 header bytes and 2 of data.
        const VorlaCore::ChatMessage::Conversation::Media media{
            QStringLiteral("med_1"), QStringLiteral("voice-note.wav"), QStringLiteral("audio/wav"),
            46, QStringLiteral("2024-05-16T10:00:00Z")};
        clip.setMedia(media);
        // The expected value is wrapped in an optional because a clip has no media until it is
        // set.
        QCOMPARE(clip.media(), std::optional(media));
        QCOMPARE(VoiceClip::mimeType, QStringView(u"audio/wav"));
        QCOMPARE(VoiceClip::fileName, QStringView(u"voice-note.wav"));
    }
};

// Runs without an application object, so tests added here can't rely on an event loop.
QTEST_APPLESS_MAIN(VoiceClipTest)
#include "tst_voice_clip.moc"
