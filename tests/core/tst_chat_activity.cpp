/*
 * Checks two results computed from chat data: a receipt for each numbered incoming message, and
 * the island state that sums up what the agent is doing. Receipts come from the conversation turns
 * that name a message and otherwise from the newest answer, while the island state comes from an
 * activity snapshot and, failing a current entry, from who spoke last. The helpers build inputs
 * with fixed filler texts, so a row spells out only what decides its result. Results are compared
 * by value, and the toString overload makes a failed island state readable.
 */
#include "wire/ChatActivity.h"

#include <QTest>

using namespace VorlaCore;
using Entry = AgentActivitySnapshot::Entry;
using Step = AgentActivitySnapshot::Detail::Step;

namespace {

using Turn = ConversationTurn;

using Receipts = QHash<QString, MessageReceipt>;

// Without a sequence the message cannot be ordered against answers. Text and time are the same for
// each message, as no row depends on them.
ChatMessage message(const QString& id, const QString& direction,
                    std::optional<qint64> sequence = std::nullopt)
{
    ChatMessage m;
    m.id = id;
    m.direction = direction;
    m.text = QStringLiteral("text");
    m.createdAt = QStringLiteral("2024-05-16T09:00:00Z");
    m.sequence = sequence;
    return m;
}

// An absent startedAt means that the turn has not started. Zero is a start time like any other.
Turn turn(const QString& state, std::optional<double> startedAt, const QStringList& ids)
{
    Turn t{state, startedAt, {}};
    for (const QString& id : ids)
        t.inputs.append({id});
    return t;
}

// Absent steps and an empty list of steps are kept apart, since the table has a row for each. The
// summary is fixed and comes back in the expected states.
Entry entry(const QString& type, int executions, std::optional<QString> site = std::nullopt,
            std::optional<QStringList> steps = std::nullopt)
{
    Entry e;
    e.id = QStringLiteral("e1");
    e.updatedAt = 10;
    e.activity.type = type;
    e.activity.summary = QStringLiteral("Summary");
    e.activity.site = std::move(site);
    if (steps) {
        QList<Step> list;
        for (const QString& status : *steps)
            list.append(Step{QStringLiteral("s"), QStringLiteral("Step"), status});
        e.activity.steps = list;
    }
    // Only the number of executions matters to the rows, so the values are plain counters.
    for (int i = 0; i < executions; ++i)
        e.executions.append(i);
    return e;
}

AgentActivitySnapshot snapshot(bool mainRunning, QList<Entry> activities = {})
{
    AgentActivitySnapshot s;
    s.contractVersion = AgentActivitySnapshot::supportedContractVersion;
    s.mainRunning = mainRunning;
    s.activities = std::move(activities);
    return s;
}

// The default has to stay equal to the summary set in entry(), because the rows expect that text
// to be carried over.
IslandState reasoning(const QString& summary = QStringLiteral("Summary"))
{
    return {IslandState::Reasoning{summary}};
}

} // namespace

namespace VorlaCore {

// The overload has to live in the namespace of IslandState, where argument-dependent lookup finds
// it when QCOMPARE prints a mismatch.
char* toString(const IslandState& state);

char* toString(const IslandState& state)
{
    const QString text = std::visit(
        [](const auto& s) -> QString {
            using S = std::decay_t<decltype(s)>;
            // The branches are chosen at compile time. The last one has no test for its type, so
            // an alternative added to the variant later would be printed as `thinking` until it
            // gets its own branch.
            if constexpr (std::is_same_v<S, IslandState::Reasoning>)
                return QStringLiteral("reasoning(%1)").arg(s.summary);
            else if constexpr (std::is_same_v<S, IslandState::Working>)
                return QStringLiteral("working(%1, %2)").arg(s.step).arg(s.progress);
            else if constexpr (std::is_same_v<S, IslandState::Browsing>)
                return QStringLiteral("browsing(%1, %2)").arg(s.site, s.step);
            else if constexpr (std::is_same_v<S, IslandState::Idle>)
                return QStringLiteral("idle");
            else
                return QStringLiteral("thinking");
        },
        state.value);
    // QTest::toString returns a newly allocated copy that Qt Test deletes after printing, so a
    // pointer into the local string must not be returned instead.
    return QTest::toString(text);
}

} // namespace VorlaCore

