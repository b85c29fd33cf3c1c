/*
 * Translates between the approval service's JSON and the program's types, and supplies the display
 * texts of the approval modes. The decoders read members through a JsonReader and return either
 * the value or an error. A list of waiting actions decodes each action, whose input becomes an
 * ApprovalValue tree and whose event is read leniently. In the other direction, stopRequest
 * assembles a message and the toJson functions write it.
 */
#include "approvals/ApprovalWire.h"

#include "api/StagingAPI.h"

#include <QJsonArray>

namespace VorlaCore {

const QList<ApprovalMode>& allApprovalModes()
{
    // The order is what callers see when they go through the modes. The list is built on first use
    // and lives until the program ends, so the returned reference can be kept.
    static const QList<ApprovalMode> modes{ApprovalMode::Ask, ApprovalMode::Smart,
                                           ApprovalMode::Full};
    return modes;
}

// A new mode needs a case in this and the three functions below, an entry in allApprovalModes and
// a row in RawValues<ApprovalMode>. Without a case, the final return gives an empty text.
QString title(ApprovalMode mode)
{
    switch (mode) {
    case ApprovalMode::Ask:
        return QStringLiteral("Ask for approval");
    case ApprovalMode::Smart:
        return QStringLiteral("Smart approvals");
    case ApprovalMode::Full:
        return QStringLiteral("Full access");
    }
    return {};
}

QString shortTitle(ApprovalMode mode)
{
    switch (mode) {
    case ApprovalMode::Ask:
        return QStringLiteral("Ask first");
    case ApprovalMode::Smart:
        return QStringLiteral("Smart");
    case ApprovalMode::Full:
        return QStringLiteral("Full access");
    }
    return {};
}

QString subtitle(ApprovalMode mode)
{
    switch (mode) {
    case ApprovalMode::Ask:
        return QStringLiteral("Before every external action");
    case ApprovalMode::Smart:
        return QStringLiteral("Only for risky actions");
    case ApprovalMode::Full:
        return QStringLiteral("Acts without asking");
    }
    return {};
}

QString symbolName(ApprovalMode mode)
{
    switch (mode) {
    case ApprovalMode::Ask:
        return QStringLiteral("hand");
    case ApprovalMode::Smart:
        return QStringLiteral("sparkle");
    case ApprovalMode::Full:
        return QStringLiteral("shield");
    }
    return {};
}

Decoded<ApprovalModeResponse> ApprovalModeResponse::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    // The values fill the struct by position, and a braced list is evaluated from left to right.
    // Reordering the members in the header means reordering these reads.
    ApprovalModeResponse response{r.required<ApprovalMode>(u"mode"),
                                  r.required<QList<ApprovalMode>>(u"availableModes"),
                                  r.required<bool>(u"usersCanChoose")};
    return r.finish(std::move(response));
}

QJsonObject ApprovalModeResponse::toJson() const
{
    QJsonArray modes;
    for (const ApprovalMode available : availableModes)
        modes.append(rawValue(available));
    // Uses the same member names and raw texts that fromJson reads, so ApprovalMode::Ask is
    // written as "ask".
    return {{QStringLiteral("mode"), rawValue(mode)},
            {QStringLiteral("availableModes"), modes},
            {QStringLiteral("usersCanChoose"), usersCanChoose}};
}

Decoded<WaitingEvent::Time> WaitingEvent::Time::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    // All three are optional strings, so two swapped reads would still compile and silently
    // exchange the values.
    Time time{r.optional<QString>(u"dateTime"), r.optional<QString>(u"date"),
              r.optional<QString>(u"timeZone")};
    return r.finish(std::move(time));
}

Decoded<WaitingEvent::Person> WaitingEvent::Person::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Person person{r.optional<QString>(u"email"), r.optional<QString>(u"name"),
                  r.optional<bool>(u"self"), r.optional<QString>(u"response")};
    return r.finish(std::move(person));
}

