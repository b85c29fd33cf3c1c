#include "google/LoopbackRedirect.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>

namespace VorlaShell {

namespace {

Q_LOGGING_CATEGORY(lcLoopback, "ai.vorla.desktop.google.loopback")

// The query holds the authorization code: only percent-encoded ASCII is a query we read.
bool isPlainQuery(QByteArrayView query)
{
    for (const char c : query) {
        if (c < 0x21 || c > 0x7e)
            return false;
    }
    return true;
}

QByteArray statusPage(QByteArrayView status)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Vorla AI</title></head>"
           "<body><p>" +
           status.toByteArray() + "</p></body></html>\n";
}

} // namespace

LoopbackRedirect::LoopbackRedirect(QObject* parent) : QObject(parent) {}

LoopbackRedirect::~LoopbackRedirect()
{
    close();
}

bool LoopbackRedirect::listen(Taken taken)
{
    close();
    m_server = std::make_unique<QTcpServer>();
    if (!m_server->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        qCWarning(lcLoopback, "cannot listen on the loopback address: %s",
                  qUtf8Printable(m_server->errorString()));
        m_server.reset();
        return false;
    }
    m_port = m_server->serverPort();
    m_taken = std::move(taken);
    connect(m_server.get(), &QTcpServer::newConnection, this, &LoopbackRedirect::accept);
    return true;
}

QString LoopbackRedirect::redirectUri() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

bool LoopbackRedirect::isListening() const
{
    return m_server && m_server->isListening();
}

void LoopbackRedirect::close()
{
    m_taken = {};
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
    const QList<QTcpSocket*> open = m_heads.keys();
    m_heads.clear();
    for (QTcpSocket* socket : open) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

QByteArray LoopbackRedirect::donePage()
{
    return statusPage("You can close this tab and return to Vorla AI.");
}

void LoopbackRedirect::accept()
{
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        // The server goes when the redirect is taken; the answer must outlive it.
        socket->setParent(this);
        if (m_heads.size() >= maxConnections) {
            qCDebug(lcLoopback, "too many connections; one closed");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_heads.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (m_heads.remove(socket))
                socket->deleteLater();
        });
        read(socket);
    }
}

void LoopbackRedirect::read(QTcpSocket* socket)
{
    const auto head = m_heads.find(socket);
    if (head == m_heads.end())
        return;
    head->append(socket->read(maxHeadBytes + 1 - head->size()));
    const qsizetype end = head->indexOf("\r\n\r\n");
    if (end < 0) {
        if (head->size() > maxHeadBytes) {
            // No answer: closing with the rest unread would reset the connection under it.
            qCDebug(lcLoopback, "a request head too large; connection closed");
            m_heads.remove(socket);
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
        return;
    }

    const QByteArray requestLine = head->left(head->indexOf("\r\n"));
    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3 || !(parts[2] == "HTTP/1.1" || parts[2] == "HTTP/1.0") ||
        !parts[1].startsWith('/')) {
        answer(socket, "400 Bad Request", statusPage("Bad request."));
        return;
    }
    const QByteArray& target = parts[1];
    const qsizetype mark = target.indexOf('?');
    const QByteArray path = mark < 0 ? target : target.left(mark);
    const QByteArray query = mark < 0 ? QByteArray() : target.mid(mark + 1);
    if (path != "/") {
        answer(socket, "404 Not Found", statusPage("Not found."));
        return;
    }
    if (parts[0] != "GET") {
        answer(socket, "405 Method Not Allowed", statusPage("Method not allowed."));
        return;
    }
    if (!isPlainQuery(query)) {
        answer(socket, "400 Bad Request", statusPage("Bad request."));
        return;
    }
    take(socket, QUrlQuery(QString::fromLatin1(query)));
}

void LoopbackRedirect::answer(QTcpSocket* socket, QByteArrayView status, const QByteArray& body)
{
    m_heads.remove(socket);
    socket->disconnect(this);
    // The socket lets itself go once its answer is out, whatever becomes of the listener.
    socket->setParent(nullptr);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::errorOccurred, socket, &QObject::deleteLater);
    QByteArray response = "HTTP/1.1 " + status.toByteArray() +
                          "\r\n"
                          "Content-Type: text/html; charset=utf-8\r\n"
                          "Content-Length: " +
                          QByteArray::number(body.size()) +
                          "\r\n"
                          "Cache-Control: no-store\r\n"
                          "Referrer-Policy: no-referrer\r\n"
                          "Connection: close\r\n\r\n" +
                          body;
    socket->write(response);
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

void LoopbackRedirect::take(QTcpSocket* socket, const QUrlQuery& query)
{
    Taken taken = std::move(m_taken);
    answer(socket, "200 OK", donePage());
    // One redirect only: nobody else reaches the port from here on.
    close();
    if (taken)
        taken(query);
}

} // namespace VorlaShell
