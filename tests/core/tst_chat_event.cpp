#include "wire/ChatEvent.h"

#include "Fixtures.h"

#include <QJsonDocument>
#include <QTest>

using namespace VorlaCore;
using Kind = DecodeError::Kind;

namespace VorlaCore {

// Placed in the namespace of ChatEvent so that QCOMPARE finds it through argument-dependent
// lookup.
char* toString(const ChatEvent& event);

// Failure messages name the case and its payload in short.
char* toString(const ChatEvent& event)
{
    const QString text = std::visit(
        [](const auto& payload) -> QString {
            using Case = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Case, ChatEvent::Ready>)
                return QStringLiteral("ready ") + payload.watermark;
            else if constexpr (std::is_same_v<Case, ChatEvent::Message>)
                return QStringLiteral("message ") +
                       QString::fromUtf8(
                           QJsonDocument(payload.message.toJson()).toJson(QJsonDocument::Compact));
            else if constexpr (std::is_same_v<Case, ChatEvent::Accepted>)
                return QStringLiteral("accepted ") + payload.id;
            else if constexpr (std::is_same_v<Case, ChatEvent::Rejected>)
                return QStringLiteral("rejected ") + payload.id + u' ' + payload.detail;
            else if constexpr (std::is_same_v<Case, ChatEvent::Activity>)
                return QStringLiteral("activity active=%1 expiresAt=%2 turns=%3")
                    .arg(payload.active)
                    .arg(payload.expiresAt)
                    .arg(payload.turns.size());
            else if constexpr (std::is_same_v<Case, ChatEvent::Todos>)
                return QStringLiteral("todos ") + payload.snapshot.contractVersion;
            else if constexpr (std::is_same_v<Case, ChatEvent::Resnapshot>)
                return QStringLiteral("resnapshot");
            else
                return QStringLiteral("unknown");
        },
        event.payload);
    // Allocates the text that Qt Test frees after use, so it must not be replaced by a pointer
    // into the local string.
    return QTest::toString(text);
}

} // namespace VorlaCore

// These let the types be used as columns. The macro works only at global scope, so both names are
// fully qualified.
Q_DECLARE_METATYPE(VorlaCore::ChatEvent)
Q_DECLARE_METATYPE(VorlaCore::DecodeError::Kind)

namespace {

template <typename T>
const char* why(const Decoded<T>& decoded)
{
    // The buffer is static so that the returned pointer outlives the call, as QVERIFY2 takes a
    // plain C string. The next call for the same type overwrites it, so the pointer must not be
    // kept. A successful result gives an empty text, because QVERIFY2 may evaluate its message
    // even when the check passes.
    static QByteArray text;
    text = decoded ? QByteArray() : decoded.error().description().toUtf8();
    return text.constData();
}

// Takes the variant, so a row can pass one case directly and have it converted.
ChatEvent chatEvent(ChatEvent::Payload payload)
{
    return ChatEvent{std::move(payload)};
}

// An absent id produces an input without a message id, which is not the same as an input with an
// empty one. The list is taken by value so that its ids can be moved out.
ConversationTurn turn(const char* state, std::optional<double> startedAt,
                      QList<std::optional<QString>> ids)
{
    ConversationTurn t{QString::fromUtf8(state), startedAt, {}};
    for (auto& id : ids)
        t.inputs.append(ConversationTurn::Input{std::move(id)});
    return t;
}

// An "activity" frame whose turns are the given JSON array text.
QByteArray activityFrame(const QByteArray& turns)
{
    // The turns are pasted in unchecked, which lets the failure rows pass malformed ones. The
    // expiry is fixed, and rows that decode repeat it as 1718000030.
    return R"({"type":"activity","activity":{"expiresAt":1718000030,"turns":)" + turns + "}}";
}

// A "todo_activity" frame whose snapshot names `version`.
QByteArray todoFrame(const QByteArray& version)
{
    // replace() changes every `@` in the text, so the template may hold that character only where
    // the version goes.
    return QByteArray(R"({"type":"todo_activity","activity":{"contractVersion":"@",)"
                      R"("observedAt":1,"mainRunning":false,"activities":[]}})")
        .replace("@", version);
}

// Unknown carries no payload, so one value serves each row that expects it, whatever the reason.
const ChatEvent unknown = chatEvent(ChatEvent::Unknown{});

} // namespace

// The tables pair a frame with an expected event or error. A new kind of event needs rows in both
// the decoding and the failure tables, and a branch in toString() above, where it would otherwise
// be printed as unknown.
class TestChatEvent : public QObject {
    Q_OBJECT
private slots:
    // One realistic frame of every kind the service sends.
    void fixtureFrames_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<ChatEvent>("expected");

