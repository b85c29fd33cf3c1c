// Two figures of the live conversation against the fake service over loopback, with TLS and
// the real chat socket, as production runs it.
//
// Reply latency (real clock): the service writes an assistant "message" frame on a connected
// socket; the time until onReplyReady, less the watcher's 0.75 s, is our own work: the
// frame's way through the socket, decoding, merging and the watcher timer's lateness.
// Goal: under 5 ms.
//
// Reconnect memory (test clock): rounds of connect, "ready", catch-up, a close by the service
// with 1001, the session probe and the 2 s back-off. The heap in use after 1,000 rounds
// against after 10 should be equal within noise; the reading after 100 is printed too, past
// the warm-up of Qt's caches. The heap in use is glibc's count of allocated bytes
// (mallinfo2: uordblks + hblkhd) with a single arena, so that allocations of Qt's network
// threads are counted too; deferred deletions are run before each reading. glibc's
// per-thread caches of freed chunks are turned off (the program starts itself again with
// that tunable set): mallinfo2 counts the chunks they hold as in use, and they fill over
// hundreds of rounds, which read as a leak of 40 to 120 bytes a round where nothing is kept.
// The reply latency is taken without them too, which can only make it slower.

#include "RatioReporter.h"

#include "FakeService.h"
#include "Fixtures.h"
#include "ScriptedChat.h"
#include "TestClock.h"

#include "conversation/LiveConversation.h"

#include "api/APIClient.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTimer>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using RorUdad::LiveConversation;
using VorlaTest::FakeService;
using VorlaTest::ScriptedResponse;
using Connection = LiveConversation::Connection;
using SteadyClock = std::chrono::steady_clock;

namespace {

const QUuid agentId = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
const QByteArray historyPath =
    "/api/v1/agents/0f8fad5b-d9cb-469f-a165-70867728950e/webchat/history";
const QByteArray mePath = "/api/v1/me";
const QString readyFrame = QStringLiteral(R"({"type":"ready","watermark":"wm_1"})");

std::vector<double> g_replyWork; // seconds past the watcher's delay, one per reply
std::optional<std::size_t> g_heldAfter10;
std::optional<std::size_t> g_heldAfter100;
std::optional<std::size_t> g_heldAfter1000;

// Runs the event loop until `done` holds or `timeout` passes. The loop blocks between events,
// so waiting here adds nothing to what a callback measures itself. The deadline's timer goes
// with the wait: a single-shot timer aimed at the loop would stay behind for the whole
// `timeout`, and the reconnect rounds would count the waits of the last few seconds.
bool until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1ms);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(timeout);
    loop.exec();
    return done();
}

std::size_t heapInUse()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

QByteArray historyPage()
{
    QJsonArray messages;
    messages.append(VorlaTest::chatMessageJson(QStringLiteral("m1"), QStringLiteral("in"),
                                               QStringLiteral("What is on today?"), 1));
    messages.append(VorlaTest::chatMessageJson(QStringLiteral("m2"), QStringLiteral("out"),
                                               QStringLiteral("Two meetings and a call."), 2));
    return QJsonDocument(QJsonObject{{"messages", messages}}).toJson(QJsonDocument::Compact);
}

// The service, a client of it and a conversation with the real socket factory.
struct Loopback {
    FakeService service;
    VorlaCore::APIClient client;
    std::unique_ptr<LiveConversation> conversation;

    explicit Loopback(VorlaCore::Clock& clock) : client(tlsEndpoint(service))
    {
        service.route("GET", mePath,
                      ScriptedResponse::json(200, VorlaTest::fixtureBytes("wire/identity.json")));
        service.route("GET", historyPath, ScriptedResponse::json(200, historyPage()));
        conversation = std::make_unique<LiveConversation>(
            client, VorlaCore::Agent{agentId, "Vorla", "assistant", true, false}, clock);
    }

    static VorlaCore::Endpoint tlsEndpoint(FakeService& service)
    {
        service.serveTls();
        return service.endpoint();
    }

    // The service's side of connection `count` (1 first), once it is open.
    QWebSocket* server(std::size_t count)
    {
        if (!until([&] { return service.webSockets().size() >= count; }))
            return nullptr;
        return service.webSockets().at(count - 1).get();
    }

    bool connects(QWebSocket* server)
    {
        if (!server)
            return false;
        server->sendTextMessage(readyFrame);
        return until([this] { return conversation->connection() == Connection::Connected; });
    }
};

