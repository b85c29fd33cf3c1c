// Cost of the shared formatter cache. CalendarTime::timeText takes the cache's lock, looks the
// formatter up by pattern and zone and formats under the formatter's own lock; the baseline
// reads the same text and formats it with one local ICU formatter, no cache and no lock. The
// last line printed is the ratio of the medians (goal <= 1.3).

#include "RatioReporter.h"

#include "calendar/CalendarTime.h"

#include <QString>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace VorlaCore;

namespace {

const QString instant = QStringLiteral("2024-03-05T16:45:00.250Z");
const QString zone = QStringLiteral("Europe/Berlin");

void BM_LocalFormatter(benchmark::State& state)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(u"h:mm a"), icu::Locale("en_US_POSIX"), status);
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"Europe/Berlin")));
    if (U_FAILURE(status))
        state.SkipWithError("no formatter");
    for (auto _ : state) {
        QString text;
        if (const auto date = CalendarTime::date(instant)) {
            icu::UnicodeString out;
            format.format(UDate(date->toMSecsSinceEpoch()), out);
            text = QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
        }
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_LocalFormatter)->Unit(benchmark::kMicrosecond);

void BM_CachedTimeText(benchmark::State& state)
{
    for (auto _ : state) {
        QString text = CalendarTime::timeText(instant, zone);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_CachedTimeText)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [](const RatioReporter& reporter) {
        printRatio(reporter, "cached/local formatter ratio", "BM_CachedTimeText",
                   "BM_LocalFormatter", "goal <= 1.3");
    });
}