        // The expected message comes from the same decoder that is used on its own, so this row
        // checks that the event carries the message through, not how the message's own members are
        // read.
        const ChatMessage message =
            ChatMessage::fromJson(
                VorlaTest::fixtureObject(QStringLiteral("chat/assistant_message.json")))
                .value();
        const AgentActivitySnapshot snapshot =
            AgentActivitySnapshot::fromJson(
                VorlaTest::fixtureObject(QStringLiteral("wire/activity_snapshot.json")))
                .value();
        // Both the accepted and the rejected fixture have to carry this id.
        const QString sentId = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");

        QTest::newRow("ready") << QStringLiteral("events/ready.json")
                               << chatEvent(ChatEvent::Ready{QStringLiteral("wm_4182_9120445")});
        QTest::newRow("message") << QStringLiteral("events/message.json")
                                 << chatEvent(ChatEvent::Message{message});
        QTest::newRow("accepted") << QStringLiteral("events/accepted.json")
                                  << chatEvent(ChatEvent::Accepted{sentId});
        QTest::newRow("rejected")
            << QStringLiteral("events/rejected.json")
            << chatEvent(ChatEvent::Rejected{
                   sentId, QStringLiteral("Attachment expired before the message was stored.")});
        // The fractional times are kept. The second and third turn each hold an input without a
        // message id, which stays in the list as an empty entry and is not dropped.
        QTest::newRow("activity") << QStringLiteral("events/activity.json")
                                  << chatEvent(ChatEvent::Activity{
                                         true,
                                         1718000030.5,
                                         {turn("completed", 1717999990.0,
                                               {QStringLiteral("msg_01HZX4J7ZB3WQ1S2D4F6G8H0JK")}),
                                          turn("running", 1718000001.25,
                                               {QStringLiteral("msg_01HZX5A0ZB3WQ1S2D4F6G8H0ZZ"),
                                                std::nullopt}),
                                          turn("queued", std::nullopt, {std::nullopt})}});
        QTest::newRow("todo_activity")
            << QStringLiteral("events/todo_activity.json") << chatEvent(ChatEvent::Todos{snapshot});
        QTest::newRow("resnapshot")
            << QStringLiteral("events/resnapshot.json") << chatEvent(ChatEvent::Resnapshot{});
        QTest::newRow("unknown type with an activity member")
            << QStringLiteral("events/unknown.json") << unknown;
    }
    void fixtureFrames()
    {
        QFETCH(QString, fixture);
        QFETCH(ChatEvent, expected);
        const QByteArray bytes = VorlaTest::fixtureBytes(fixture);
        const auto decoded = ChatEvent::fromFrame(bytes);
        // Has to come before the result is dereferenced, since a failed decode has no event to
        // read. It also puts the decoding error into the test output.
        QVERIFY2(decoded, why(decoded));
        QCOMPARE(*decoded, expected);
        // A text frame decodes the same.
        QCOMPARE(ChatEvent::fromFrame(QString::fromUtf8(bytes)), decoded);
    }

    void inlineFrames_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<ChatEvent>("expected");

        // A numeric id would be an error in an accepted frame. Here it does no harm, because only
        // the members of the selected payload are read.
        QTest::newRow("ready, other members ignored")
            << QByteArray(R"({"type":"ready","watermark":"w1","id":5,"message":null})")
            << chatEvent(ChatEvent::Ready{QStringLiteral("w1")});
        QTest::newRow("Ready is another type") << QByteArray(R"({"type":"Ready"})") << unknown;
        // The type is matched without trimming. If it were taken for a message, the number 5 would
        // make decoding fail.
        QTest::newRow("type with a trailing blank")
            << QByteArray(R"({"type":"message ","message":5})") << unknown;
        QTest::newRow("empty type") << QByteArray(R"({"type":""})") << unknown;
        QTest::newRow("unknown type reads nothing else")
            << QByteArray(R"({"type":"typing","watermark":3,"id":null})") << unknown;
        QTest::newRow("resnapshot alone")
            << QByteArray(R"({"type":"resnapshot"})") << chatEvent(ChatEvent::Resnapshot{});
        // The numeric detail is ignored, as this event takes only the id.
        QTest::newRow("accepted") << QByteArray(R"({"type":"accepted","id":"local-1","detail":7})")
                                  << chatEvent(ChatEvent::Accepted{QStringLiteral("local-1")});
        // The detail may be empty but must be present; the failure table has the row where it is
        // left out.
        QTest::newRow("rejected with empty detail")
            << QByteArray(R"({"type":"rejected","id":"local-1","detail":""})")
            << chatEvent(ChatEvent::Rejected{QStringLiteral("local-1"), QString()});

        // The frame has no member that says whether the agent is active. The flag is derived from
        // the turns, and one running turn among finished ones is enough.
        QTest::newRow("activity, one running turn among others")
            << activityFrame(R"([{"state":"done"},{"state":"running"},{"state":"failed"}])")
            << chatEvent(ChatEvent::Activity{
                   true,
                   1718000030,
                   {turn("done", {}, {}), turn("running", {}, {}), turn("failed", {}, {})}});
        // A queued turn counts as active too, and null inputs are read as an empty list.
        QTest::newRow("activity, queued")
            << activityFrame(R"([{"state":"queued","inputs":null}])")
            << chatEvent(ChatEvent::Activity{true, 1718000030, {turn("queued", {}, {})}});
        // The states are kept as sent, but only the exact lower-case texts count, so the event is
        // not active.
        QTest::newRow("activity, states in other case")
            << activityFrame(R"([{"state":"Running"},{"state":"QUEUED"}])")
            << chatEvent(ChatEvent::Activity{
                   false, 1718000030, {turn("Running", {}, {}), turn("QUEUED", {}, {})}});
        QTest::newRow("activity, no turns")
            << activityFrame("[]") << chatEvent(ChatEvent::Activity{false, 1718000030, {}});
        // The optional members of a turn may be null. The input with a null id still counts as one
        // input.
        QTest::newRow("activity, null optionals of a turn")
            << activityFrame(R"([{"state":"done","startedAt":null,"inputs":[{"messageId":null}]}])")
            << chatEvent(
                   ChatEvent::Activity{false, 1718000030, {turn("done", {}, {std::nullopt})}});

        const AgentActivitySnapshot empty{
            AgentActivitySnapshot::supportedContractVersion, 1, false, {}};
        // The version is spelled out here while the expected value uses the constant, so the row
        // fails if the constant changes without the text.
        QTest::newRow("todo_activity, supported version")
            << todoFrame("skelvane.todos/1") << chatEvent(ChatEvent::Todos{empty});
        // Another version gives the Unknown event instead of an error, so the frame can be passed
        // over.
        QTest::newRow("todo_activity, later version") << todoFrame("skelvane.todos/2") << unknown;
        QTest::newRow("todo_activity, version in other case")
            << todoFrame("Skelvane.Todos/1") << unknown;
    }
    void inlineFrames()
    {
        QFETCH(QByteArray, frame);
        QFETCH(ChatEvent, expected);
        const auto decoded = ChatEvent::fromFrame(frame);
        QVERIFY2(decoded, why(decoded));
        QCOMPARE(*decoded, expected);
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("path");

        // Streams the cells in the order in which the columns were added. The parameters convert
        // string literals to the exact column types.
        auto row = [](const char* name, const QByteArray& frame, Kind kind, const char* path) {
            QTest::newRow(name) << frame << kind << QString::fromUtf8(path);
        };
        // The first three rows separate the kinds of failure: a member that is not there, one that
        // is null, and one of the wrong type.
        row("no type", R"({"watermark":"w"})", Kind::KeyNotFound, "type");
        row("null type", R"({"type":null})", Kind::ValueNotFound, "type");
        row("numeric type", R"({"type":1})", Kind::TypeMismatch, "type");
        row("type as array", R"({"type":["ready"]})", Kind::TypeMismatch, "type");
        row("ready without watermark", R"({"type":"ready"})", Kind::KeyNotFound, "watermark");
        row("ready with numeric watermark", R"({"type":"ready","watermark":4})", Kind::TypeMismatch,
            "watermark");
        row("message without message", R"({"type":"message"})", Kind::KeyNotFound, "message");
        // The conversation lacks its media member. The path is prefixed on the way out, so it
        // leads from the root of the frame down to that member.
        row("message that does not decode",
            R"({"type":"message","message":{"id":"m","direction":"in","text":"",)"
            R"("createdAt":"t","conversation":{"channel":"webchat","revision":1,"deleted":false}}})",
            Kind::KeyNotFound, "message.conversation.media");
        row("accepted with null id", R"({"type":"accepted","id":null})", Kind::ValueNotFound, "id");
        row("rejected without detail", R"({"type":"rejected","id":"x"})", Kind::KeyNotFound,
            "detail");
        // Both members are absent and the id is reported, which pins that it is read before the
        // detail.
        row("rejected without id or detail", R"({"type":"rejected"})", Kind::KeyNotFound, "id");
        row("activity without payload", R"({"type":"activity"})", Kind::KeyNotFound, "activity");
        row("activity without expiresAt", R"({"type":"activity","activity":{"turns":[]}})",
            Kind::KeyNotFound, "activity.expiresAt");
        row("activity without turns", R"({"type":"activity","activity":{"expiresAt":1}})",
            Kind::KeyNotFound, "activity.turns");
        row("activity with null turns",
            R"({"type":"activity","activity":{"turns":null,"expiresAt":1}})", Kind::ValueNotFound,
            "activity.turns");
        row("activity with textual expiresAt",
            R"({"type":"activity","activity":{"turns":[],"expiresAt":"1"}})", Kind::TypeMismatch,
            "activity.expiresAt");
        // The first turn is fine, so the index in the path is 1, counted from zero.
        row("turn without state", activityFrame(R"([{"state":"queued"},{"inputs":[]}])"),
            Kind::KeyNotFound, "activity.turns[1].state");
        row("turn with textual startedAt",
            activityFrame(R"([{"state":"running","startedAt":"now"}])"), Kind::TypeMismatch,
            "activity.turns[0].startedAt");
        row("turn inputs as object", activityFrame(R"([{"state":"running","inputs":{}}])"),
            Kind::TypeMismatch, "activity.turns[0].inputs");
        row("turn input that is not an object",
            activityFrame(R"([{"state":"running","inputs":["m1"]}])"), Kind::TypeMismatch,
            "activity.turns[0].inputs[0]");
        row("turn input with numeric id",
            activityFrame(R"([{"state":"running","inputs":[{"messageId":7}]}])"),
            Kind::TypeMismatch, "activity.turns[0].inputs[0].messageId");
        // The snapshot decodes before its version is compared.
        row("todo_activity with a broken snapshot of another version",
            R"({"type":"todo_activity","activity":{"contractVersion":"skelvane.todos/2"}})",
            Kind::KeyNotFound, "activity.observedAt");
        row("todo_activity without activity", R"({"type":"todo_activity"})", Kind::KeyNotFound,
            "activity");
        // An error at the root has no member to name, so its path is empty. The frame is valid
        // JSON but not an object, which makes it a type mismatch.
        row("frame is an array", R"([{"type":"ready","watermark":"w"}])", Kind::TypeMismatch, "");
        row("frame is text", "\"ready\"", Kind::TypeMismatch, "");
        // Text that is not valid JSON is a separate kind of error, and an empty frame counts as
        // such too.
        row("truncated frame", "{\"type\":\"ready\",\"water", Kind::DataCorrupted, "");
        row("empty frame", "", Kind::DataCorrupted, "");
    }
    void failures()
    {
        QFETCH(QByteArray, frame);
        QFETCH(Kind, kind);
        QFETCH(QString, path);
        const auto decoded = ChatEvent::fromFrame(frame);
        // Stops the test if the frame decodes after all, because error() may be read only on a
        // failed result.
        QVERIFY(!decoded);
        QCOMPARE(decoded.error().kind, kind);
        QCOMPARE(decoded.error().path, path);
    }

    void turnEquality()
    {
        const auto decoded = ConversationTurn::fromJson(VorlaTest::jsonObject(
            R"({"state":"running","startedAt":5,"inputs":[{},{"messageId":"m1"}]})"));
        QVERIFY2(decoded, why(decoded));
        // The whole number 5 in the JSON equals the double 5.0, and an empty object becomes an
        // input without an id.
        QCOMPARE(*decoded, turn("running", 5.0, {std::nullopt, QStringLiteral("m1")}));
        QVERIFY(*decoded != turn("running", std::nullopt, {std::nullopt, QStringLiteral("m1")}));
        // An empty id is not equal to an absent one.
        QVERIFY(*decoded != turn("running", 5.0, {QString(), QStringLiteral("m1")}));
        // The same two inputs in another order make a different turn.
        QVERIFY(*decoded != turn("running", 5.0, {QStringLiteral("m1"), std::nullopt}));
        QVERIFY(*decoded != turn("Running", 5.0, {std::nullopt, QStringLiteral("m1")}));

        // Only the state is required. Without the other members there are no inputs and no start
        // time.
        const auto bare = ConversationTurn::fromJson(VorlaTest::jsonObject(R"({"state":"x"})"));
        QVERIFY(bare);
        QVERIFY(bare->inputs.isEmpty());
        QCOMPARE(bare->startedAt, std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestChatEvent)
#include "tst_chat_event.moc"
