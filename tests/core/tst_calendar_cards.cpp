/*
 * Tests how calendar actions waiting for approval, and calendar parts from a stored fixture,
 * become cards, and which words those cards show. Action names with their JSON input go through
 * CalendarApproval, which either gives a presentation or none when the input breaks a rule; button
 * titles and footers are then derived from the presentation, the card status and the place it is
 * shown. The helpers build the presentations and actions directly, so no account or network is
 * involved. Wall times depend on the zone passed in and not on the zone of the machine, which
 * keeps the expected instants fixed.
 */
#include "approvals/CalendarApproval.h"
#include "approvals/CalendarCopy.h"

#include "Decoding.h"
#include "Fixtures.h"

#include <QTest>

using namespace VorlaCore;
using namespace VorlaTest;

// Needed so that these types can be stored in the QVariant cells of the data tables and read back
// by QFETCH.
Q_DECLARE_METATYPE(CalendarIntent)
Q_DECLARE_METATYPE(CardStatus)
Q_DECLARE_METATYPE(std::optional<Rsvp>)

namespace {

// The zone handed in as the member's own. It is one hour ahead of UTC in winter and two in summer,
// so a wall time read in the wrong zone gives a visibly different instant.
const QString memberZone = QStringLiteral("Europe/Berlin");

// Builds the least a button or footer needs. The two flags decide whether there is an organizer
// address to name and whether there are guests to mention; all else keeps its default.
CalendarPresentation presentationOf(CalendarIntent intent, std::optional<Rsvp> reply,
                                    bool organizer, bool attendees)
{
    CalendarPresentation p;
    p.intent = intent;
    p.reply = reply;
    CalendarEventDetail event;
    if (organizer)
        event.organizer = CalendarPerson{std::nullopt, u"org@example.com"_qs};
    if (attendees)
        event.attendees = {CalendarAttendee{std::nullopt, u"g@example.com"_qs, Rsvp::Pending}};
    p.event = event;
    return p;
}

// Makes a waiting action by splicing raw JSON, so input and event must be complete JSON values and
// name must need no escaping. An empty event leaves the member out altogether, which is the case
// of an action without a known event.
WaitingAction waiting(const QString& name, const QByteArray& input,
                      const QByteArray& event = QByteArray())
{
    QByteArray text =
        R"({"id":"Act-1","account":"a","action":")" + name.toUtf8() + R"(","input":)" + input;
    if (!event.isEmpty())
        text += R"(,"event":)" + event;
    text += "}";
    auto action = WaitingAction::fromJson(jsonObject(text));
    // The helper returns a value, so it cannot use QVERIFY, which returns from the function
    // without one. qFatal ends the run because a sample that does not decode is an error in the
    // test itself.
    if (!action)
        qFatal("waiting action does not decode");
    return *action;
}

// Valid input without a zone, so its start is read in memberZone: 12:00 in Berlin is 11:00 UTC.
// The last byte must stay the closing brace, because createInputRules inserts further members just
// before it.
const QByteArray createInput =
    R"({"summary":"Lunch","start_datetime":"2025-03-04T12:00:00","event_duration_hour":1,)"
    R"("event_duration_minutes":30})";

// An event organized by somebody else. It holds several special cases at once: an end without a
// zone, an attendee with an empty address who is also marked as self, an empty name, and a link
// with a scheme. deleteEvent checks how each is resolved, and replacing "self":false, which occurs
// once, turns the member into the organizer.
const QByteArray existing =
    R"({"title":"Review","start":{"dateTime":"2025-03-04T10:00:00","timeZone":"America/New_York"},)"
    R"("end":{"dateTime":"2025-03-04T11:00:00"},"organizer":{"email":"boss@example.com","self":false},)"
    R"("attendees":[{"email":"","self":true,"response":"declined"},)"
    R"({"email":"me@example.com","name":"","self":true,"response":"accepted"},)"
    R"({"email":"x@example.com","name":"X","response":"tentative"}],)"
    R"("meet_url":"https:\/\/meet.example\/abc","repeats":"series"})";

} // namespace

