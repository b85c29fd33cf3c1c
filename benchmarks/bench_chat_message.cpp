// Cost of decoding a chat message beside the cost of parsing its JSON text.
//
// The decoder runs on every frame of the chat socket and over every page of history, so
// own work should stay within the cost of the parse it follows. The last line printed is
// "decode/parse ratio: X", X = decode of a parsed object / parse, over median CPU times.
// (Parse and decode together, less the parse, gives the same figure with twice the noise.)
// Stable figures: --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true

#include "wire/ChatMessage.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace VorlaCore;

namespace {

const QByteArray& messageBytes()
{
    static const QByteArray bytes = [] {
        QFile file(QStringLiteral(VORLA_CHAT_FIXTURE));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", VORLA_CHAT_FIXTURE);
        return file.readAll();
    }();
    return bytes;
}

void BM_Parse(benchmark::State& state)
{
    const QByteArray& bytes = messageBytes();
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_Parse);

void BM_ParseAndDecode(benchmark::State& state)
{
    const QByteArray& bytes = messageBytes();
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        auto message = ChatMessage::fromJson(document.object());
        if (!message)
            state.SkipWithError("the fixture does not decode");
        benchmark::DoNotOptimize(message);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ParseAndDecode);

// The decoder alone, over an object parsed once: the number to profile.
void BM_DecodeParsed(benchmark::State& state)
{
    const QJsonObject object = QJsonDocument::fromJson(messageBytes()).object();
    for (auto _ : state) {
        auto message = ChatMessage::fromJson(object);
        benchmark::DoNotOptimize(message);
    }
}
BENCHMARK(BM_DecodeParsed);

void BM_Encode(benchmark::State& state)
{
    const ChatMessage message =
        ChatMessage::fromJson(QJsonDocument::fromJson(messageBytes()).object()).value();
    for (auto _ : state) {
        QJsonObject object = message.toJson();
        benchmark::DoNotOptimize(object);
    }
}
BENCHMARK(BM_Encode);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [](const RatioReporter& reporter) {
        printRatio(reporter, "decode/parse ratio", "BM_DecodeParsed", "BM_Parse");
    });
}
