// Cost of the chat stream's two hot paths: decoding a "message" frame of the chat socket,
// beside the cost of parsing its JSON text, and folding messages into the held list.
//
// Printed at the end:
//   "event decode/parse ratio: X": decode of a parsed "message" frame / the parse of its
//   bytes (medians of CPU time); the decoder's own work should stay within the parse.
//   "merge exponent ...: k": the slope of log(time) over log(held) from 1,000 to 10,000
//   held messages; 1.0 is linear, n log n reads as about 1.1 over that range.
// Stable figures: --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true

#include "wire/ChatEvent.h"
#include "wire/ChatHistory.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

using namespace VorlaCore;

namespace {

constexpr std::int64_t growthSizes[] = {1000, 2000, 5000, 10000};

const QByteArray& frameBytes()
{
    static const QByteArray bytes = [] {
        QFile file(QStringLiteral(VORLA_EVENT_FIXTURE));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", VORLA_EVENT_FIXTURE);
        return file.readAll();
    }();
    return bytes;
}

void BM_ParseFrame(benchmark::State& state)
{
    const QByteArray& bytes = frameBytes();
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ParseFrame);

// The decoder alone, over a frame parsed once: the number to profile.
void BM_DecodeParsedFrame(benchmark::State& state)
{
    const QJsonObject object = QJsonDocument::fromJson(frameBytes()).object();
    for (auto _ : state) {
        auto event = ChatEvent::fromJson(object);
        if (!event || !event->is<ChatEvent::Message>())
            state.SkipWithError("the fixture is not a message event");
        benchmark::DoNotOptimize(event);
    }
}
BENCHMARK(BM_DecodeParsedFrame);

// What the socket's receive path pays per frame.
void BM_DecodeFrame(benchmark::State& state)
{
    const QByteArray& bytes = frameBytes();
    for (auto _ : state) {
        auto event = ChatEvent::fromFrame(bytes);
        benchmark::DoNotOptimize(event);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DecodeFrame);

QString timeText(std::int64_t second)
{
    // One message a minute or so, from 2024-05-16 on; the form the service writes.
    const std::int64_t day = 16 + second / 86400 % 10;
    const std::int64_t rest = second % 86400;
    return QString::asprintf(
               "2024-05-%02lld T%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(day),
               static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
               static_cast<long long>(rest % 60), static_cast<long long>(second % 997))
        .remove(u' ');
}

ChatMessage storedMessage(std::int64_t i)
{
    ChatMessage m;
    m.id = QString::asprintf("msg_01HZX%019lld", static_cast<long long>(i * 7919 % 1000003));
    m.direction = i % 2 ? QStringLiteral("out") : QStringLiteral("in");
    m.text = QStringLiteral("Message text of ordinary length, a sentence or two of the chat.");
    m.createdAt = timeText(i * 61);
    m.sequence = i + 1;
    m.changeSequence = 9'000'000 + i;
    ChatMessage::Conversation c;
    c.channel = QStringLiteral("webchat");
    c.revision = 1;
    c.sourceId = QString::asprintf("src_%lld", static_cast<long long>(i));
    m.conversation = c;
    return m;
}

// `held` messages in display order, the last few of them optimistic sends without a
// sequence.
QList<ChatMessage> heldMessages(std::int64_t held)
{
    QList<ChatMessage> out;
    out.reserve(held);
    for (std::int64_t i = 0; i < held; ++i)
        out.append(storedMessage(i));
    for (std::int64_t i = 1; i <= 3 && i <= held; ++i) {
        ChatMessage& pending = out[held - i];
        pending.id = QString::asprintf("local-%lld", static_cast<long long>(i));
        pending.sequence.reset();
        pending.conversation.reset();
    }
    return out;
}

// `count` incoming messages: half new revisions of held ones, half new messages, one of
// which settles an optimistic send.
QList<ChatMessage> incomingMessages(std::int64_t held, std::int64_t count)
{
    std::mt19937 random(42);
    std::uniform_int_distribution<std::int64_t> pick(0, held - 4);
    QList<ChatMessage> out;
    out.reserve(count);
    for (std::int64_t i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            ChatMessage update = storedMessage(count >= held ? i : pick(random));
            update.conversation->revision = 2;
            out.append(update);
        } else {
            ChatMessage fresh = storedMessage(held + i);
            if (i == 1)
                fresh.conversation->sourceId = QStringLiteral("local-1");
            out.append(fresh);
        }
    }
    return out;
}

void BM_Merge(benchmark::State& state)
{
    const QList<ChatMessage> held = heldMessages(state.range(0));
    const QList<ChatMessage> incoming = incomingMessages(state.range(0), state.range(1));
    for (auto _ : state) {
        QList<ChatMessage> merged = mergeChatHistory(held, incoming);
        benchmark::DoNotOptimize(merged);
    }
}
BENCHMARK(BM_Merge)
    ->ArgNames({"held", "incoming"})
    ->Args({1000, 100})
    ->Args({2000, 100})
    ->Args({5000, 100})
    ->Args({10000, 100})
    ->Args({1000, 1000})
    ->Args({2000, 2000})
    ->Args({5000, 5000})
    ->Args({10000, 10000})
    ->Unit(benchmark::kMicrosecond);

// Least-squares slope of log(time) over log(held); 0 when a figure is missing.
double growthExponent(const RatioReporter& reporter, bool incomingLikeHeld)
{
    std::vector<std::pair<double, double>> points;
    for (const std::int64_t held : growthSizes) {
        const std::int64_t incoming = incomingLikeHeld ? held : 100;
        const double time = reporter.median("BM_Merge/held:" + std::to_string(held) +
                                            "/incoming:" + std::to_string(incoming));
        if (time <= 0)
            return 0;
        points.emplace_back(std::log(double(held)), std::log(time));
    }
    double mx = 0, my = 0;
    for (const auto& [x, y] : points) {
        mx += x;
        my += y;
    }
    mx /= double(points.size());
    my /= double(points.size());
    double sxy = 0, sxx = 0;
    for (const auto& [x, y] : points) {
        sxy += (x - mx) * (y - my);
        sxx += (x - mx) * (x - mx);
    }
    return sxy / sxx;
}

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [](const RatioReporter& reporter) {
        printRatio(reporter, "event decode/parse ratio", "BM_DecodeParsedFrame", "BM_ParseFrame");
        const auto print = [](const char* what, double microseconds) {
            if (microseconds > 0)
                std::printf("%s: %.0f us\n", what, microseconds);
        };
        print("merge of 100 into 10,000 held", reporter.median("BM_Merge/held:10000/incoming:100"));
        print("merge of 10,000 into 10,000 held",
              reporter.median("BM_Merge/held:10000/incoming:10000"));
        if (const double k = growthExponent(reporter, false))
            std::printf("merge exponent, 100 into 1,000..10,000 held: %.2f\n", k);
        if (const double k = growthExponent(reporter, true))
            std::printf("merge exponent, n into n for n = 1,000..10,000: %.2f\n", k);
    });
}
