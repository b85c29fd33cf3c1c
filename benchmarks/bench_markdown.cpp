// Cost of the Markdown block parser and the direction test on large previews. The parser is
// measured against splitting the same text into lines and trimming each (goal <= 4 at 1 MiB),
// and at 1, 2 and 4 MiB: the parse and the freeing of its blocks, as a caller pays both, should
// grow from 1 to 4 MiB no faster than splitting and trimming does (the ratio of their growths
// at most 1.2). The direction test is measured against a bare loop over the same code points (goal
// <= 1.2). The last lines printed are the ratios of medians.
//
// Why the growth is measured against splitting and trimming rather than as time per MiB: the
// parse does the same work for every MiB (its instructions per MiB are equal at 1 and 4 MiB
// within a per cent, counted with callgrind), yet its time per MiB grows from 1 to 4 MiB, most
// on a quiet machine with fast caches: at 1 MiB its 2 MB of UTF-16 and the blocks it writes
// stay in the caches, at 4 MiB they do not. Glibc adds its share: blocks freed between the
// timed parses are merged into larger chunks only at the next large allocation, inside the
// next parse, over a heap four times as large. Splitting and trimming allocates one text a
// line and pays the same; a parse that grows faster than it does more work per MiB.

#include "RatioReporter.h"

#include "text/MarkdownBlocks.h"
#include "text/TextDirection.h"

#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>

using namespace VorlaCore;

namespace {

constexpr qsizetype mebibyte = 1024 * 1024;

// A preview of every block form, mostly prose, repeated to `bytes` UTF-16 units or more.
QString markdown(qsizetype bytes)
{
    const QString sample = QStringLiteral(
        "# Quarterly report\n"
        "Revenue grew in **every** region, led by the north and the west, while costs\n"
        "stayed flat across the year and support answered faster than before.\n"
        "\n"
        "## Highlights\n"
        "- New customers: 42\n"
        "* Churn down by a third\n"
        "1. Plan the next quarter\n"
        "2) Ship the new importer\n"
        "> Numbers are unaudited.\n"
        "| Region | Total |\n"
        "|:------|------:|\n"
        "| North | 12 |\n"
        "| West | 9 |\n"
        "---\n"
        "```\n"
        "    let total = rows.reduce(0, +)\n"
        "```\n"
        "<div>dropped</div>\n"
        "The team thanks everyone who took part in the survey and sent comments.\n"
        "\n");
    QString text;
    text.reserve(bytes + sample.size());
    while (text.size() < bytes)
        text += sample;
    return text;
}

const QString& text(qsizetype mebibytes)
{
    static const QString one = markdown(mebibyte);
    static const QString two = markdown(2 * mebibyte);
    static const QString four = markdown(4 * mebibyte);
    return mebibytes == 1 ? one : mebibytes == 2 ? two : four;
}

void BM_SplitAndTrim(benchmark::State& state)
{
    const QString& source = text(state.range(0));
    for (auto _ : state) {
        qsizetype total = 0;
        for (const QString& line : source.split(u'\n'))
            total += line.trimmed().size();
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_SplitAndTrim)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// The parse alone: the blocks are freed outside the timing (though glibc finishes part of
// that freeing in the next parse).
void BM_ParseMarkdownBlocks(benchmark::State& state)
{
    const QString& source = text(state.range(0));
    for (auto _ : state) {
        std::optional<QList<MarkdownBlock>> blocks = parseMarkdownBlocks(source);
        benchmark::DoNotOptimize(blocks);
        state.PauseTiming();
        blocks.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ParseMarkdownBlocks)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// The parse and the freeing of its blocks, as a caller pays for both.
void BM_ParseAndFreeMarkdownBlocks(benchmark::State& state)
{
    const QString& source = text(state.range(0));
    for (auto _ : state) {
        QList<MarkdownBlock> blocks = parseMarkdownBlocks(source);
        benchmark::DoNotOptimize(blocks);
    }
}
BENCHMARK(BM_ParseAndFreeMarkdownBlocks)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_CodePointLoop(benchmark::State& state)
{
    const QString& source = text(1);
    for (auto _ : state) {
        char32_t sum = 0;
        for (qsizetype i = 0; i < source.size(); ++i) {
            char32_t c = source[i].unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < source.size() &&
                source[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(source[i].unicode(), source[i + 1].unicode());
                ++i;
            }
            sum += c;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_CodePointLoop)->Unit(benchmark::kMillisecond);

void BM_IsRightToLeft(benchmark::State& state)
{
    const QString& source = text(1);
    for (auto _ : state) {
        bool rightToLeft = TextDirection::isRightToLeft(source);
        benchmark::DoNotOptimize(rightToLeft);
    }
}
BENCHMARK(BM_IsRightToLeft)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [](const RatioReporter& reporter) {
        printRatio(reporter, "parse/split-and-trim ratio at 1 MiB", "BM_ParseMarkdownBlocks/1",
                   "BM_SplitAndTrim/1", "goal <= 4");
        // Time per MiB at 4 MiB over that at 1 MiB.
        const auto growth = [&reporter](const std::string& name) {
            const double one = reporter.median(name + "/1");
            const double four = reporter.median(name + "/4");
            return one > 0 && four > 0 ? four / (4 * one) : 0.0;
        };
        const double parseAndFree = growth("BM_ParseAndFreeMarkdownBlocks");
        const double splitAndTrim = growth("BM_SplitAndTrim");
        if (parseAndFree > 0 && splitAndTrim > 0)
            std::printf("parse and free over split-and-trim, growth from 1 to 4 MiB: %.2f "
                        "(goal <= 1.2)\n",
                        parseAndFree / splitAndTrim);
        const auto perMiB = [](const char* label, double value) {
            if (value > 0)
                std::printf("%s time per MiB, 4 MiB over 1 MiB: %.2f (printed, not a goal)\n",
                            label, value);
        };
        perMiB("parse", growth("BM_ParseMarkdownBlocks"));
        perMiB("parse and free", parseAndFree);
        perMiB("split-and-trim", splitAndTrim);
        printRatio(reporter, "isRightToLeft/code-point loop ratio", "BM_IsRightToLeft",
                   "BM_CodePointLoop", "goal <= 1.2");
    });
}
