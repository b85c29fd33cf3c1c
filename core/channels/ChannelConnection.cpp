/*
 * Decodes the service's JSON for messaging channels into plain records and answers questions about
 * them. Each fromJson() reads its keys through one JsonReader and hands the filled record to
 * finish(), which gives the Decoded result. The Slack and access records add checks that work only
 * on the decoded fields, and the functions at the end build the request paths, all starting from
 * channelsPath(). Nothing here keeps state between calls.
 */
#include "channels/ChannelConnection.h"

#include "api/StagingAPI.h"

#include <QUrlQuery>

#include <algorithm>

namespace VorlaCore {

Decoded<TelegramConnection::Bot> TelegramConnection::Bot::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    // Values go to the fields by position, here and in the other decoders, so the reads must
    // follow the order in which the header declares the members.
    Bot bot{r.required<QString>(u"displayName"), r.optional<QString>(u"username")};
    return r.finish(std::move(bot));
}

Decoded<TelegramConnection::Account>
TelegramConnection::Account::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Account account{r.required<QString>(u"id")};
    return r.finish(std::move(account));
}

Decoded<TelegramConnection::Pairing>
TelegramConnection::Pairing::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Pairing pairing{r.required<QString>(u"id"), r.required<QString>(u"expiresAt"),
                    r.required<qint64>(u"revision")};
    return r.finish(std::move(pairing));
}

Decoded<TelegramConnection> TelegramConnection::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    TelegramConnection connection{
        r.required<QString>(u"state"),    r.optional<Bot>(u"bot"),
        r.optional<Account>(u"account"),  r.optional<Pairing>(u"pairing"),
        r.optional<QString>(u"deepLink"), r.optional<QString>(u"failure")};
    return r.finish(std::move(connection));
}

Decoded<OwnerPairing::Attempt> OwnerPairing::Attempt::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Attempt attempt{r.required<QString>(u"id"), r.required<QString>(u"state"),
                    r.required<QString>(u"expiresAt")};
    return r.finish(std::move(attempt));
}

Decoded<OwnerPairing> OwnerPairing::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    // No key is required, so callers must test each field before use, `paired` included: an absent
    // flag is not the same as false.
    OwnerPairing pairing{r.optional<bool>(u"paired"), r.optional<Attempt>(u"attempt"),
                         r.optional<QString>(u"id"), r.optional<QString>(u"token"),
                         r.optional<QString>(u"expiresAt")};
    return r.finish(std::move(pairing));
}

Decoded<WhatsAppConnection::Pairing>
WhatsAppConnection::Pairing::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Pairing pairing{r.required<QString>(u"id"), r.required<QString>(u"state"),
                    r.required<QString>(u"expiresAt"), r.optional<QString>(u"deepLink")};
    return r.finish(std::move(pairing));
}

Decoded<WhatsAppConnection::LinkedElsewhere>
WhatsAppConnection::LinkedElsewhere::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    LinkedElsewhere linked{r.required<QString>(u"organizationName")};
    return r.finish(std::move(linked));
}

Decoded<WhatsAppConnection> WhatsAppConnection::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    WhatsAppConnection connection{
        r.required<bool>(u"available"),         r.required<bool>(u"paired"),
        r.optional<QString>(u"maskedIdentity"), r.optional<QString>(u"chatUrl"),
        r.optional<Pairing>(u"pairing"),        r.optional<LinkedElsewhere>(u"linkedElsewhere")};
    return r.finish(std::move(connection));
}

Decoded<SlackConnection::Status> SlackConnection::Status::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    // Seven of these fields share the type optional<QString>. Two reads in the wrong order would
    // still compile and would put one text under another's name.
    Status status{r.required<QString>(u"state"),         r.optional<bool>(u"managed"),
                  r.optional<QString>(u"setup"),         r.optional<QString>(u"channelAccountId"),
                  r.optional<QString>(u"applicationId"), r.optional<QString>(u"workspaceId"),
                  r.optional<QString>(u"botName"),       r.optional<QString>(u"ownerName"),
                  r.optional<QString>(u"workspaceName")};
    return r.finish(std::move(status));
}

Decoded<SlackConnection> SlackConnection::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    SlackConnection connection{r.required<bool>(u"available"), r.required<Status>(u"connection"),
                               r.optional<QString>(u"authorizeUrl")};
    return r.finish(std::move(connection));
}

bool SlackConnection::isOwnerVerified() const
{
    // The comparison is exact and case-sensitive: "Owner-Verified" does not count.
    return connection.state == u"owner-verified";
}

bool SlackConnection::needsAttention() const
{
    // `setup` is tested before it is dereferenced; a disconnected installation without one needs
    // no attention.
    return connection.state == u"disconnected" && connection.setup &&
           *connection.setup == u"attention";
}