Decoded<WaitingEvent> WaitingEvent::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    // An error in a nested time or person fails the whole event. WaitingAction::fromJson reads the
    // event leniently, so such an error costs the action only its event.
    WaitingEvent event{r.optional<QString>(u"title"),    r.optional<Time>(u"start"),
                       r.optional<Time>(u"end"),         r.optional<QString>(u"location"),
                       r.optional<Person>(u"organizer"), r.optional<QList<Person>>(u"attendees"),
                       r.optional<QString>(u"meet_url"), r.optional<QString>(u"repeats")};
    return r.finish(std::move(event));
}

Decoded<WaitingAction> WaitingAction::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    WaitingAction action;
    // Ids are keys in the status and reason tables and in mergeWaitingActions, which compare
    // case-sensitively. Lower-casing here lets "4F2A" and "4f2a" name the same action.
    action.id = r.required<QString>(u"id").toLower();
    action.account = r.required<QString>(u"account");
    action.action = r.required<QString>(u"action");
    const QJsonObject input = r.required<QJsonObject>(u"input");
    // Stops before the input is decoded, since after a failed read `input` need not hold what the
    // service sent.
    if (!r.ok())
        return r.finish(std::move(action));
    auto decodedInput = ApprovalValue::fromJson(input);
    if (!decodedInput)
        return std::unexpected(decodedInput.error().inside(u"input"));
    // The source is a JSON object, so the decoded kind is Object and its member list can be taken
    // directly. It is already sorted by key, which gives the card's rows their order.
    action.input = std::move(decodedInput->object);
    // Documented as forgiving: a problem here leaves the member empty, not the action.
    action.event = r.lenient<WaitingEvent>(u"event");
    // An action without a usable time gets 0 and so sorts ahead of those with a positive time in
    // approvalItems.
    action.createdAt = r.lenient<double>(u"created_at").value_or(0);
    // A state text that matches no known value leaves this empty, and cardStatus treats an empty
    // state as pending.
    action.state = r.lenient<ApprovalActionState>(u"state");
    return action;
}

Decoded<WaitingActions> WaitingActions::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    WaitingActions actions{r.required<QList<WaitingAction>>(u"actions")};
    return r.finish(std::move(actions));
}

Decoded<ApprovalDecision> ApprovalDecision::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    ApprovalDecision decision{r.required<QString>(u"id")};
    return r.finish(std::move(decision));
}

// These strings are set up during program start, so static initialisers in other source files must
// not use them: the order between files is not fixed.
const QString StopRequest::Part::partType = QStringLiteral("stop_request");
const QString StopRequest::messageType = QStringLiteral("send");
const QString StopRequest::stopText = QStringLiteral("Stop this request.");

QJsonObject StopRequest::Part::toJson() const
{
    QJsonArray executions;
    for (const qint64 execution : executionIds)
        executions.append(execution);
    return {{QStringLiteral("type"), partType},
            {QStringLiteral("todoId"), todoId ? QJsonValue(*todoId) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("executionIds"), executions}};
}

QJsonObject StopRequest::toJson() const
{
    QJsonArray partArray;
    for (const Part& part : parts)
        partArray.append(part.toJson());
    return {{QStringLiteral("type"), messageType},
            {QStringLiteral("id"), id},
            {QStringLiteral("text"), stopText},
            {QStringLiteral("parts"), partArray}};
}

StopRequest stopRequest(const QString& messageId,
                        const std::optional<AgentActivitySnapshot::Entry>& entry)
{
    StopRequest::Part part;
    // Without an entry the part keeps its defaults, an absent to-do id and no executions, and the
    // message is still sent with that one part.
    if (entry) {
        part.todoId = entry->id;
        part.executionIds = entry->executions;
    }
    return {messageId, {part}};
}

APIPath approvalsPath(const QUuid& agent)
{
    return StagingAPI::agentPath(agent, u"/assistant-approvals");
}

} // namespace VorlaCore
