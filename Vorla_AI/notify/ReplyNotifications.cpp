#include "notify/ReplyNotifications.h"

#include "brand/AppIcon.h"

#include "config/AppIdentity.h"
#include "preview/ReplyPreview.h"
#include "text/StrictText.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace VorlaShell {

namespace {

const QString serverName = QStringLiteral("org.freedesktop.Notifications");
const QString serverPath = QStringLiteral("/org/freedesktop/Notifications");
const QString serverInterface = QStringLiteral("org.freedesktop.Notifications");

// The "image-data" hint: width, height, row stride, alpha, bits per sample, channels and the
// RGBA bytes, in the order the desktop's notification servers read them.
QVariant imageData(const QImage& image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    QDBusArgument argument;
    argument.beginStructure();
    argument << rgba.width() << rgba.height() << int(rgba.bytesPerLine()) << true << 8 << 4
             << QByteArray(reinterpret_cast<const char*>(rgba.constBits()), rgba.sizeInBytes());
    argument.endStructure();
    return QVariant::fromValue(argument);
}

} // namespace

ReplyNotifications::ReplyNotifications(QDBusConnection bus, int callTimeoutMs, InstallKind install,
                                       QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_callTimeoutMs(callTimeoutMs), m_install(install)
{
    // Connected by the server's well-known name, so only its current owner's signals arrive:
    // another client cannot open the chat by claiming a click.
    m_bus.connect(serverName, serverPath, serverInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(actionInvoked(uint, QString)));
    m_bus.connect(serverName, serverPath, serverInterface, QStringLiteral("NotificationClosed"),
                  this, SLOT(notificationClosed(uint, uint)));
}

QString ReplyNotifications::requestIdentifier(const QUuid& agentId, const QString& messageId)
{
    return QStringLiteral("vorla.reply.") + VorlaCore::uuidText(agentId).toUpper() + u'.' +
           messageId;
}

QString ReplyNotifications::escapedMarkup(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            out += u"&amp;";
        else if (c == u'<')
            out += u"&lt;";
        else if (c == u'>')
            out += u"&gt;";
        else
            out += c;
    }
    return out;
}

void ReplyNotifications::requestAuthorization()
{
    // Nothing to ask on this desktop; the call only finds out whether a server answers, and
    // its answer is read again before every post.
    const QDBusMessage call = QDBusMessage::createMethodCall(
        serverName, serverPath, serverInterface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
            &QDBusPendingCallWatcher::deleteLater);
}

void ReplyNotifications::postReply(const QUuid& agentId, const VorlaCore::ChatMessage& reply)
{
    if (reply.isInbound() || reply.isDeleted())
        return;
    const QString identifier = requestIdentifier(agentId, reply.id);
    const QString preview = RorUdad::ReplyPreview::text(reply);

    const QDBusMessage call = QDBusMessage::createMethodCall(
        serverName, serverPath, serverInterface, QStringLiteral("GetCapabilities"));
    // Parented to the notifier: once it is gone, no answer reaches it.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, identifier, agentId, preview] {
                watcher->deleteLater();
                const QDBusPendingReply<QStringList> capabilities = *watcher;
                if (capabilities.isError())
                    return; // no server, or one that refuses: nothing is shown
                const bool markup = capabilities.value().contains(QStringLiteral("body-markup"));
                notify(identifier, agentId, markup ? escapedMarkup(preview) : preview);
            });
}

void ReplyNotifications::notify(const QString& identifier, const QUuid& agentId,
                                const QString& body)
{
    // One Notify per identifier at a time: a second one sent before the first is answered
    // would not know the id to replace and show the message twice.
    if (m_notifying.contains(identifier)) {
        m_waiting.insert(identifier, Waiting{agentId, body});
        return;
    }
    m_notifying.insert(identifier);

    QDBusMessage call = QDBusMessage::createMethodCall(serverName, serverPath, serverInterface,
                                                       QStringLiteral("Notify"));
    QVariantMap hints{
        {QStringLiteral("category"), QStringLiteral("im.received")},
        {QStringLiteral("sound-name"), QStringLiteral("message-new-instant")},
    };
    QString icon;
    if (m_install == InstallKind::DebianPackage) {
        icon = Installation::iconName;
        hints.insert(QStringLiteral("desktop-entry"), Installation::desktopEntry);
    } else {
        hints.insert(QStringLiteral("image-data"), imageData(AppIcon::image(imageSize)));
    }
    // An id the server no longer knows makes it show a new notification, which is what we want.
    const uint replacesId = m_serverIds.value(identifier, 0);
    call << VorlaCore::VorlaAppIdentity::displayName() << replacesId << icon
         << QStringLiteral("New message from Vorla") << body
         << QStringList{QStringLiteral("default"), QString()} << hints << -1;

    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_callTimeoutMs), this);
    connect(
        watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, identifier, agentId] {
            watcher->deleteLater();
            m_notifying.remove(identifier);
            // A failed post is dropped.
            if (const QDBusPendingReply<uint> posted = *watcher;
                !posted.isError() && posted.value() != 0)
                remember(identifier, agentId, posted.value());
            if (const auto waiting = m_waiting.constFind(identifier); waiting != m_waiting.cend()) {
                const Waiting next = *waiting;
                m_waiting.erase(waiting);
                notify(identifier, next.agentId, next.body);
            }
        });
}

void ReplyNotifications::remember(const QString& identifier, const QUuid& agentId, uint serverId)
{
    const auto previous = m_serverIds.constFind(identifier);
    if (previous != m_serverIds.cend() && *previous != serverId)
        m_posted.remove(*previous);
    // The server may hand out an id we still hold for another message when it restarted.
    if (const auto other = m_posted.constFind(serverId);
        other != m_posted.cend() && other->identifier != identifier)
        m_serverIds.remove(other->identifier);
    m_serverIds.insert(identifier, serverId);
    m_posted.insert(serverId, Posted{identifier, agentId});
}

void ReplyNotifications::actionInvoked(uint serverId, const QString& actionKey)
{
    Q_UNUSED(actionKey) // every action of ours opens the chat
    const auto posted = m_posted.constFind(serverId);
    if (posted == m_posted.cend() || !onOpen)
        return;
    onOpen(posted->agentId);
}

void ReplyNotifications::notificationClosed(uint serverId, uint reason)
{
    Q_UNUSED(reason)
    const auto posted = m_posted.constFind(serverId);
    if (posted == m_posted.cend())
        return;
    m_serverIds.remove(posted->identifier);
    m_posted.erase(posted);
}

} // namespace VorlaShell
