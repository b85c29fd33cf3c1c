#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace VorlaShell {

// The loopback end of a browser sign-in: listens on 127.0.0.1 at a port the system picks and
// takes exactly one redirect, a GET of "/". Any other request (another path or method, a
// malformed head) is answered with an error status, an oversized head closes its connection,
// and neither changes anything, since
// any local process can connect to the port. Once the redirect is taken, the listener and
// every other connection close and the browser gets a static page.
class LoopbackRedirect final : public QObject {
    Q_OBJECT
public:
    using Taken = std::function<void(const QUrlQuery& query)>;

    // A request head larger than this is not a redirect from the browser.
    static constexpr qsizetype maxHeadBytes = 16 * 1024;
    // Connections held at once; more are closed as they come.
    static constexpr int maxConnections = 16;

    explicit LoopbackRedirect(QObject* parent = nullptr);
    ~LoopbackRedirect() override;

    // Starts listening; false when no port could be had. `taken` runs at most once.
    bool listen(Taken taken);
    // "http://127.0.0.1:PORT", the redirect URI of both requests of the sign-in.
    QString redirectUri() const;
    quint16 port() const { return m_port; }
    bool isListening() const;
    // Stops listening and drops every open connection without answering.
    void close();

    // The page the browser shows after the redirect, whatever the sign-in's outcome.
    static QByteArray donePage();

private:
    void accept();
    void read(QTcpSocket* socket);
    void answer(QTcpSocket* socket, QByteArrayView status, const QByteArray& body);
    void take(QTcpSocket* socket, const QUrlQuery& query);

    std::unique_ptr<QTcpServer> m_server;
    quint16 m_port = 0;
    Taken m_taken;
    // The head read so far of each connection that has not been answered.
    QHash<QTcpSocket*, QByteArray> m_heads;
};

} // namespace VorlaShell
