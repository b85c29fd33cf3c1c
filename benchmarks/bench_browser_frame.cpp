// Cost of accepting the largest frame beside the floor of touching its bytes once.
//
// The frame checks and building the BrowserFrame from a 1,000,000-byte answer, against one
// memcpy of the body: the frame shares the answer's bytes, so the ratio should stay at or
// below 0.1. The last line printed is that ratio over median CPU times.

#include "RatioReporter.h"

#include "browser/BrowserCalls.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

using namespace VorlaCore;

namespace {

constexpr qsizetype frameBytes = 1'000'000;

const Response& largestFrame()
{
    static const Response response{200,
                                   {{"Date", "Thu, 01 Jan 2026 12:00:00 GMT"},
                                    {"Content-Type", "image/jpeg"},
                                    {"Content-Length", "1000000"},
                                    {"x-skelvane-browser-frame-sequence", "118"},
                                    {"x-skelvane-browser-control-generation", "4"},
                                    {"x-skelvane-browser-frame-width", "1920"},
                                    {"x-skelvane-browser-frame-height", "1200"}},
                                   QByteArray(frameBytes, '\xFF')};
    return response;
}

void BM_Memcpy(benchmark::State& state)
{
    const QByteArray& body = largestFrame().body;
    std::vector<char> to(std::size_t(body.size()));
    for (auto _ : state) {
        std::memcpy(to.data(), body.constData(), to.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy);

void BM_FrameChecks(benchmark::State& state)
{
    const Response& response = largestFrame();
    for (auto _ : state) {
        auto frame = verifiedBrowserFrame(response);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_FrameChecks);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [](const RatioReporter& reporter) {
        printRatio(reporter, "frame checks/memcpy ratio", "BM_FrameChecks", "BM_Memcpy",
                   "goal <= 0.1", 4);
    });
}