class TestCalendarCards : public QObject {
    Q_OBJECT

private slots:
    void copyTables()
    {
        // Samples of the text tables. Info asks for no action, so it has neither a done text nor a
        // verb, and callers must expect an empty string.
        QCOMPARE(CalendarCopy::progressText(CalendarIntent::Propose),
                 u"Adding to your calendar\u2026"_qs);
        QCOMPARE(CalendarCopy::doneText(CalendarIntent::Update),
                 u"Event updated \u00b7 guests were told"_qs);
        QCOMPARE(CalendarCopy::failedText(CalendarIntent::Propose),
                 u"Couldn\u2019t add it. Your calendar is unchanged."_qs);
        QCOMPARE(CalendarCopy::doneText(CalendarIntent::Info), QString());
        QCOMPARE(CalendarCopy::verb(CalendarIntent::Invited), u"Sending"_qs);
        QCOMPARE(CalendarCopy::verb(CalendarIntent::Info), QString());
        QCOMPARE(CalendarPresentation::providerName, u"Google Calendar"_qs);
    }

    void buttons_data()
    {
        // Titles depend on the intent and, for an invitation, on the reply that would be sent.
        // Intents without wording of their own, such as Create and Info, use "Approve once" and
        // "Deny".
        QTest::addColumn<CalendarIntent>("intent");
        QTest::addColumn<std::optional<Rsvp>>("reply");
        QTest::addColumn<QString>("approve");
        QTest::addColumn<QString>("other");
        const std::optional<Rsvp> none;
        QTest::newRow("cancel") << CalendarIntent::Cancel << none << "Cancel for everyone"
                                << "Keep it";
        QTest::newRow("remove") << CalendarIntent::Remove << none << "Remove from my calendar"
                                << "Keep it";
        QTest::newRow("invited yes") << CalendarIntent::Invited << std::optional(Rsvp::Yes)
                                     << "Accept" << u"Don\u2019t reply"_qs;
        QTest::newRow("invited maybe") << CalendarIntent::Invited << std::optional(Rsvp::Maybe)
                                       << "Reply maybe" << u"Don\u2019t reply"_qs;
        // With no reply set, an invitation gets the same title as a refusal. The footer treats
        // this case differently, as the row "invited without reply idle" shows.
        QTest::newRow("invited without reply")
            << CalendarIntent::Invited << none << "Decline" << u"Don\u2019t reply"_qs;
        QTest::newRow("create") << CalendarIntent::Create << none << "Approve once"
                                << "Deny";
        QTest::newRow("info") << CalendarIntent::Info << none << "Approve once"
                              << "Deny";
    }
    void buttons()
    {
        QFETCH(CalendarIntent, intent);
        QFETCH(std::optional<Rsvp>, reply);
        QFETCH(QString, approve);
        QFETCH(QString, other);
        // Organizer and guests are left out here; the expected titles come from the intent and
        // reply alone.
        const CalendarPresentation p = presentationOf(intent, reply, false, false);
        QCOMPARE(CalendarCopy::approveButtonTitle(p), approve);
        QCOMPARE(CalendarCopy::otherButtonTitle(p), other);
    }

