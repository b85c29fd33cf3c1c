// Cost of the Markdown block parser and the direction test on large previews. The parser is
// measured against splitting the same text into lines and trimming each (goal <= 4) and at
// 1, 2 and 4 MiB (time per MiB should stay flat: 4 MiB over 1 MiB within 1.0 to 1.2); the
// direction test against a bare loop over the same code points (goal <= 1.2). The last lines
// printed are the ratios of medians.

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
    const QString& source = text(1);
    for (auto _ : state) {
        qsizetype total = 0;
        for (const QString& line : source.split(u'\n'))
            total += line.trimmed().size();
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_SplitAndTrim)->Unit(benchmark::kMillisecond);

// The parse alone: the blocks are freed outside the timing.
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

// The parse and the freeing of its blocks, as a caller pays for both. Freeing tens of
// thousands of small texts costs glibc more per block as the heap grows (it merges its freed
// small chunks when larger ones are freed), so this grows somewhat faster than the parse.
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
                   "BM_SplitAndTrim", "goal <= 4");
        const auto perMiBGrowth = [&reporter](const char* label, const std::string& name,
                                              const char* goal) {
            const double one = reporter.median(name + "/1");
            const double four = reporter.median(name + "/4");
            if (one > 0 && four > 0)
                std::printf("%s time per MiB, 4 MiB over 1 MiB: %.2f (%s)\n", label,
                            four / (4 * one), goal);
        };
        perMiBGrowth("parse", "BM_ParseMarkdownBlocks", "goal 1.0 to 1.2");
        perMiBGrowth("parse and free", "BM_ParseAndFreeMarkdownBlocks", "printed, not a goal");
        printRatio(reporter, "isRightToLeft/code-point loop ratio", "BM_IsRightToLeft",
                   "BM_CodePointLoop", "goal <= 1.2");
    });
}
