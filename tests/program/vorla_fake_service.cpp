// The fake service of tests/support as a process of its own, for scripts that run the test
// program signed in (scripts/perf-launch.sh). Test-only.
//
//   vorla-fake-service
//
// Serves https on 127.0.0.1 with the test certificate (tests/fixtures/tls/loopback.crt):
// the member, one agent, an empty history and a chat page whose composer takes the keys, so
// that an open chat shows its caret blinking as the service's page does; every chat socket is
// told it is ready. Prints its origin on the first line of standard output, then runs until ended.

#include "FakeService.h"
#include "Fixtures.h"

#include <QCoreApplication>
#include <QWebSocket>

#include <cstdio>

using VorlaTest::FakeService;
using VorlaTest::ScriptedResponse;

namespace {

// A conversation above a composer that fills the page's bottom.
const QByteArray chatPage = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Chat</title>
<style>
html, body { margin: 0; height: 100%; font: 15px sans-serif; }
body { display: flex; flex-direction: column; }
main { flex: 1; padding: 16px; overflow: auto; }
textarea { margin: 12px; height: 56px; resize: none; font: inherit; }
</style></head>
<body><main><p>Chat</p></main>
<textarea autofocus aria-label="Message your assistant"></textarea></body></html>
)";

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    FakeService service;
    service.serveTls();
    service.route("GET", "/api/v1/me",
                  ScriptedResponse::json(200, VorlaTest::fixtureBytes("wire/identity.json")));
    service.route("GET", "/api/v1/agents",
                  ScriptedResponse::json(
                      200, R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"Assistant",)"
                           R"("runtime":"assistant","createdByCurrentUser":true}])"));
    service.route("GET", "/api/v1/agents/0f8fad5b-d9cb-469f-a165-70867728950e/webchat/history",
                  ScriptedResponse::json(200, R"({"messages":[]})"));
    service.route("GET", "/agent", ScriptedResponse::html(chatPage));
    QObject::connect(&service, &FakeService::webSocketConnected, [](QWebSocket* socket) {
        socket->sendTextMessage(QStringLiteral(R"({"type":"ready","watermark":"wm_1"})"));
    });
    // Long runs would otherwise hold every socket the program ever opened.
    QObject::connect(
        &service, &FakeService::webSocketConnected, &service,
        [&service] { service.releaseWebSockets(4); }, Qt::QueuedConnection);
    std::printf("%s\n", qPrintable(service.origin()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
