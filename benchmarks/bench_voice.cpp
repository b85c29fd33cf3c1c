// Cost of the two helpers of a voice message's road beside the floor of their work.
//
// Building the clip of the longest recording (five minutes, 4,800,000 samples) against a
// plain memcpy of its 9,600,044 output bytes: the conversion should stay within three
// times the copy. It reads twice the bytes it writes (four-byte floats in, two-byte values
// out), so moving its data alone costs about twice the copy; the conversion's vectors keep up
// with that (the processor's widest, printed). The reply preview of a 64 KiB message against one
// pass of the grapheme iterator over the same text. The last lines printed are the two ratios over
// median CPU times.

#include "RatioReporter.h"

#include "preview/ReplyPreview.h"
#include "voice/PcmSamples.h"
#include "voice/VoiceClip.h"

#include <QTextBoundaryFinder>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace RorUdad;

namespace {

constexpr std::size_t longestRecording = 4'800'000;

// A recording with quiet and loud passages, clipped peaks and the odd broken sample.
const std::vector<float>& samples()
{
    static const std::vector<float> recording = [] {
        std::vector<float> s(longestRecording);
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = 1.3f * std::sin(float(i) * 0.013f) * std::sin(float(i) * 0.00007f);
        for (std::size_t i = 0; i < s.size(); i += 100'003)
            s[i] = NAN;
        return s;
    }();
    return recording;
}

void BM_Memcpy(benchmark::State& state)
{
    const std::size_t bytes = 44 + 2 * longestRecording;
    const std::vector<char> from(bytes, 1);
    std::vector<char> to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * qint64(bytes));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

void BM_VoiceClip(benchmark::State& state)
{
    const std::vector<float>& recording = samples();
    for (auto _ : state) {
        auto clip = VoiceClip::fromSamples(recording);
        if (!clip)
            state.SkipWithError("the recording was refused");
        benchmark::DoNotOptimize(clip);
    }
    state.SetBytesProcessed(state.iterations() * qint64(44 + 2 * recording.size()));
}
BENCHMARK(BM_VoiceClip)->Unit(benchmark::kMillisecond);

// 64 KiB of UTF-8: prose with inline markup, links, emoji sequences and line breaks.
const VorlaCore::ChatMessage& longMessage()
{
    static const VorlaCore::ChatMessage message = [] {
        const QString piece = QStringLiteral(
            "Here is **the plan** for _Tuesday_: see [the notes](https://vorla.ai/n/1) and "
            "`make all`. \U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F1EB\U0001F1F7 "
            "caf\u00e9 \u2014 d\u00e9j\u00e0 vu!\n- next item \\*literal\\* &amp; more\n\n");
        QString text;
        while (text.toUtf8().size() + piece.toUtf8().size() <= 64 * 1024)
            text += piece;
        VorlaCore::ChatMessage m;
        m.id = QStringLiteral("m1");
        m.direction = QStringLiteral("out");
        m.text = text;
        return m;
    }();
    return message;
}

void BM_GraphemePass(benchmark::State& state)
{
    const QString& text = longMessage().text;
    for (auto _ : state) {
        QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
        qsizetype count = 0;
        while (clusters.toNextBoundary() >= 0)
            ++count;
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_GraphemePass)->Unit(benchmark::kMicrosecond);

void BM_ReplyPreview(benchmark::State& state)
{
    const VorlaCore::ChatMessage& message = longMessage();
    for (auto _ : state) {
        QString preview = ReplyPreview::text(message);
        benchmark::DoNotOptimize(preview);
    }
}
BENCHMARK(BM_ReplyPreview)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [](const RatioReporter& reporter) {
        using RorUdad::PcmSamples::Instructions;
        std::printf("clip converted with %s\n",
                    RorUdad::PcmSamples::available(Instructions::Avx2)   ? "AVX2"
                    : RorUdad::PcmSamples::available(Instructions::Sse2) ? "SSE2"
                                                                         : "portable code");
        printRatio(reporter, "clip/memcpy ratio", "BM_VoiceClip", "BM_Memcpy", "goal <= 3");
        printRatio(reporter, "preview/grapheme pass ratio", "BM_ReplyPreview", "BM_GraphemePass");
    });
}