std::optional<QUrl> SlackConnection::validatedSlackAuthorizeURL() const
{
    // The scheme as written: QUrl lower-cases the one it keeps.
    if (!authorizeUrl || !authorizeUrl->startsWith(u"https:", Qt::CaseSensitive))
        return std::nullopt;
    // StrictMode makes a malformed address invalid, where the default mode would try to repair it
    // and so check a text other than the one received.
    const QUrl url(*authorizeUrl, QUrl::StrictMode);
    // The host must match in full, so "app.slack.com" and "slack.com.example" are both refused.
    // The path is compared decoded, so percent-encoding a letter of it makes no difference.
    if (!url.isValid() || url.scheme() != u"https" || url.host() != slackWebHost ||
        url.path(QUrl::FullyDecoded) != u"/oauth/v2/authorize")
        return std::nullopt;
    // An "@" in the authority is user information, even an empty one; an empty "#" is still
    // a fragment.
    if (url.authority(QUrl::FullyEncoded).contains(u'@') || url.hasFragment())
        return std::nullopt;
    return url;
}

std::optional<QUrl> SlackConnection::slackAppRedirectURL() const
{
    // Both ids go into the query, so one alone gives no address.
    if (!connection.applicationId || !connection.workspaceId)
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(slackWebHost);
    url.setPath(QStringLiteral("/app_redirect"));
    // Every reserved character of the ids is encoded, "&", "=" and "+" included, so each id
    // stays one value.
    const QByteArray query = "app=" + QUrl::toPercentEncoding(*connection.applicationId) +
                             "&team=" + QUrl::toPercentEncoding(*connection.workspaceId);
    // The text is already encoded and pure ASCII, so Latin-1 loses nothing. Setting it in
    // DecodedMode would encode each "%" again and turn "%26" into "%2526".
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

Decoded<ChannelAccess::Policy> ChannelAccess::Policy::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Policy policy{r.required<QString>(u"mode"), r.required<QStringList>(u"blocked"),
                  r.required<QStringList>(u"allowed")};
    return r.finish(std::move(policy));
}

Decoded<ChannelAccess::Request> ChannelAccess::Request::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Request request{r.required<QString>(u"channel"), r.required<QString>(u"status"),
                    r.required<QString>(u"reason"), r.optional<QString>(u"answerReason")};
    return r.finish(std::move(request));
}

Decoded<ChannelAccess> ChannelAccess::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    ChannelAccess access{r.required<Policy>(u"policy"), r.required<QList<Request>>(u"requests")};
    return r.finish(std::move(access));
}

std::optional<QString> ChannelAccess::channelAccessState(const QString& channel) const
{
    // With mode "allow" and `allowed` holding only "slack", "slack" is admitted and "telegram"
    // refused; an empty `allowed` refuses every channel. With mode "block" an empty `blocked`
    // refuses none. The list that does not belong to the mode is ignored.
    const bool refused = (policy.mode == u"block" && policy.blocked.contains(channel)) ||
                         (policy.mode == u"allow" && !policy.allowed.contains(channel));
    if (!refused)
        return std::nullopt;
    // Later requests for the same channel are not looked at: "declined" followed by "pending"
    // gives "declined", so the order of `requests` must be kept.
    const auto first = std::find_if(requests.cbegin(), requests.cend(),
                                    [&](const Request& r) { return r.channel == channel; });
    if (first == requests.cend())
        return QStringLiteral("off");
    if (first->status == u"pending")
        return QStringLiteral("requested");
    if (first->status == u"declined")
        return QStringLiteral("declined");
    // A first request with some other status reads the same as having no request.
    return QStringLiteral("off");
}

std::optional<QString> ChannelAccess::declinedReason(const QString& channel) const
{
    // The status is part of the search, unlike in channelAccessState(), and the policy plays no
    // part. For a channel with "pending" and then "declined", the state can be "requested" while
    // this still finds the declined one.
    const auto declined = std::find_if(requests.cbegin(), requests.cend(), [&](const Request& r) {
        return r.channel == channel && r.status == u"declined";
    });
    if (declined == requests.cend())
        return std::nullopt;
    // This may be empty too, so an empty result does not prove that no request was declined.
    return declined->answerReason;
}

APIPath channelsPath(const QUuid& agent)
{
    return StagingAPI::agentPath(agent, u"/channels");
}

std::optional<APIPath> channelConnectionPath(const QUuid& agent, const QString& channel)
{
    // These three need their own test: the scan below finds no forbidden character in them and
    // would let them through.
    if (channel.isEmpty() || channel == u"." || channel == u"..")
        return std::nullopt;
    // One forbidden character anywhere refuses the whole name; nothing is stripped or encoded.
    // "a/b" would add a path segment, "a?b" would begin a query, and "%2F" could be decoded to a
    // slash later.
    const bool plain = std::none_of(channel.cbegin(), channel.cend(), [](QChar c) {
        return c == u'/' || c == u'?' || c == u'#' || c == u'%' || c.isSpace() ||
               c.category() == QChar::Other_Control;
    });
    if (!plain)
        return std::nullopt;
    // For the channel "slack" the path ends in "/channels/slack/connection".
    return channelsPath(agent).appending(u"/").appending(channel).appending(u"/connection");
}

APIPath channelAccessPath(const QUuid& agent)
{
    // A fixed suffix needs none of the checks made for a channel name, so this path and the next
    // always exist.
    return channelsPath(agent).appending(u"/access");
}

APIPath channelAccessRequestsPath(const QUuid& agent)
{
    return channelsPath(agent).appending(u"/access-requests");
}

} // namespace VorlaCore
