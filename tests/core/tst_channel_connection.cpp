/*
 * Checks how channel connection replies decode from JSON, which request paths are built for an
 * agent, and which states and links are derived from the values. A slot ending in `_data` fills a
 * table, and Qt Test then runs the slot of the same name once per row, so the column names and
 * types must match the QFETCH calls there. The decoding tests start from JSON text, while the
 * state and link tests build their values through the helpers at the top. Those helpers give a
 * baseline, and a test changes only what its rows vary.
 */
#include "channels/ChannelConnection.h"

#include "Decoding.h"
#include "Fixtures.h"

#include <QTest>

using namespace VorlaCore;
using namespace VorlaTest;
using namespace Qt::StringLiterals;

namespace {

// The id is written in upper case here and in lower case in the expected path below. QUuid stores
// the value and not the spelling, so the path tests also pin that the id is printed in lower case
// and without braces.
const QUuid agentId(u"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3"_s);
const QString channels = u"/api/v1/agents/0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3/channels"_s;

// The braces fill the members by position: mode, blocked and allowed go into the nested policy,
// then the requests follow. Reordering members of the same type would swap the lists without a
// compile error.
ChannelAccess access(const QString& mode, const QStringList& blocked, const QStringList& allowed,
                     QList<ChannelAccess::Request> requests)
{
    return {{mode, blocked, allowed}, std::move(requests)};
}

// The reason is the same for each request because the state tests do not look at it. By default
// the answer reason is absent, which is not the same as an empty text.
ChannelAccess::Request request(const QString& channel, const QString& status,
                               std::optional<QString> answerReason = std::nullopt)
{
    return {channel, status, u"please"_s, std::move(answerReason)};
}

// Starts out owner-verified. Tests of other states overwrite the nested connection fields
// afterwards.
SlackConnection slack(std::optional<QString> authorizeUrl)
{
    SlackConnection connection;
    connection.available = true;
    connection.connection.state = u"owner-verified"_s;
    connection.authorizeUrl = std::move(authorizeUrl);
    return connection;
}

} // namespace