    void footers_data()
    {
        // The columns follow the order in which the footer is decided: a card in chat has its own
        // text, an invitation with a reply has its own wording, and the remaining cards use the
        // texts of their intent.
        QTest::addColumn<CalendarIntent>("intent");
        QTest::addColumn<std::optional<Rsvp>>("reply");
        QTest::addColumn<bool>("organizer");
        QTest::addColumn<bool>("attendees");
        QTest::addColumn<CardStatus>("status");
        QTest::addColumn<bool>("inChat");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("flags"); // 1 receipt, 2 failed
        const std::optional<Rsvp> none;
        const auto yes = std::optional(Rsvp::Yes);
        using I = CalendarIntent;
        using S = CardStatus;
        // The status is Failed, yet neither flag is set: in chat the footer only says where to
        // answer and does not report an outcome.
        QTest::newRow("in chat ignores status")
            << I::Create << none << false << false << S::Failed << true
            << "Approve or request changes in chat." << 0;
        QTest::newRow("in chat info") << I::Info << none << false << false << S::Idle << true
                                      << "Ask in chat to change it." << 0;
        QTest::newRow("in chat invited") << I::Invited << yes << false << false << S::Idle << true
                                         << "Reply in chat to accept or decline." << 0;
        // The organizer is named by email address when there is one; the next row falls back to
        // "The organizer".
        QTest::newRow("invitation idle with organizer")
            << I::Invited << yes << true << false << S::Idle << false
            << u"Waiting for your OK \u00b7 org@example.com will be told"_qs << 0;
        QTest::newRow("invitation idle without organizer")
            << I::Invited << yes << false << false << S::Idle << false
            << u"Waiting for your OK \u00b7 The organizer will be told"_qs << 0;
        QTest::newRow("invitation pending") << I::Invited << yes << true << false << S::Pending
                                            << false << u"Sending your reply\u2026"_qs << 0;
        QTest::newRow("invitation done yes without organizer")
            << I::Invited << yes << false << false << S::Done << false
            << u"You\u2019re going \u00b7 the organizer was told"_qs << 1;
        QTest::newRow("invitation done maybe")
            << I::Invited << std::optional(Rsvp::Maybe) << true << false << S::Done << false
            << u"You replied maybe \u00b7 org@example.com was told"_qs << 1;
        QTest::newRow("invitation done no")
            << I::Invited << std::optional(Rsvp::No) << true << false << S::Done << false
            << u"Declined \u00b7 org@example.com was told"_qs << 1;
        QTest::newRow("invitation failed") << I::Invited << yes << true << false << S::Failed
                                           << false << "Your reply was not sent" << 2;
        QTest::newRow("invitation dismissed")
            << I::Invited << yes << true << false << S::Dismissed << false
            << u"Denied \u00b7 no reply was sent"_qs << 0;
        // Without a reply there is nothing to announce, so the footer drops to the plain waiting
        // text even though an organizer is known.
        QTest::newRow("invited without reply idle")
            << I::Invited << none << true << false << S::Idle << false << "Waiting for your OK"
            << 0;
        QTest::newRow("remove idle")
            << I::Remove << none << false << false << S::Idle << false
            << u"Waiting for your OK \u00b7 Only your calendar changes"_qs << 0;
        // Guests are mentioned only if the event has attendees; the next row has none and shows
        // the short text.
        QTest::newRow("cancel idle with guests")
            << I::Cancel << none << false << true << S::Idle << false
            << u"Waiting for your OK \u00b7 Guests get a cancellation email"_qs << 0;
        QTest::newRow("cancel idle without guests")
            << I::Cancel << none << false << false << S::Idle << false << "Waiting for your OK"
            << 0;
        QTest::newRow("create done")
            << I::Create << none << false << false << S::Done << false << "Event created" << 1;
        // Info has no progress, done or failed text, but the flags still follow the status, as the
        // next two rows show. Code that reads the footer must not take an empty text to mean that
        // nothing happened.
        QTest::newRow("info pending")
            << I::Info << none << false << false << S::Pending << false << "" << 0;
        QTest::newRow("info done")
            << I::Info << none << false << false << S::Done << false << "" << 1;
        QTest::newRow("info failed")
            << I::Info << none << false << false << S::Failed << false << "" << 2;
        QTest::newRow("info dismissed") << I::Info << none << false << false << S::Dismissed
                                        << false << u"Denied \u00b7 nothing changed"_qs << 0;
    }
    void footers()
    {
        QFETCH(CalendarIntent, intent);
        QFETCH(std::optional<Rsvp>, reply);
        QFETCH(bool, organizer);
        QFETCH(bool, attendees);
        QFETCH(CardStatus, status);
        QFETCH(bool, inChat);
        QFETCH(QString, text);
        QFETCH(int, flags);
        // The flags number packs two booleans: bit 1 is the receipt mark and bit 2 the failure
        // mark. A value of 1 therefore expects {text, true, false}.
        const CalendarPresentation p = presentationOf(intent, reply, organizer, attendees);
        QCOMPARE(calendarFooter(p, status, inChat),
                 (CalendarFooterCopy{text, (flags & 1) != 0, (flags & 2) != 0}));
    }