// The macro specialises a Qt template and therefore has to stand at global scope, outside the
// namespace of the types it names.
Q_DECLARE_METATYPE(VorlaCore::MessageReceipt)
Q_DECLARE_METATYPE(VorlaCore::IslandState)
Q_DECLARE_METATYPE(VorlaCore::ChatMessage)
Q_DECLARE_METATYPE(std::optional<VorlaCore::ChatMessage>)
Q_DECLARE_METATYPE(std::optional<VorlaCore::AgentActivitySnapshot>)
Q_DECLARE_METATYPE(VorlaCore::ConversationTurn)

class TestChatActivity : public QObject {
    Q_OBJECT
private slots:
    void receiptRawValuesAndLabels_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<MessageReceipt>("receipt");
        QTest::addColumn<QString>("label");
        // Qt Test turns a streamed string literal into a QString, so literals fit these columns
        // without a wrapper.
        QTest::newRow("saved") << "saved" << MessageReceipt::Saved << "Sent";
        QTest::newRow("received") << "received" << MessageReceipt::Received << "Received";
        QTest::newRow("working") << "working" << MessageReceipt::Working << "Vorla is on it";
    }
    void receiptRawValuesAndLabels()
    {
        QFETCH(QString, raw);
        QFETCH(MessageReceipt, receipt);
        QFETCH(QString, label);
        QCOMPARE(fromRaw<MessageReceipt>(raw), receipt);
        QCOMPARE(rawValue(receipt), raw);
        // The qualification is needed because the local variable made by QFETCH hides the function
        // of the same name.
        QCOMPARE(VorlaCore::label(receipt), label);
        // Raw values are matched by exact case, so `SAVED` gives no receipt.
        QCOMPARE(fromRaw<MessageReceipt>(raw.toUpper()), std::nullopt);
    }

    void unknownReceiptText()
    {
        // This is the label of a saved message in lower case, not its raw value, which is `saved`.
        QCOMPARE(fromRaw<MessageReceipt>(u"sent"), std::nullopt);
        QCOMPARE(fromRaw<MessageReceipt>(u""), std::nullopt);
        QCOMPARE(fromRaw<MessageReceipt>(u"saved "), std::nullopt);
    }

    // A turn that names the message decides first: started gives working, queued but not started
    // gives received, anything else gives saved. Without such a turn, an answer with a higher
    // sequence gives working and otherwise the message stays saved. Messages that are not `in` or
    // have no sequence get no entry.
    void receipts_data()
    {
        QTest::addColumn<QList<Turn>>("turns");
        QTest::addColumn<QList<ChatMessage>>("messages");
        QTest::addColumn<Receipts>("expected");
        const auto saved = MessageReceipt::Saved;
        const auto received = MessageReceipt::Received;
        const auto working = MessageReceipt::Working;
        const ChatMessage m5 = message("m5", "in", 5);
        const ChatMessage r7 = message("r7", "out", 7);

        QTest::newRow("nothing") << QList<Turn>{} << QList<ChatMessage>{} << Receipts{};
        QTest::newRow("answered past it")
            << QList<Turn>{} << QList<ChatMessage>{m5, r7} << Receipts{{"m5", working}};
        // The answer must come strictly later: 7 is not above 7, so the message stays saved.
        QTest::newRow("answered at the same sequence")
            << QList<Turn>{} << QList<ChatMessage>{message("m7", "in", 7), r7}
            << Receipts{{"m7", saved}};
        QTest::newRow("no answer yet")
            << QList<Turn>{} << QList<ChatMessage>{m5} << Receipts{{"m5", saved}};
        // The highest sequence counts, not the last position in the list: 9 is above 8, although
        // the list ends with answer 3.
        QTest::newRow("the newest answer counts")
            << QList<Turn>{}
            << QList<ChatMessage>{message("r9", "out", 9), message("m8", "in", 8),
                                  message("r3", "out", 3)}
            << Receipts{{"m8", working}};
        QTest::newRow("only out counts as an answer")
            << QList<Turn>{} << QList<ChatMessage>{m5, message("x9", "system", 9)}
            << Receipts{{"m5", saved}};
        QTest::newRow("answer without sequence")
            << QList<Turn>{} << QList<ChatMessage>{m5, message("r", "out")}
            << Receipts{{"m5", saved}};
        // Answer 7 is above 5 and would give working by itself, but the queued turn is looked at
        // first.
        QTest::newRow("queued turn beats a newer answer")
            << QList<Turn>{turn("queued", std::nullopt, {"m5"})} << QList<ChatMessage>{m5, r7}
            << Receipts{{"m5", received}};
        QTest::newRow("started turn") << QList<Turn>{turn("running", 1718000000.0, {"m5"})}
                                      << QList<ChatMessage>{m5} << Receipts{{"m5", working}};
        // A start time of 0.0 counts as started, so its presence is tested and not its value. It
        // also outranks the queued state.
        QTest::newRow("started queued turn") << QList<Turn>{turn("queued", 0.0, {"m5"})}
                                             << QList<ChatMessage>{m5} << Receipts{{"m5", working}};
        // A turn that names the message rules out the answer check even when it adds nothing
        // itself, so answer 7 does not lift message 5 to working.
        QTest::newRow("running turn not started")
            << QList<Turn>{turn("running", std::nullopt, {"m5"})} << QList<ChatMessage>{m5, r7}
            << Receipts{{"m5", saved}};
        QTest::newRow("state compared exactly")
            << QList<Turn>{turn("Queued", std::nullopt, {"m5"})} << QList<ChatMessage>{m5}
            << Receipts{{"m5", saved}};
        // When two turns name the same message, the later one replaces the earlier, whether that
        // raises or lowers the receipt.
        QTest::newRow("the later turn decides")
            << QList<Turn>{turn("queued", std::nullopt, {"m5"}), turn("done", std::nullopt, {"m5"})}
            << QList<ChatMessage>{m5} << Receipts{{"m5", saved}};
        QTest::newRow("the later turn decides, other way")
            << QList<Turn>{turn("done", std::nullopt, {"m5"}), turn("queued", std::nullopt, {"m5"})}
            << QList<ChatMessage>{m5} << Receipts{{"m5", received}};
        QTest::newRow("turn without inputs") << QList<Turn>{Turn{QStringLiteral("queued"), 1.0, {}}}
                                             << QList<ChatMessage>{m5} << Receipts{{"m5", saved}};
        // An input without an id must not be taken for an empty id, or this queued turn would mark
        // the message as received.
        QTest::newRow("input without id")
            << QList<Turn>{Turn{QStringLiteral("queued"), std::nullopt, {Turn::Input{}}}}
            << QList<ChatMessage>{message("", "in", 5)} << Receipts{{"", saved}};
        // Being named by a turn is not enough: without a sequence the message gets no entry.
        QTest::newRow("member message without sequence")
            << QList<Turn>{turn("queued", std::nullopt, {"m"})}
            << QList<ChatMessage>{message("m", "in")} << Receipts{};
        QTest::newRow("turn naming an assistant message")
            << QList<Turn>{turn("queued", std::nullopt, {"r7"})} << QList<ChatMessage>{r7}
            << Receipts{};
        QTest::newRow("turn naming a missing message")
            << QList<Turn>{turn("queued", std::nullopt, {"gone"})} << QList<ChatMessage>{m5}
            << Receipts{{"m5", saved}};
        QTest::newRow("direction compared exactly")
            << QList<Turn>{} << QList<ChatMessage>{message("M", "IN", 1), r7} << Receipts{};
        // Sequence 3 lies below answer 7 and would give working. The second message with the same
        // id has 8, gives saved and overwrites it.
        QTest::newRow("later duplicate replaces")
            << QList<Turn>{} << QList<ChatMessage>{message("d", "in", 3), r7, message("d", "in", 8)}
            << Receipts{{"d", saved}};
        // `a` and `c` are named by the queued turn and count as received. `b` is not named and
        // lies below the answer, 2 against 7, so it counts as working.
        QTest::newRow("several messages")
            << QList<Turn>{turn("queued", std::nullopt, {"a", "c"})}
            << QList<ChatMessage>{message("a", "in", 1), message("b", "in", 2), r7,
                                  message("c", "in", 9)}
            << Receipts{{"a", received}, {"b", working}, {"c", received}};
    }
    void receipts()
    {
        QFETCH(QList<Turn>, turns);
        QFETCH(QList<ChatMessage>, messages);
        // The alias is needed here, because the comma in the full QHash type would split the macro
        // argument in two.
        QFETCH(Receipts, expected);
        QCOMPARE(ChatActivity::messageReceipts(turns, messages), expected);
    }

    // A current activity entry decides first. Without one, a main run gives thinking if the last
    // message came from the member, and each remaining case is idle.
    void islandState_data()
    {
        QTest::addColumn<std::optional<AgentActivitySnapshot>>("snapshot");
        QTest::addColumn<QList<ChatMessage>>("messages");
        QTest::addColumn<std::optional<ChatMessage>>("given");
        QTest::addColumn<IslandState>("expected");
        const IslandState idle{IslandState::Idle{}};
        const IslandState thinking{IslandState::Thinking{}};
        const QList<ChatMessage> endsIn{message("r", "out", 1), message("m", "in", 2)};
        const QList<ChatMessage> endsOut{message("m", "in", 1), message("r", "out", 2)};
        const std::optional<ChatMessage> none;
        const auto browsing = [](const QString& site) {
            return IslandState{IslandState::Browsing{site, QStringLiteral("Summary")}};
        };
        // The main run is off by default, so a state other than idle can only come from the entry.
        const auto with = [](Entry e, bool running = false) {
            return std::optional(snapshot(running, {std::move(e)}));
        };

        // Only the host is kept; port, path, query and fragment are dropped.
        QTest::newRow("browsing a URL")
            << with(entry("browsing", 1, "https://docs.example.com:8443/a?b#c")) << endsIn << none
            << browsing("docs.example.com");
        // With no execution the entry is passed over, and the main run with a member message at
        // the end gives thinking.
        QTest::newRow("browsing without executions is not current")
            << with(entry("browsing", 0, "https://example.com"), true) << endsIn << none
            << thinking;
        QTest::newRow("browsing a bare word")
            << with(entry("browsing", 1, "intranet")) << endsIn << none << browsing("intranet");
        // Without a scheme QUrl reads the whole text as a path and finds no host, so the site is
        // used as it was given.
        QTest::newRow("browsing a name without scheme")
            << with(entry("browsing", 1, "example.com/path")) << endsIn << none
            << browsing("example.com/path");
        QTest::newRow("browsing a URL without host")
            << with(entry("browsing", 1, "mailto:a@example.com")) << endsIn << none
            << browsing("mailto:a@example.com");
        QTest::newRow("browsing text that is no URL")
            << with(entry("browsing", 1, "http://exa mple.com")) << endsIn << none
            << browsing("http://exa mple.com");
        QTest::newRow("browsing without site")
            << with(entry("browsing", 1)) << endsIn << none << reasoning();
        QTest::newRow("browsing in other case")
            << with(entry("Browsing", 1, "https://example.com")) << endsIn << none << reasoning();
        // One of four steps is exactly `done`, which gives 0.25; `Done` counts only towards the
        // total.
        QTest::newRow("plan with a quarter done")
            << with(entry("plan", 1, std::nullopt, QStringList{"done", "running", "todo", "Done"}))
            << endsOut << none
            << IslandState{IslandState::Working{QStringLiteral("Summary"), 0.25}};
        QTest::newRow("plan all done")
            << with(entry("plan", 1, std::nullopt, QStringList{"done", "done", "done"})) << endsOut
            << none << IslandState{IslandState::Working{QStringLiteral("Summary"), 1.0}};
        // A plan shows progress only with a single execution. With two it falls back to its
        // summary.
        QTest::newRow("plan with two executions")
            << with(entry("plan", 2, std::nullopt, QStringList{"done"})) << endsOut << none
            << reasoning();
        // An empty list has no share to compute, as the total to divide by would be zero, so it is
        // treated like a plan without steps.
        QTest::newRow("plan with empty steps")
            << with(entry("plan", 1, std::nullopt, QStringList{})) << endsOut << none
            << reasoning();
        QTest::newRow("plan without steps")
            << with(entry("plan", 1)) << endsOut << none << reasoning();
        QTest::newRow("other kind")
            << with(entry("search", 1, "https://example.com")) << endsOut << none << reasoning();
        QTest::newRow("entry wins over the main run")
            << with(entry("search", 1), true) << endsIn << none << reasoning();

        QTest::newRow("main run, member spoke last")
            << std::optional(snapshot(true)) << endsIn << none << thinking;
        QTest::newRow("main run, assistant spoke last")
            << std::optional(snapshot(true)) << endsOut << none << idle;
        QTest::newRow("main run, no messages")
            << std::optional(snapshot(true)) << QList<ChatMessage>{} << none << idle;
        // A message handed in separately takes the place of the last one in the list, which here
        // would have given idle.
        QTest::newRow("main run, given member message")
            << std::optional(snapshot(true)) << endsOut << std::optional(message("p", "in"))
            << thinking;
        QTest::newRow("main run, given assistant message")
            << std::optional(snapshot(true)) << endsIn << std::optional(message("p", "out"))
            << idle;
        QTest::newRow("main run, given message and no list")
            << std::optional(snapshot(true)) << QList<ChatMessage>{}
            << std::optional(message("p", "in")) << thinking;
        QTest::newRow("main run, direction in other case")
            << std::optional(snapshot(true)) << QList<ChatMessage>{message("m", "In")} << none
            << idle;
        QTest::newRow("no main run") << std::optional(snapshot(false)) << endsIn << none << idle;
        // Without a snapshot the messages are not consulted, so even a member message leaves the
        // state idle.
        QTest::newRow("no snapshot") << std::optional<AgentActivitySnapshot>{} << endsIn
                                     << std::optional(message("p", "in")) << idle;
    }
    void islandState()
    {
        // The variable hides the snapshot() helper inside this function.
        QFETCH(std::optional<AgentActivitySnapshot>, snapshot);
        QFETCH(QList<ChatMessage>, messages);
        QFETCH(std::optional<ChatMessage>, given);
        QFETCH(IslandState, expected);
        QCOMPARE(ChatActivity::islandState(snapshot, messages, given), expected);
    }

    // The last pair spells the same word with one accented character and with a letter plus a
    // combining accent. Plain QString equality compares code units and would call them different.
    void islandStateEquality()
    {
        const IslandState working{IslandState::Working{QStringLiteral("Step"), 0.5}};
        // The extra parentheses keep the comma inside the braces from being read as another macro
        // argument.
        QCOMPARE(working, (IslandState{IslandState::Working{QStringLiteral("Step"), 0.5}}));
        QVERIFY(working != (IslandState{IslandState::Working{QStringLiteral("Step"), 0.25}}));
        // The texts are the same, but different alternatives of the variant are never equal.
        QVERIFY(reasoning("a") != (IslandState{IslandState::Browsing{"a", "a"}}));
        QVERIFY(IslandState{IslandState::Idle{}} != IslandState{IslandState::Thinking{}});
        // Payload texts compare by canonical equivalence.
        QCOMPARE(reasoning(QStringLiteral("caf\u00E9")), reasoning(QStringLiteral("cafe\u0301")));
    }
};

QTEST_GUILESS_MAIN(TestChatActivity)
#include "tst_chat_activity.moc"