// Qt Test finds the tests through the private slots and does not run the `_data` slots as tests of
// their own, so a table and its test are tied together by name alone.
class TestChannelConnection : public QObject {
    Q_OBJECT

private slots:
    void decodesStrictly_data()
    {
        QTest::addColumn<QByteArray>("json");
        // The target type is a template argument and cannot travel through a table, so a number
        // stands in for it and the switch in the test turns it back into a type.
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("decodes");
        // Compared only when decoding fails, so rows that decode leave it empty.
        QTest::addColumn<QString>("path");
        // 0 Telegram, 1 WhatsApp, 2 Slack, 3 access, 4 owner pairing
        QTest::newRow("telegram full")
            << QByteArray(
                   R"({"state":"paired","bot":{"displayName":"Vorla","username":null},"account":{"id":"42"},"pairing":{"id":"p","expiresAt":"soon","revision":3},"deepLink":"tg:x","failure":null,"other":[1]})")
            << 0 << true << QString();
        // A number sent as text is refused, not converted. The path names the nested member, with
        // a dot between the levels.
        QTest::newRow("telegram revision as text")
            << QByteArray(R"({"state":"s","pairing":{"id":"p","expiresAt":"e","revision":"3"}})")
            << 0 << false << u"pairing.revision"_s;
        // The bot object may be left out, as the row above does, but once it is there its
        // displayName is required.
        QTest::newRow("telegram bot without name")
            << QByteArray(R"({"state":"s","bot":{"username":"v"}})") << 0 << false
            << u"bot.displayName"_s;
        // An optional member of the wrong type is an error and is not treated as absent.
        QTest::newRow("telegram deep link of wrong type")
            << QByteArray(R"({"state":"s","deepLink":5})") << 0 << false << u"deepLink"_s;
        // Null counts as absent for an optional member. The next row shows that null for a
        // required member fails.
        QTest::newRow("whatsapp chatUrl null")
            << QByteArray(R"({"available":true,"paired":false,"chatUrl":null})") << 1 << true
            << QString();
        QTest::newRow("whatsapp paired null")
            << QByteArray(R"({"available":true,"paired":null})") << 1 << false << u"paired"_s;
        QTest::newRow("whatsapp linked elsewhere")
            << QByteArray(
                   R"({"available":true,"paired":true,"linkedElsewhere":{"organizationName":"Acme"},"pairing":{"id":"p","state":"waiting","expiresAt":"e"}})")
            << 1 << true << QString();
        QTest::newRow("slack without connection")
            << QByteArray(R"({"available":true})") << 2 << false << u"connection"_s;
        QTest::newRow("slack without authorizeUrl")
            << QByteArray(R"({"available":false,"connection":{"state":"disconnected"}})") << 2
            << true << QString();
        QTest::newRow("slack managed of wrong type")
            << QByteArray(R"({"available":false,"connection":{"state":"x","managed":"yes"}})") << 2
            << false << u"connection.managed"_s;
        QTest::newRow("access empty")
            << QByteArray(R"({"policy":{"mode":"block","blocked":[],"allowed":[]},"requests":[]})")
            << 3 << true << QString();
        // Array elements appear in the path with an index that starts at zero.
        QTest::newRow("access request without reason")
            << QByteArray(
                   R"({"policy":{"mode":"allow","blocked":[],"allowed":[]},"requests":[{"channel":"slack","status":"pending"}]})")
            << 3 << false << u"requests[0].reason"_s;
        QTest::newRow("access blocked holds a number")
            << QByteArray(R"({"policy":{"mode":"block","blocked":[1],"allowed":[]},"requests":[]})")
            << 3 << false << u"policy.blocked[0]"_s;
        // An empty object decodes, so nothing is required at the top level. The attempt in the
        // next row does have required members once it is present.
        QTest::newRow("owner pairing empty") << QByteArray("{}") << 4 << true << QString();
        QTest::newRow("owner pairing attempt incomplete")
            << QByteArray(R"({"paired":true,"attempt":{"id":"a","state":"s"}})") << 4 << false
            << u"attempt.expiresAt"_s;
    }
    void decodesStrictly()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, type);
        QFETCH(bool, decodes);
        QFETCH(QString, path);
        std::optional<DecodeError> error;
        // Each decodeBody call returns a different type, so the lambda is generic and keeps only
        // the error. The checks after the switch are then the same for all of them.
        const auto check = [&](const auto& decoded) {
            if (!decoded)
                error = decoded.error();
        };
        switch (type) {
        case 0:
            check(decodeBody<TelegramConnection>(json));
            break;
        case 1:
            check(decodeBody<WhatsAppConnection>(json));
            break;
        case 2:
            check(decodeBody<SlackConnection>(json));
            break;
        case 3:
            check(decodeBody<ChannelAccess>(json));
            break;
        // Takes 4 and also every number without a case of its own, so a new type needs both a case
        // here and a number in the table.
        default:
            check(decodeBody<OwnerPairing>(json));
        }
        // QCOMPARE leaves the function when it fails, so the path is looked at only after the
        // outcome itself has matched the row.
        QCOMPARE(!error, decodes);
        if (error)
            QCOMPARE(error->path, path);
    }

    void keepsRequestsInOrderAndTextsAsSent()
    {
        const auto decoded = decodeBody<ChannelAccess>(
            R"({"policy":{"mode":"allow","blocked":[],"allowed":["telegram"]},"requests":[{"channel":"slack","status":"pending","reason":"r1"},{"channel":"whatsapp","status":"declined","reason":"r2","answerReason":" no "}]})");
        VORLA_VERIFY_DECODED(decoded);
        // The size is compared first because at() must not be called with an index outside the
        // list.
        QCOMPARE(decoded->requests.size(), 2);
        QCOMPARE(decoded->requests.at(0).channel, u"slack"_s);
        // The blanks around the answer survive, so texts are not trimmed while decoding.
        QCOMPARE(decoded->requests.at(1).answerReason, u" no "_s);
    }

    void paths()
    {
        QCOMPARE(channelsPath(agentId).text(), channels);
        QCOMPARE(channelAccessPath(agentId).text(), channels + u"/access"_s);
        QCOMPARE(channelAccessRequestsPath(agentId).text(), channels + u"/access-requests"_s);
        // Unlike the paths above, this one takes free text for the channel and returns an optional
        // result, which is empty when the text cannot be one path segment.
        QCOMPARE(channelConnectionPath(agentId, u"slack"_s)->text(),
                 channels + u"/slack/connection"_s);
        QCOMPARE(channelConnectionPath(agentId, u"whats-app_2"_s)->text(),
                 channels + u"/whats-app_2/connection"_s);
    }

    // Each row holds a text that would change the meaning of the path if it were inserted as it
    // stands: `../access` would climb to a sibling resource, `?` would start a query, and `%2F`
    // can be decoded to a slash later on.
    void channelsThatAreNotOneSegmentHaveNoPath_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::newRow("empty") << QString();
        QTest::newRow("dot") << u"."_s;
        QTest::newRow("dot dot") << u".."_s;
        QTest::newRow("slash") << u"../access"_s;
        QTest::newRow("query") << u"slack?x=1"_s;
        QTest::newRow("fragment") << u"slack#x"_s;
        QTest::newRow("percent") << u"sl%2Fack"_s;
        QTest::newRow("space") << u"sl ack"_s;
        QTest::newRow("tab") << u"slack\t"_s;
        QTest::newRow("newline") << u"slack\n"_s;
        QTest::newRow("control") << u"sl\u0001ack"_s;
        QTest::newRow("no-break space") << u"sl\u00A0ack"_s;
    }
    void channelsThatAreNotOneSegmentHaveNoPath()
    {
        QFETCH(QString, channel);
        // Such a channel gives no path at all; it is not escaped into one.
        QVERIFY(!channelConnectionPath(agentId, channel));
    }

    void accessStates_data()
    {
        using Requests = QList<ChannelAccess::Request>;
        QTest::addColumn<ChannelAccess>("access");
        QTest::addColumn<std::optional<QString>>("state");
        QTest::addColumn<std::optional<QString>>("declinedReason");
        // Qt Test requires a streamed value to have exactly the type of its column, so a plain
        // QString has to be wrapped before it goes into an optional column.
        const auto text = [](const QString& s) { return std::optional<QString>(s); };
        const std::optional<QString> none;

        // No state means that nothing restricts the channel. Requests are only of interest once
        // the policy has turned the channel off.
        QTest::newRow("block, not blocked, pending request ignored")
            << access(u"block"_s, {}, {}, Requests{request(u"slack"_s, u"pending"_s)}) << none
            << none;
        QTest::newRow("block, blocked, no request")
            << access(u"block"_s, {u"slack"_s}, {}, {}) << text(u"off"_s) << none;
        QTest::newRow("allow, empty list, no request")
            << access(u"allow"_s, {}, {}, {}) << text(u"off"_s) << none;
        QTest::newRow("allow, allowed") << access(u"allow"_s, {}, {u"slack"_s}, {}) << none << none;
        // Only the exact modes `block` and `allow` restrict anything. With another text, such as
        // this one or the capitalised one below, the blocked list has no effect.
        QTest::newRow("open mode") << access(u"open"_s, {u"slack"_s}, {}, {}) << none << none;
        QTest::newRow("Block capitalised")
            << access(u"Block"_s, {u"slack"_s}, {}, {}) << none << none;
        // State and reason are found separately: the first request for the channel gives
        // `requested`, while the reason comes from the declined one after it.
        QTest::newRow("first pending, later declined")
            << access(u"allow"_s, {}, {},
                      Requests{request(u"slack"_s, u"pending"_s),
                               request(u"slack"_s, u"declined"_s, u"no"_s)})
            << text(u"requested"_s) << text(u"no"_s);
        QTest::newRow("declined without reason")
            << access(u"allow"_s, {}, {}, Requests{request(u"slack"_s, u"declined"_s)})
            << text(u"declined"_s) << none;
        QTest::newRow("approved is off")
            << access(u"block"_s, {u"slack"_s}, {}, Requests{request(u"slack"_s, u"approved"_s)})
            << text(u"off"_s) << none;
        // The telegram request is skipped, and `Pending` is not the exact status text, so the
        // state falls back to `off`.
        QTest::newRow("other channel's request")
            << access(u"allow"_s, {}, {},
                      Requests{request(u"telegram"_s, u"declined"_s, u"x"_s),
                               request(u"slack"_s, u"Pending"_s)})
            << text(u"off"_s) << none;
        // The state follows the first request, whose approval still leaves the channel off. The
        // reason skips `a`, because that request was approved, and takes `b` ahead of `c`.
        QTest::newRow("first declined wins the reason")
            << access(u"allow"_s, {}, {},
                      Requests{request(u"slack"_s, u"approved"_s, u"a"_s),
                               request(u"slack"_s, u"declined"_s, u"b"_s),
                               request(u"slack"_s, u"declined"_s, u"c"_s)})
            << text(u"off"_s) << text(u"b"_s);
    }
    void accessStates()
    {
        QFETCH(ChannelAccess, access);
        QFETCH(std::optional<QString>, state);
        QFETCH(std::optional<QString>, declinedReason);
        QCOMPARE(access.channelAccessState(u"slack"_s), state);
        QCOMPARE(access.declinedReason(u"slack"_s), declinedReason);
    }

    void slackStates_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<std::optional<QString>>("setup");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<bool>("attention");
        QTest::newRow("verified") << u"owner-verified"_s << std::optional<QString>() << true
                                  << false;
        QTest::newRow("Owner-verified")
            << u"Owner-verified"_s << std::optional<QString>() << false << false;
        QTest::newRow("disconnected, attention")
            << u"disconnected"_s << std::optional<QString>(u"attention"_s) << false << true;
        QTest::newRow("disconnected, no setup")
            << u"disconnected"_s << std::optional<QString>() << false << false;
        QTest::newRow("disconnected, other setup")
            << u"disconnected"_s << std::optional<QString>(u"done"_s) << false << false;
        // The same setup text as in the disconnected row, but a verified owner keeps it from
        // asking for attention.
        QTest::newRow("verified, attention")
            << u"owner-verified"_s << std::optional<QString>(u"attention"_s) << true << false;
    }
    void slackStates()
    {
        QFETCH(QString, state);
        QFETCH(std::optional<QString>, setup);
        QFETCH(bool, verified);
        QFETCH(bool, attention);
        SlackConnection connection = slack(std::nullopt);
        connection.connection.state = state;
        connection.connection.setup = setup;
        QCOMPARE(connection.isOwnerVerified(), verified);
        QCOMPARE(connection.needsAttention(), attention);
    }

    void slackAuthorizeURL_data()
    {
        QTest::addColumn<std::optional<QString>>("url");
        QTest::addColumn<bool>("accepted");
        const auto u = [](const QString& s) { return std::optional<QString>(s); };
        const QString good = u"https://slack.com/oauth/v2/authorize"_s;
        QTest::newRow("absent") << std::optional<QString>() << false;
        QTest::newRow("plain") << u(good) << true;
        QTest::newRow("long query")
            << u(good + u"?client_id=1.2&scope=chat:write,users:read&state="_s +
                 QString(2000, u'a'))
            << true;
        // A port is allowed, so host and path are compared as parts and not as one fixed prefix of
        // the text.
        QTest::newRow("port") << u(u"https://slack.com:8443/oauth/v2/authorize"_s) << true;
        QTest::newRow("http") << u(u"http://slack.com/oauth/v2/authorize"_s) << false;
        // QUrl turns the scheme into lower case while parsing, so a check of scheme() alone would
        // accept this row.
        QTest::newRow("HTTPS") << u(u"HTTPS://slack.com/oauth/v2/authorize"_s) << false;
        // The expected host is only the beginning of this one, so the host has to match as a
        // whole.
        QTest::newRow("other host")
            << u(u"https://slack.com.evil.test/oauth/v2/authorize"_s) << false;
        QTest::newRow("subdomain") << u(u"https://app.slack.com/oauth/v2/authorize"_s) << false;
        QTest::newRow("other path") << u(u"https://slack.com/oauth/v2/authorize/x"_s) << false;
        QTest::newRow("fragment") << u(good + u"#x"_s) << false;
        // The fragment is empty but present. Testing whether fragment() is empty would miss it.
        QTest::newRow("empty fragment") << u(good + u"#"_s) << false;
        QTest::newRow("user") << u(u"https://me@slack.com/oauth/v2/authorize"_s) << false;
        QTest::newRow("empty user") << u(u"https://@slack.com/oauth/v2/authorize"_s) << false;
        QTest::newRow("password") << u(u"https://me:pw@slack.com/oauth/v2/authorize"_s) << false;
        QTest::newRow("unparsable") << u(u"https://sla ck.com/oauth/v2/authorize"_s) << false;
    }
    void slackAuthorizeURL()
    {
        QFETCH(std::optional<QString>, url);
        QFETCH(bool, accepted);
        const auto validated = slack(url).validatedSlackAuthorizeURL();
        QCOMPARE(validated.has_value(), accepted);
        // Comparing the fully encoded form shows that an accepted link comes back unchanged, query
        // included. Reading the column is fine here because each accepted row has a URL.
        if (accepted)
            QCOMPARE(validated->toString(QUrl::FullyEncoded), *url);
    }

    void slackAppRedirect_data()
    {
        QTest::addColumn<std::optional<QString>>("app");
        QTest::addColumn<std::optional<QString>>("team");
        QTest::addColumn<QString>("url");
        const auto t = [](const QString& s) { return std::optional<QString>(s); };
        QTest::newRow("both") << t(u"A123"_s) << t(u"T456"_s)
                              << u"https://slack.com/app_redirect?app=A123&team=T456"_s;
        // An id that is present but empty still gives a link; only an absent id, as in the last
        // two rows, gives none.
        QTest::newRow("empty ids")
            << t(QString()) << t(QString()) << u"https://slack.com/app_redirect?app=&team="_s;
        // `&` and `=` are escaped so that an id cannot add a parameter of its own. `+` becomes %2B
        // because many query readers take a bare plus for a blank.
        QTest::newRow("reserved characters")
            << t(u"A&team=X"_s) << t(u"T+1 #"_s)
            << u"https://slack.com/app_redirect?app=A%26team%3DX&team=T%2B1%20%23"_s;
        QTest::newRow("no app") << std::optional<QString>() << t(u"T"_s) << QString();
        QTest::newRow("no team") << t(u"A"_s) << std::optional<QString>() << QString();
    }
    void slackAppRedirect()
    {
        QFETCH(std::optional<QString>, app);
        QFETCH(std::optional<QString>, team);
        QFETCH(QString, url);
        SlackConnection connection = slack(std::nullopt);
        connection.connection.applicationId = app;
        connection.connection.workspaceId = team;
        const auto redirect = connection.slackAppRedirectURL();
        // An empty url column stands for no link.
        QCOMPARE(redirect.has_value(), !url.isEmpty());
        if (redirect)
            QCOMPARE(redirect->toString(QUrl::FullyEncoded), url);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestChannelConnection)
#include "tst_channel_connection.moc"