    void partPresentation()
    {
        auto part = CalendarEventPart::fromJson(fixtureObject(u"calendar/event_card.json"_qs));
        VORLA_VERIFY_DECODED(part);
        const QString id = u"3F2C9A1E-7B4D-4C8E-9A61-0D5E2B7C4F10"_qs;
        // Neither of the first two accounts may be chosen: one has the right id but is a mail
        // account, the other is a calendar account with another id. Both conditions have to hold.
        const AppAccount gmail{id, u"gmail"_qs, u"Mail"_qs, {}, u"connected"_qs, std::nullopt};
        const AppAccount other{u"x"_qs, u"googlecalendar"_qs, u"Other"_qs,
                               {},      u"connected"_qs,      std::nullopt};
        // Matches by id and toolkit. Its status is "expired", which must not keep the card from
        // being shown.
        const AppAccount calendar{
            id,          u"googlesuper"_qs, u"Label"_qs, {u"Mia"_qs, std::nullopt}, u"expired"_qs,
            std::nullopt};
        // Without a matching account there is no card at all, not one with a blank account.
        QCOMPARE(presentation(*part, {gmail, other}), std::nullopt);
        const auto shown = presentation(*part, {gmail, other, calendar});
        QVERIFY(shown);
        // The name from the account's identity is preferred to its label, which is "Label" here.
        QCOMPARE(shown->account, u"Mia"_qs);
        QCOMPARE(shown->intent, CalendarIntent::Update);
        QCOMPARE(shown->timezone, u"America/New_York"_qs);
        QCOMPARE(shown->event, part->event);
        QCOMPARE(shown->changes, part->changes);
        QCOMPARE(shown->note, std::optional(u"Moved by an hour."_qs));
        // A part that was read from a message is shown for information, so it neither asks for
        // approval nor carries a reply.
        QVERIFY(!shown->approval);
        QCOMPARE(shown->reply, std::nullopt);

        // With neither identity nor label the account text stays empty; the card is still made and
        // no substitute name appears.
        AppAccount labelOnly = calendar;
        labelOnly.identity = {};
        labelOnly.label = QString();
        QCOMPARE(presentation(*part, {labelOnly})->account, QString());

        // An unknown zone rejects the part, because its times could not be shown correctly. A
        // missing zone is allowed.
        CalendarEventPart badZone = *part;
        badZone.event->timezone = CanonicalText(u"Mars/Base"_qs);
        QCOMPARE(presentation(badZone, {calendar}), std::nullopt);
        badZone.event->timezone = std::nullopt;
        QVERIFY(presentation(badZone, {calendar}));
    }

    void normalizedDateTime_data()
    {
        // Accepted text is turned into one form, UTC with milliseconds. The zone column is used
        // only for wall times, meaning text without an offset of its own.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("instant"); // "" for none
        // The zone does not exist, but the Z already fixes the instant, so the zone is not needed
        // and the text is accepted.
        QTest::newRow("Z") << "2025-03-04T10:00:00Z"
                           << "Nowhere"
                           << "2025-03-04T10:00:00.000Z";
        QTest::newRow("lower z") << "2025-03-04T10:00:00z"
                                 << "UTC"
                                 << "2025-03-04T10:00:00.000Z";
        QTest::newRow("colon offset") << "2025-03-04T10:00:00+01:00"
                                      << "UTC"
                                      << "2025-03-04T09:00:00.000Z";
        QTest::newRow("compact offset") << "2025-03-04T10:00:00+0100"
                                        << "UTC"
                                        << "2025-03-04T09:00:00.000Z";
        // The offset is subtracted, so a negative one moves the time forward: 10:00 at -05:30 is
        // 15:30 UTC.
        QTest::newRow("half hour offset") << "2025-03-04T10:00:00-0530"
                                          << "UTC"
                                          << "2025-03-04T15:30:00.000Z";
        QTest::newRow("wall time without seconds") << "2025-03-04T10:00"
                                                   << "Europe/Berlin"
                                                   << "2025-03-04T09:00:00.000Z";
        // The same zone is two hours ahead in July, so 10:00:30 becomes 08:00:30; the March row
        // above subtracts one hour.
        QTest::newRow("wall time in summer") << "2025-07-04T10:00:30"
                                             << "Europe/Berlin"
                                             << "2025-07-04T08:00:30.000Z";
        // Berlin clocks jump from 02:00 to 03:00 on this day, so 02:30 does not exist. It moves on
        // to 03:30 summer time, which is 01:30 UTC.
        QTest::newRow("skipped wall time moves on") << "2025-03-30T02:30:00"
                                                    << "Europe/Berlin"
                                                    << "2025-03-30T01:30:00.000Z";
        // 02:30 happens twice on this day. The first pass, still in summer time, is 00:30 UTC; the
        // second would be 01:30 UTC.
        QTest::newRow("repeated wall time is the first") << "2025-10-26T02:30:00"
                                                         << "Europe/Berlin"
                                                         << "2025-10-26T00:30:00.000Z";
        // Wall-time fields out of range carry into the next larger one, so month 13 of 2025 is
        // January 2026 and not an error.
        QTest::newRow("month 13 carries over") << "2025-13-01T00:00:00"
                                               << "UTC"
                                               << "2026-01-01T00:00:00.000Z";
        QTest::newRow("bare date") << "2025-03-04"
                                   << "UTC"
                                   << "";
        // Wall times are read as whole numbers only, so fractional seconds without an offset are
        // refused.
        QTest::newRow("fraction without offset") << "2025-03-04T10:00:00.5"
                                                 << "UTC"
                                                 << "";
        QTest::newRow("unknown zone") << "2025-03-04T10:00:00"
                                      << "Nowhere"
                                      << "";
        QTest::newRow("empty zone") << "2025-03-04T10:00:00"
                                    << ""
                                    << "";
        // The rows from here to "blank in number" are refused for their shape: a month of one
        // digit, a second T, and a blank where a digit belongs. Carrying over applies to values,
        // not to malformed text.
        QTest::newRow("short date piece") << "2025-3-04T10:00:00"
                                          << "UTC"
                                          << "";
        QTest::newRow("two T") << "2025-03-04T10:00T00"
                               << "UTC"
                               << "";
        QTest::newRow("blank in number") << "2025-03-04T10: 0:00"
                                         << "UTC"
                                         << "";
        QTest::newRow("huge hour") << "2025-03-04T99999999999999999999:00"
                                   << "UTC"
                                   << "";
        // 4294967296 is 2^32, which would wrap to hour 0 in 32 bits. It must be refused and not
        // read as midnight.
        QTest::newRow("hour overflowing int32") << "2025-03-04T4294967296:00"
                                                << "UTC"
                                                << "";
        // Month 99 and day 99 would carry past the year 9999, the last year with four digits, so
        // the result is refused although each field could be carried.
        QTest::newRow("year beyond 9999") << "9999-99-99T00:00:00"
                                          << "UTC"
                                          << "";
        QTest::newRow("year 0") << "0000-01-01T00:00:00"
                                << "UTC"
                                << "";
    }
    void normalizedDateTime()
    {
        QFETCH(QString, text);
        QFETCH(QString, zone);
        QFETCH(QString, instant);
        // A missing result is compared as an empty string, which is why the table writes "" for
        // refused text.
        QCOMPARE(CalendarApproval::normalizedDateTime(text, zone).value_or(QString()), instant);
    }