void BM_ReplyLatency(benchmark::State& state)
{
    Loopback loopback(VorlaCore::Clock::system());
    std::optional<SteadyClock::time_point> replied;
    loopback.conversation->onReplyReady = [&replied](const VorlaCore::ChatMessage&) {
        replied = SteadyClock::now();
    };
    loopback.conversation->start();
    QWebSocket* server = loopback.server(1);
    if (!loopback.connects(server)) {
        state.SkipWithError("the conversation did not connect");
        return;
    }

    qint64 sequence = 3;
    for (auto _ : state) {
        const QJsonObject message = VorlaTest::chatMessageJson(
            QStringLiteral("r%1").arg(sequence), QStringLiteral("out"),
            QStringLiteral("Here is the summary you asked for."), sequence);
        ++sequence;
        const QString frame =
            QString::fromUtf8(QJsonDocument(QJsonObject{{"type", "message"}, {"message", message}})
                                  .toJson(QJsonDocument::Compact));
        replied.reset();
        const SteadyClock::time_point sent = SteadyClock::now();
        server->sendTextMessage(frame);
        if (!until([&replied] { return replied.has_value(); })) {
            state.SkipWithError("no reply was handed over");
            return;
        }
        const double work =
            std::chrono::duration<double>(*replied - sent - LiveConversation::replyFirstCheck)
                .count();
        g_replyWork.push_back(work);
        state.SetIterationTime(std::max(work, 0.0));
    }
}
// Each reply waits 0.75 s of real time: a fixed, small count.
BENCHMARK(BM_ReplyLatency)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_ReconnectMemory(benchmark::State& state)
{
    for (auto _ : state) {
        VorlaTest::TestClock clock;
        Loopback loopback(clock);
        loopback.conversation->start();

        QWebSocket* server = loopback.server(1);
        for (int round = 1; round <= 1000; ++round) {
            if (!loopback.connects(server)) {
                state.SkipWithError("the conversation did not connect");
                return;
            }
            server->close(QWebSocketProtocol::CloseCodeGoingAway);
            // The probe answered, the back-off is waiting.
            if (!until([&] {
                    return clock.pendingCount() > 0 &&
                           !loopback.service.requestsTo(mePath).isEmpty();
                })) {
                state.SkipWithError("the conversation did not probe the session");
                return;
            }
            clock.advance(LiveConversation::backoffDelay(0));
            server = loopback.server(2);
            if (!server) {
                state.SkipWithError("the conversation did not reconnect");
                return;
            }
            // The fake service keeps what it saw; only the conversation's memory counts.
            loopback.service.clearRequests();
            loopback.service.releaseWebSockets(1);
            if (round == 10)
                g_heldAfter10 = heapInUse();
            if (round == 100)
                g_heldAfter100 = heapInUse();
        }
        g_heldAfter1000 = heapInUse();
        state.counters["held_after_10"] = double(*g_heldAfter10);
        state.counters["held_after_100"] = double(*g_heldAfter100);
        state.counters["held_after_1000"] = double(*g_heldAfter1000);
    }
}
BENCHMARK(BM_ReconnectMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Starts this program again with glibc's per-thread caches off, unless they are off already;
// returns only when that cannot be done, and the figures then say so.
void withoutThreadCaches(char** argv)
{
    static constexpr char tunable[] = "glibc.malloc.tcache_count=0";
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::strstr(tunables, tunable))
        return;
    const std::string value =
        tunables && *tunables ? std::string(tunables) + ':' + tunable : std::string(tunable);
    setenv("GLIBC_TUNABLES", value.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "Could not restart without glibc's thread caches: the heap figures "
                         "include what those caches hold.\n");
}

} // namespace

int main(int argc, char** argv)
{
    withoutThreadCaches(argv);
    // One heap for every thread, so that mallinfo2() sees all of it.
    mallopt(M_ARENA_MAX, 1);
    QCoreApplication app(argc, argv);
    // A line for every request would bury the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    FakeService::trustTestCertificate();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter; // for its context lines; no ratio is taken here
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    if (!g_replyWork.empty()) {
        std::vector<double> work = g_replyWork;
        std::sort(work.begin(), work.end());
        std::printf("message to onReplyReady less 0.75 s: median %.3f ms, max %.3f ms over %zu "
                    "replies (goal < 5 ms)\n",
                    work[work.size() / 2] * 1e3, work.back() * 1e3, work.size());
    }
    if (g_heldAfter10 && g_heldAfter1000) {
        const double growth = double(*g_heldAfter1000) - double(*g_heldAfter10);
        std::printf("heap in use after 10 reconnect rounds: %zu bytes, after 1000: %zu bytes "
                    "(%+.0f bytes, %+.1f bytes a round; goal: equal within noise)\n",
                    *g_heldAfter10, *g_heldAfter1000, growth, growth / 990.0);
    }
    // Qt's caches (TLS sessions, the HTTP connection) fill in the first rounds; a leak keeps
    // growing after them.
    if (g_heldAfter100 && g_heldAfter1000) {
        const double growth = double(*g_heldAfter1000) - double(*g_heldAfter100);
        std::printf("heap in use after 100 rounds: %zu bytes; from 100 to 1000: %+.0f bytes "
                    "(%+.1f bytes a round after warm-up; goal: 0 within noise)\n",
                    *g_heldAfter100, growth, growth / 900.0);
    }
    return 0;
}