    void actionNames_data()
    {
        // The name must match exactly, letter case included. Both Google toolkits are recognised;
        // the near misses keep a loose prefix or suffix match from passing.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("calendar");
        QTest::newRow("calendar toolkit") << "GOOGLECALENDAR_CREATE_EVENT" << true;
        QTest::newRow("super toolkit") << "GOOGLESUPER_CREATE_EVENT" << true;
        QTest::newRow("lower case") << "googlesuper_create_event" << false;
        QTest::newRow("plural") << "GOOGLESUPER_CREATE_EVENTS" << false;
        QTest::newRow("other toolkit") << "OUTLOOK_CREATE_EVENT" << false;
    }
    void actionNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, calendar);
        QCOMPARE(CalendarApproval::presentation(waiting(name, createInput), memberZone).has_value(),
                 calendar);
    }

    void createEvent()
    {
        // The input gives its own zone, UTC, which differs from memberZone. This shows which of
        // the two is used where.
        const auto p = CalendarApproval::presentation(
            waiting(
                u"GOOGLESUPER_CREATE_EVENT"_qs,
                R"({"summary":"Lunch","start_datetime":"2025-03-04T12:00:00","event_duration_hour":1,)"
                R"("event_duration_minutes":30,"attendees":["a@example.com",{"email":" b@example.com"}],)"
                R"("calendar_id":" primary","location":"  ","timezone":"UTC"})"),
            memberZone);
        QVERIFY(p);
        QCOMPARE(p->intent, CalendarIntent::Create);
        QCOMPARE(p->view, CalendarView::Event);
        QVERIFY(p->approval);
        // The card is shown in the member's zone, while the event keeps the zone of the input and
        // its times are read in that one.
        QCOMPARE(p->timezone, memberZone);
        // The calendar id is used as it stands, leading blank included, and so is the second
        // attendee's address below. Only the blank location is dropped.
        QCOMPARE(p->account, u" primary"_qs);
        const CalendarEventDetail& e = *p->event;
        // The action id was "Act-1"; it comes out in lower case as the event id.
        QCOMPARE(e.id.text(), u"act-1"_qs);
        QCOMPARE(e.start.text(), u"2025-03-04T12:00:00.000Z"_qs);
        // The input has no end, so it is start plus duration: 12:00 + 1 h + 30 min = 13:30, all in
        // UTC here.
        QCOMPARE(e.end.text(), u"2025-03-04T13:30:00.000Z"_qs);
        QCOMPARE(e.timezone, std::optional(CanonicalText(u"UTC"_qs)));
        QCOMPARE(e.location, std::nullopt);
        // An attendee may be a plain address or an object with an email; both forms occur in this
        // input.
        QCOMPARE(e.attendees.size(), 2);
        QCOMPARE(e.attendees.at(1).email.text(), u" b@example.com"_qs);
        QCOMPARE(e.attendees.at(1).rsvp, Rsvp::Pending);
        // The input says nothing about a meeting room, yet one is shown as requested. It takes
        // "create_meeting_room":false to leave it out, as createInputRules checks.
        QCOMPARE(e.conference,
                 (CalendarConference{CalendarConference::Provider::GoogleMeet,
                                     CalendarConference::State::Requested, std::nullopt}));
        QCOMPARE(e.myRsvp, std::nullopt);
    }

    void createInputRules_data()
    {
        // A row marked false must give no card, because the input asks for something the card
        // would not show or cannot interpret.
        QTest::addColumn<QByteArray>("extra"); // members added to a valid input
        QTest::addColumn<bool>("presented");
        QTest::newRow("valid") << QByteArray() << true;
        // An unknown key is refused and not skipped, so the member is not asked to approve an
        // input whose effect the card does not mention.
        QTest::newRow("unknown key") << QByteArray(R"("color":"red")") << false;
        // The value must be exactly "all". Another letter case is refused, and so is null, which
        // does not count as leaving the member out.
        QTest::newRow("send_updates all") << QByteArray(R"("send_updates":"all")") << true;
        QTest::newRow("send_updates ALL") << QByteArray(R"("send_updates":"ALL")") << false;
        QTest::newRow("send_updates null") << QByteArray(R"("send_updates":null)") << false;
        QTest::newRow("exclude_organizer false")
            << QByteArray(R"("exclude_organizer":false)") << true;
        QTest::newRow("exclude_organizer true")
            << QByteArray(R"("exclude_organizer":true)") << false;
        // The end must lie after the start; an event of zero length is refused.
        QTest::newRow("end equal to start")
            << QByteArray(R"("end_datetime":"2025-03-04T12:00:00")") << false;
        // An explicit end overrides the duration: 12:01 in Berlin is 11:01 UTC, whereas the
        // duration of 1 h 30 min would have given 12:30 UTC.
        QTest::newRow("end given wins")
            << QByteArray(R"("end_datetime":"2025-03-04T12:01:00")") << true;
        QTest::newRow("bad end") << QByteArray(R"("end_datetime":"noon")") << false;
        // A list with an unusable entry refuses the whole input, but an "attendees" value that is
        // no list, as in the row "attendees as text is ignored", does not.
        QTest::newRow("attendee number") << QByteArray(R"("attendees":[1])") << false;
        QTest::newRow("attendee without email")
            << QByteArray(R"("attendees":[{"name":"A"}])") << false;
        QTest::newRow("attendees as text is ignored") << QByteArray(R"("attendees":"a@b")") << true;
        QTest::newRow("meeting room false") << QByteArray(R"("create_meeting_room":false)") << true;
    }
    void createInputRules()
    {
        QFETCH(QByteArray, extra);
        QFETCH(bool, presented);
        QByteArray input = createInput;
        // Position size - 1 is just before the closing brace, and the added comma separates the
        // new member from those already there. createInput itself is untouched because input is a
        // copy.
        if (!extra.isEmpty())
            input.insert(input.size() - 1, "," + extra);
        const auto p = CalendarApproval::presentation(
            waiting(u"GOOGLESUPER_CREATE_EVENT"_qs, input), memberZone);
        QCOMPARE(p.has_value(), presented);
        // These checks run only if there is a card; the rows with a bad or equal end have none and
        // are settled by the comparison above.
        if (p && extra.contains("create_meeting_room"))
            QCOMPARE(p->event->conference, std::nullopt);
        if (p && extra.contains("end_datetime"))
            QCOMPARE(p->event->end.text(), u"2025-03-04T11:01:00.000Z"_qs);
    }

    // Durations and instants that would overflow give the generic card, never a wrapped date.
    void createDurations_data()
    {
        // The start is 11:00 UTC in each row, so the end shows the duration directly: 0.5 hours
        // gives 11:30.
        QTest::addColumn<QByteArray>("duration");
        QTest::addColumn<QString>("end"); // "" for none
        QTest::newRow("fractional hours")
            << QByteArray(R"("event_duration_hour":0.5)") << "2025-03-04T11:30:00.000Z";
        // Zero and negative durations would put the end at or before the start, so they give no
        // card.
        QTest::newRow("zero") << QByteArray(R"("event_duration_minutes":0)") << "";
        QTest::newRow("negative") << QByteArray(R"("event_duration_minutes":-30)") << "";
        // Hours given as text count as 0 and not as 1, which leaves the 5 minutes: 11:05.
        QTest::newRow("hours as text count 0")
            << QByteArray(R"("event_duration_hour":"1","event_duration_minutes":5)")
            << "2025-03-04T11:05:00.000Z";
        // Far beyond what a 64-bit count of milliseconds can hold, so the range has to be checked
        // before converting to an integer.
        QTest::newRow("huge") << QByteArray(R"("event_duration_hour":1e300)") << "";
        // 80,000,000 hours are about 9,126 years. The sum fits in 64 bits, but from 2025 it ends
        // after the year 9999 and is refused.
        QTest::newRow("beyond year 9999") << QByteArray(R"("event_duration_hour":80000000)") << "";
    }
    void createDurations()
    {
        QFETCH(QByteArray, duration);
        QFETCH(QString, end);
        const QByteArray input =
            R"({"summary":"S","start_datetime":"2025-03-04T11:00:00Z",)" + duration + "}";
        const auto p = CalendarApproval::presentation(
            waiting(u"GOOGLESUPER_CREATE_EVENT"_qs, input), memberZone);
        QCOMPARE(p ? p->event->end.text() : QString(), end);
    }

    void deleteEvent()
    {
        // The organizer in this event is somebody else, so deleting it affects the member's
        // calendar alone and the intent is Remove, even with "send_updates" set to "all".
        const auto removed = CalendarApproval::presentation(
            waiting(u"GOOGLECALENDAR_DELETE_EVENT"_qs, R"({"event_id":"e","send_updates":"all"})",
                    existing),
            memberZone);
        QVERIFY(removed);
        QCOMPARE(removed->intent, CalendarIntent::Remove);
        const CalendarEventDetail& e = *removed->event;
        QCOMPARE(e.title.text(), u"Review"_qs);
        // New York is still on winter time on 4 March, five hours behind UTC, so 10:00 is 15:00
        // UTC.
        QCOMPARE(e.start.text(), u"2025-03-04T15:00:00.000Z"_qs);
        // The end names no zone and takes the one of the start: 11:00 in New York is 16:00 UTC.
        // Read in memberZone it would be 10:00 UTC, before the start.
        QCOMPARE(e.end.text(), u"2025-03-04T16:00:00.000Z"_qs);
        QCOMPARE(e.timezone, std::optional(CanonicalText(u"America/New_York"_qs)));
        QCOMPARE(e.recurrence, std::optional(CanonicalText(u"Every meeting in the series"_qs)));
        QCOMPARE(e.organizer, (CalendarPerson{std::nullopt, u"boss@example.com"_qs}));
        QCOMPARE(e.attendees.size(), 2); // the empty address is dropped
        // An empty name in the input becomes no name, so a card can fall back to the address.
        QCOMPARE(e.attendees.at(0).name, std::nullopt);
        QCOMPARE(e.attendees.at(1).rsvp, Rsvp::Maybe);
        // Two attendees are marked as self. The one with the empty address said "declined" but is
        // dropped, so the answer comes from the other, who accepted.
        QCOMPARE(e.myRsvp, std::optional(Rsvp::Yes));
        QCOMPARE(e.conference->url, std::optional(CanonicalText(u"meet.example/abc"_qs)));
        QCOMPARE(e.conference->state, CalendarConference::State::Ready);

        // The same event with the member as organizer: deleting it now cancels it for the guests
        // too, which changes the intent and the button title.
        QByteArray mine = existing;
        mine.replace(R"("self":false)", R"("self":true)");
        const auto cancelled = CalendarApproval::presentation(
            waiting(u"GOOGLECALENDAR_DELETE_EVENT"_qs, "{}", mine), memberZone);
        QCOMPARE(cancelled->intent, CalendarIntent::Cancel);
        QCOMPARE(CalendarCopy::approveButtonTitle(*cancelled), u"Cancel for everyone"_qs);

        // A delete action must not carry a reply, and without the existing event there is nothing
        // to show; both cases give no card.
        QVERIFY(!CalendarApproval::presentation(
            waiting(u"GOOGLECALENDAR_DELETE_EVENT"_qs, R"({"rsvp_response":"accepted"})", existing),
            memberZone));
        QVERIFY(!CalendarApproval::presentation(waiting(u"GOOGLECALENDAR_DELETE_EVENT"_qs, "{}"),
                                                memberZone));
    }

    void existingEventDetails()
    {
        // An event with little more than its times shows the defaults: a placeholder title, a
        // pending answer when no attendee is marked as self, no zone, and an organizer who is not
        // the member.
        QByteArray bare =
            R"({"start":{"dateTime":"2025-03-04T10:00:00Z"},)"
            R"("end":{"dateTime":"2025-03-04T11:00:00Z"},"meet_url":"HTTPS:\/\/m.example"})";
        const auto e = CalendarApproval::existingEvent(
            waiting(u"GOOGLECALENDAR_DELETE_EVENT"_qs, "{}", bare), memberZone);
        QVERIFY(e);
        QCOMPARE(e->event.title.text(), u"(No title)"_qs);
        QCOMPARE(e->event.myRsvp, std::optional(Rsvp::Pending));
        QCOMPARE(e->event.timezone, std::nullopt);
        QCOMPARE(e->event.conference->url, std::optional(CanonicalText(u"HTTPS://m.example"_qs)));
        QVERIFY(!e->organizerIsMe);

        // All-day events have a date but no dateTime, so they cannot be turned into instants and
        // are refused.
        const QByteArray allDay = R"({"start":{"date":"2025-03-04"},"end":{"date":"2025-03-05"}})";
        QVERIFY(!CalendarApproval::existingEvent(
            waiting(u"GOOGLECALENDAR_DELETE_EVENT"_qs, "{}", allDay), memberZone));
    }

    void patchEvent()
    {
        // A patch is understood as an answer to an invitation: "declined" becomes the reply No,
        // and the calendar id is used as the account text.
        const auto declined = CalendarApproval::presentation(
            waiting(u"GOOGLESUPER_PATCH_EVENT"_qs,
                    R"({"event_id":"e","rsvp_response":"declined","calendar_id":"work"})",
                    existing),
            memberZone);
        QVERIFY(declined);
        QCOMPARE(declined->intent, CalendarIntent::Invited);
        QCOMPARE(declined->reply, std::optional(Rsvp::No));
        QCOMPARE(declined->account, u"work"_qs);

        // The accepted words are those of the calendar data, where a maybe is written "tentative";
        // "maybe" itself is refused.
        QVERIFY(!CalendarApproval::presentation(
            waiting(u"GOOGLESUPER_PATCH_EVENT"_qs, R"({"rsvp_response":"maybe"})", existing),
            memberZone));
        // A reply combined with another change is refused, since an invitation card would show the
        // reply and not the new summary.
        QVERIFY(!CalendarApproval::presentation(
            waiting(u"GOOGLESUPER_PATCH_EVENT"_qs, R"({"rsvp_response":"accepted","summary":"x"})",
                    existing),
            memberZone));
        // If the member organizes the event there is nobody to send a reply to, so no invitation
        // card is made.
        QByteArray mine = existing;
        mine.replace(R"("self":false)", R"("self":true)");
        QVERIFY(!CalendarApproval::presentation(
            waiting(u"GOOGLESUPER_PATCH_EVENT"_qs, R"({"rsvp_response":"accepted"})", mine),
            memberZone));
    }

    void explicitOffsets_data()
    {
        // An offset counts only after a T and must be Z, hh:mm or hhmm with a sign. Without the T
        // rule, the hyphens of a date could be taken for a minus sign.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("offset");
        QTest::newRow("Z") << "2025-03-04T10:00Z" << true;
        QTest::newRow("colon") << "2025-03-04T10:00+01:00" << true;
        QTest::newRow("compact") << "2025-03-04T10:00-0100" << true;
        QTest::newRow("date only hyphens") << "2025-03-04" << false;
        QTest::newRow("three digits") << "2025-03-04T10:00+010" << false;
        QTest::newRow("no T before sign") << "2025-03-04 10:00+0100" << false;
    }
    void explicitOffsets()
    {
        QFETCH(QString, text);
        QFETCH(bool, offset);
        QCOMPARE(CalendarApproval::hasExplicitOffset(text), offset);
    }
};

// No widgets are created, so a QCoreApplication is enough. The .moc include must stay because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCalendarCards)
#include "tst_calendar_cards.moc"
