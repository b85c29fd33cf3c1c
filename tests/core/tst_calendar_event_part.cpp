/*
 * Checks that calendar cards decode from JSON, encode back and compare as intended, starting from
 * two stored fixtures, a day card and an event card. Most tests patch a copy of a fixture, pass it
 * to CalendarEventPart::fromJson and inspect either the decoded part or the kind and path of the
 * error. Encoding goes the other way through writeTo, and the result is compared with the fixture
 * or decoded again. Slots ending in _data fill tables, and Qt Test runs the slot of the same name
 * once per row. The tests share no mutable state, so their order does not matter.
 */
#include "calendar/CalendarEventPart.h"
#include "calendar/CalendarPresentation.h"

#include "Decoding.h"
#include "Fixtures.h"

#include <QJsonArray>
#include <QTest>

#include <functional>

using namespace VorlaCore;
using namespace Qt::StringLiterals;
using Kind = DecodeError::Kind;

namespace {

// A change to a payload: the value at a path such as "day.events[1].kind", or the key's
// removal when the value is undefined.
using Patch = std::pair<QString, QJsonValue>;
using Patches = QList<Patch>;

// Undefined differs from a default-built QJsonValue, which is JSON null. Tests use this value to
// take a key away and QJsonValue() to leave the key in place holding null, because the decoder
// reports the two cases differently for required keys.
const QJsonValue removed(QJsonValue::Undefined);

// The object is taken by value, so the caller's card stays as it was and can serve as the base for
// further patches.
QJsonObject withPatches(QJsonObject object, const Patches& patches)
{
    // Patches apply in list order, each on the result of the one before, so a later patch sees the
    // changes of the earlier ones.
    for (const auto& [path, value] : patches)
        object = VorlaTest::withMember(object, path, value);
    return object;
}

QJsonObject dayCard()
{
    return VorlaTest::fixtureObject(u"calendar/day_card.json"_s);
}

QJsonObject eventCard()
{
    return VorlaTest::fixtureObject(u"calendar/event_card.json"_s);
}

// Starts from an empty object, so the result holds just what writeTo adds, without "type" and
// "version". The last check of absentMembers decodes such an object again, so fromJson has to
// manage without those two keys.
QJsonObject encoded(const CalendarEventPart& part)
{
    QJsonObject object;
    part.writeTo(object);
    return object;
}

} // namespace

// The macro specialises a Qt template and therefore has to stand at global scope, after the
// anonymous namespace is closed. The metatype is what lets a test table hold a column of Patches.
Q_DECLARE_METATYPE(Patches)
Q_DECLARE_METATYPE(std::optional<DecodeError::Kind>)

class TestCalendarEventPart : public QObject {
    Q_OBJECT
private slots:
    void decodesDayCard()
    {
        const auto part = CalendarEventPart::fromJson(dayCard());
        VORLA_VERIFY_DECODED(part);
        QCOMPARE(part->view, CalendarPresentation::View::Day);
        QCOMPARE(part->intent, CalendarIntent::Propose);
        QCOMPARE(part->accountId, u"3f2c9a1e-7b4d-4c8e-9a61-0d5e2b7c4f10"_s);
        QCOMPARE(part->timezone, u"Europe/Berlin"_s);
        // A day card carries no event, and an event card no day; the rows in failures_data show
        // that a card holding the wrong one is rejected.
        QVERIFY(!part->event);
        QVERIFY(part->changes.isEmpty());
        QCOMPARE(part->approval, std::optional<bool>(true));
        QCOMPARE(part->note, std::optional<QString>(u"You have a gap at noon."_s));

        QVERIFY(part->day);
        QCOMPARE(part->day->date, u"2024-03-05"_s);
        // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the comma between 9 and 17 would otherwise split the macro's arguments.
        QCOMPARE(part->day->workingHours, (CalendarDay::WorkingHours{9, 17}));
        // The fields run in the order id, title, start, end, all-day, kind, private. Instants are
        // kept as the text that came in, so "+01:00" and ".000Z" must survive unchanged. An absent
        // flag stays std::nullopt and is distinct from false: evt-1 has no all-day flag, while
        // evt-3 says false.
        const QList<CalendarEvent> expected{
            {u"evt-1"_s, u"Stand-up"_s, u"2024-03-05T09:00:00+01:00"_s,
             u"2024-03-05T09:15:00+01:00"_s, std::nullopt, CalendarEvent::Kind::Mine, std::nullopt},
            {u"evt-2"_s, QString(), u"2024-03-05T10:00:00Z"_s, u"2024-03-05T11:00:00Z"_s,
             std::nullopt, CalendarEvent::Kind::Busy, true},
            {u"evt-3"_s, u"Lunch with Aino"_s, u"2024-03-05T11:30:00.000Z"_s,
             u"2024-03-05T12:30:00.000Z"_s, false, CalendarEvent::Kind::Proposed, std::nullopt},
            {u"evt-4"_s, u"Offsite"_s, u"2024-03-05T00:00:00+01:00"_s,
             u"2024-03-06T00:00:00+01:00"_s, true, CalendarEvent::Kind::Busy, std::nullopt},
        };
        QCOMPARE(part->day->events, expected);
    }

    void decodesEventCard()
    {
        const auto part = CalendarEventPart::fromJson(eventCard());
        VORLA_VERIFY_DECODED(part);
        QCOMPARE(part->view, CalendarPresentation::View::Event);
        QCOMPARE(part->intent, CalendarIntent::Update);
        QVERIFY(!part->day);
        QVERIFY(!part->approval);

        // The inner braces fill id, title, start, end and the all-day flag, the fields a detail
        // has in common with a day's entry; the texts, people and conference follow. The second
        // attendee has no name, which must decode to std::nullopt and not to an empty text.
        const CalendarEventDetail expected{
            {u"a1b2c3"_s, u"Design review ✏️"_s, u"2024-03-07T14:00:00-05:00"_s,
             u"2024-03-07T15:00:00.500-05:00"_s, false},
            u"Room 4 / Zoom"_s,
            u"Walk through the new onboarding flow."_s,
            u"RRULE:FREQ=WEEKLY;BYDAY=TH"_s,
            CalendarPerson{u"Mia Ortiz"_s, u"mia@example.com"_s},
            {CalendarAttendee{u"Mia Ortiz"_s, u"mia@example.com"_s, Rsvp::Yes},
             CalendarAttendee{std::nullopt, u"lee@example.com"_s, Rsvp::Maybe},
             CalendarAttendee{u"Sam Roy"_s, u"sam@example.com"_s, Rsvp::Pending}},
            Rsvp::No,
            u"America/Chicago"_s,
            CalendarConference{CalendarConference::Provider::Zoom, CalendarConference::State::Ready,
                               u"https://zoom.example/j/1"_s},
        };
        // QCOMPARE wants both sides of one type, so the expected detail is wrapped in an optional.
        // An absent event then fails the comparison instead of being dereferenced.
        QCOMPARE(part->event, std::optional<CalendarEventDetail>(expected));
        QCOMPARE(part->changes.size(), 2);
        QCOMPARE(part->changes.at(0), (CalendarChange{u"start"_s, u"2 PM"_s, u"3 PM"_s}));
        // A change is identified by its field name.
        QCOMPARE(part->changes.at(1).id(), u"location"_s);
        // An attendee is identified by email. This one has no name, so the id cannot depend on it.
        QCOMPARE(part->event->attendees.at(1).id(), u"lee@example.com"_s);
    }

    // The encoding of a decoded fixture is the fixture itself, beside the part's own keys,
    // and decodes to an equal value.
    void roundTrip_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::newRow("day card") << dayCard();
        QTest::newRow("event card") << eventCard();
    }
    void roundTrip()
    {
        QFETCH(QJsonObject, object);
        const auto partDecoded = CalendarEventPart::fromJson(object);
        VORLA_VERIFY_DECODED(partDecoded);
        const CalendarEventPart& part = *partDecoded;
        // writeTo adds to the object it is given, so the two keys that belong to the envelope go
        // in first. Without them the comparison with the whole fixture would fail.
        QJsonObject written{{u"type"_s, CalendarEventPart::partType}, {u"version"_s, 1}};
        part.writeTo(written);
        // Equality of the whole object catches a lost key as well as a surplus one, such as an
        // absent optional written as null. Key order plays no part, since QJsonObject keeps its
        // keys sorted.
        QCOMPARE(written, object);
        QCOMPARE(CalendarEventPart::fromJson(written), Decoded<CalendarEventPart>(part));
    }

    void failures_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<Patches>("patches");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("detail"); // a part of the detail, when it matters

        // The rows share these unpatched cards. The patches travel in their own column and are
        // applied only in failures().
        const QJsonObject day = dayCard();
        const QJsonObject event = eventCard();
        // Taken from the other card, these values are valid in themselves, so a row that adds one
        // to the wrong card fails for the combination alone.
        const QJsonValue detail = event.value(u"event");
        const QJsonValue dayValue = day.value(u"day");
        // A row that leaves out detailPart pins just the kind and path of the error. An empty path
        // means that the error belongs to the card as a whole and not to one of its keys.
        auto row = [](const char* name, const QJsonObject& object, const Patches& patches,
                      Kind kind, const QString& path, const QString& detailPart = {}) {
            QTest::newRow(name) << object << patches << kind << path << detailPart;
        };

        // The card's own checks.
        row("intent remove", day, {{u"intent"_s, u"remove"_s}}, Kind::InvalidResponse, {});
        row("day card with an event", day, {{u"event"_s, detail}}, Kind::InvalidResponse, {});
        row("day card without day", day, {{u"day"_s, removed}}, Kind::InvalidResponse, {});
        // For the member that the view requires, null counts as missing: the same error comes back
        // as for the removed key, not ValueNotFound.
        row("day card with null day", day, {{u"day"_s, QJsonValue()}}, Kind::InvalidResponse, {});
        row("event card with a day", event, {{u"day"_s, dayValue}}, Kind::InvalidResponse, {});
        row("event card without event", event, {{u"event"_s, removed}}, Kind::InvalidResponse, {});
        // The view decides which member is required, not the member that happens to be present:
        // this card has a complete event, yet fails because "day" is what its view calls for.
        row("view day holding only an event", event, {{u"view"_s, u"day"_s}}, Kind::InvalidResponse,
            {});

        // The order: keys first, then checks, each at the first that fails.
        row("remove checked before the view", day,
            {{u"intent"_s, u"remove"_s}, {u"day"_s, removed}}, Kind::InvalidResponse, {},
            u"remove"_s);
        // Both patches are wrong. The error names "note", so the check on the intent runs only
        // after the keys of the card have been read.
        row("keys read before the card checks", day, {{u"intent"_s, u"remove"_s}, {u"note"_s, 5}},
            Kind::TypeMismatch, u"note"_s);
        // The date check belongs to decoding the day, which finishes before "changes" is read. So
        // the bad date wins, reported at "day", and the type error in "changes" is never reached.
        row("nested checks at their place", day,
            {{u"day.date"_s, u"2024-3-5"_s}, {u"changes"_s, u"none"_s}}, Kind::InvalidResponse,
            u"day"_s);
        // Keys are read in a fixed order and the first failure ends the decoding: accountId comes
        // before timezone.
        row("first failing key", day, {{u"accountId"_s, u"not-a-uuid"_s}, {u"timezone"_s, removed}},
            Kind::DataCorrupted, u"accountId"_s);
        // The same rule one level down: the date-only start would give InvalidResponse at the
        // entry, but the unknown kind is found first, while the keys are still being read.
        row("entry keys before entry checks", day,
            {{u"day.events[0].start"_s, u"2024-03-05"_s}, {u"day.events[0].kind"_s, u"x"_s}},
            Kind::DataCorrupted, u"day.events[0].kind"_s);
        // Both instants are bad and would give the same kind and path, so only the detail text can
        // show that start was looked at first.
        row("start checked before end", day,
            {{u"day.events[1].start"_s, u"x"_s}, {u"day.events[1].end"_s, u"y"_s}},
            Kind::InvalidResponse, u"day.events[1]"_s, u"start"_s);
        // The missing "end" is found while the keys of the day are read, ahead of the check on the
        // date. Compare the kinds: KeyNotFound at the exact key here, InvalidResponse at "day" for
        // a bad date alone.
        row("working hours read before the date check", day,
            {{u"day.date"_s, u"2024-3-5"_s}, {u"day.workingHours.end"_s, removed}},
            Kind::KeyNotFound, u"day.workingHours.end"_s);

        // Keys of the card.
        row("view missing", day, {{u"view"_s, removed}}, Kind::KeyNotFound, u"view"_s);
        // A text of the right type that matches no enum value is DataCorrupted; TypeMismatch is
        // kept for a value of the wrong JSON type.
        row("view unknown", day, {{u"view"_s, u"week"_s}}, Kind::DataCorrupted, u"view"_s);
        row("view capitalised", day, {{u"view"_s, u"Day"_s}}, Kind::DataCorrupted, u"view"_s);
        // For a required key, null gives ValueNotFound and a missing key gives KeyNotFound.
        row("intent null", day, {{u"intent"_s, QJsonValue()}}, Kind::ValueNotFound, u"intent"_s);
        // The digits are those of the fixture; the braces alone make the id fail.
        row("accountId with braces", day,
            {{u"accountId"_s, u"{3f2c9a1e-7b4d-4c8e-9a61-0d5e2b7c4f10}"_s}}, Kind::DataCorrupted,
            u"accountId"_s);
        row("accountId a number", day, {{u"accountId"_s, 7}}, Kind::TypeMismatch, u"accountId"_s);
        row("timezone missing", day, {{u"timezone"_s, removed}}, Kind::KeyNotFound, u"timezone"_s);
        // Although a day may be absent from some cards, a value of the wrong type is an error and
        // is not read as absent.
        row("day a text", day, {{u"day"_s, u"2024-03-05"_s}}, Kind::TypeMismatch, u"day"_s);
        row("changes an object", event, {{u"changes"_s, QJsonObject()}}, Kind::TypeMismatch,
            u"changes"_s);
        // The path of an error includes the list index, here the second change.
        row("change without to", event, {{u"changes[1].to"_s, removed}}, Kind::KeyNotFound,
            u"changes[1].to"_s);
        row("approval a text", day, {{u"approval"_s, u"yes"_s}}, Kind::TypeMismatch, u"approval"_s);

        // Inside a day.
        row("date missing", day, {{u"day.date"_s, removed}}, Kind::KeyNotFound, u"day.date"_s);
        row("entry id null", day, {{u"day.events[1].id"_s, QJsonValue()}}, Kind::ValueNotFound,
            u"day.events[1].id"_s);
        // A null entry fails the decoding and is not skipped, so a list never loses an entry
        // unnoticed.
        row("entry null", day, {{u"day.events[2]"_s, QJsonValue()}}, Kind::ValueNotFound,
            u"day.events[2]"_s);
        row("kind capitalised", day, {{u"day.events[0].kind"_s, u"Mine"_s}}, Kind::DataCorrupted,
            u"day.events[0].kind"_s);
        // Numbers are not converted to booleans: 1 is not taken for true.
        row("private a number", day, {{u"day.events[1].private"_s, 1}}, Kind::TypeMismatch,
            u"day.events[1].private"_s);
        // An instant is first read as plain text and checked once the entry is complete. That is
        // why the path stops at the entry and does not name "start".
        row("entry start date only", day, {{u"day.events[0].start"_s, u"2024-03-05"_s}},
            Kind::InvalidResponse, u"day.events[0]"_s);
        row("entry end without zone", day, {{u"day.events[0].end"_s, u"2024-03-05T10:00:00"_s}},
            Kind::InvalidResponse, u"day.events[0]"_s);
        // The fourth entry is marked all-day in the fixture, and still bare dates are refused:
        // all-day entries need full instants too, as in the fixture's midnight to midnight with
        // offset.
        row("all-day entry with dates only", day,
            {{u"day.events[3].start"_s, u"2024-03-05"_s},
             {u"day.events[3].end"_s, u"2024-03-06"_s}},
            Kind::InvalidResponse, u"day.events[3]"_s);
        row("working hours without end", day, {{u"day.workingHours.end"_s, removed}},
            Kind::KeyNotFound, u"day.workingHours.end"_s);
        // 9.5 is a JSON number, so the type is right; it fails as DataCorrupted because the hour
        // has to be whole.
        row("working hours with a fraction", day, {{u"day.workingHours.start"_s, 9.5}},
            Kind::DataCorrupted, u"day.workingHours.start"_s);

        // Inside an event.
        row("title a number", event, {{u"event.title"_s, 3}}, Kind::TypeMismatch, u"event.title"_s);
        row("start without zone", event, {{u"event.start"_s, u"2024-03-07T14:00:00"_s}},
            Kind::InvalidResponse, u"event"_s);
        // An offset needs its colon: "-05:00" passes in the fixture, "-0500" does not.
        row("end with offset without colon", event,
            {{u"event.end"_s, u"2024-03-07T15:00:00-0500"_s}}, Kind::InvalidResponse, u"event"_s);
        row("organizer without email", event, {{u"event.organizer.email"_s, removed}},
            Kind::KeyNotFound, u"event.organizer.email"_s);
        row("rsvp capitalised", event, {{u"event.attendees[1].rsvp"_s, u"Yes"_s}},
            Kind::DataCorrupted, u"event.attendees[1].rsvp"_s);
        row("rsvp missing", event, {{u"event.attendees[2].rsvp"_s, removed}}, Kind::KeyNotFound,
            u"event.attendees[2].rsvp"_s);
        // The member itself is optional, as absentMembers shows, but a value that is present must
        // be a known one. It does not fall back to absent.
        row("myRsvp unknown", event, {{u"event.myRsvp"_s, u"later"_s}}, Kind::DataCorrupted,
            u"event.myRsvp"_s);
        row("provider unknown", event, {{u"event.conference.provider"_s, u"teams"_s}},
            Kind::DataCorrupted, u"event.conference.provider"_s);
        row("state capitalised", event, {{u"event.conference.state"_s, u"READY"_s}},
            Kind::DataCorrupted, u"event.conference.state"_s);
        row("location a list", event, {{u"event.location"_s, QJsonArray()}}, Kind::TypeMismatch,
            u"event.location"_s);
    }
    void failures()
    {
        QFETCH(QJsonObject, object);
        QFETCH(Patches, patches);
        QFETCH(Kind, kind);
        QFETCH(QString, path);
        QFETCH(QString, detail);
        const auto part = CalendarEventPart::fromJson(withPatches(object, patches));
        // QVERIFY leaves the function when it fails, so error() below is read only when decoding
        // did fail.
        QVERIFY(!part);
        QCOMPARE(part.error().kind, kind);
        QCOMPARE(part.error().path, path);
        // Only a fragment of the detail is compared, which leaves its wording free to change. The
        // actual text is the message shown on a mismatch.
        QVERIFY2(part.error().detail.contains(detail), qPrintable(part.error().detail));
    }

    // "remove" is missing from this list on purpose: it is a known intent, but the card refuses
    // it, which failures_data covers.
    void everyOtherIntentPasses_data()
    {
        QTest::addColumn<QString>("intent");
        for (const char* intent : {"propose", "create", "update", "cancel", "invited", "info"})
            QTest::newRow(intent) << QString::fromLatin1(intent);
    }
    void everyOtherIntentPasses()
    {
        QFETCH(QString, intent);
        for (const QJsonObject& card : {dayCard(), eventCard()}) {
            const auto part =
                CalendarEventPart::fromJson(withPatches(card, {{u"intent"_s, intent}}));
            QVERIFY(part);
            // Mapping the decoded enum back to its text shows that the intent was recognised as
            // itself, not merely accepted.
            QCOMPARE(rawValue(part->intent), intent);
        }
    }

    void dayDate_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<bool>("valid");
        QTest::newRow("leading zeros") << "2024-03-05" << true;
        QTest::newRow("leap day") << "2024-02-29" << true;
        QTest::newRow("without leading zeros") << "2024-3-5" << false;
        // Ten characters, as many as a valid date has, so a check of the length alone would let it
        // through.
        QTest::newRow("not a date") << "abcdefghij" << false;
        // The calendar is consulted, not just the pattern: 29 February exists in 2024, a leap
        // year, but not in 2023.
        QTest::newRow("no such day") << "2023-02-29" << false;
        QTest::newRow("month 13") << "2024-13-05" << false;
        QTest::newRow("with a time") << "2024-03-05T10:00:00Z" << false;
        // Surrounding blanks are not trimmed away before the check.
        QTest::newRow("with a blank") << "2024-03-05 " << false;
        QTest::newRow("empty") << "" << false;
    }
    void dayDate()
    {
        QFETCH(QString, date);
        QFETCH(bool, valid);
        const auto part =
            CalendarEventPart::fromJson(withPatches(dayCard(), {{u"day.date"_s, date}}));
        QCOMPARE(bool(part), valid);
        // A valid date must come through unchanged. For an invalid one the expected error is built
        // with the detail of the actual error, so the wording always agrees and the comparison is
        // about the kind and the path "day".
        if (valid)
            QCOMPARE(part->day->date, date);
        else
            QCOMPARE(part.error(),
                     DecodeError::invalidResponse(part.error().detail).inside(u"day"));
    }

    // Whatever "allDay" says, and in entries of a day as in the event of a card.
    void instants_data()
    {
        QTest::addColumn<QString>("instant");
        QTest::addColumn<bool>("valid");
        QTest::newRow("whole seconds") << "2024-03-05T09:00:00Z" << true;
        QTest::newRow("fraction") << "2024-03-05T09:00:00.123Z" << true;
        QTest::newRow("offset") << "2024-03-05T09:00:00+05:30" << true;
        QTest::newRow("fraction and offset") << "2024-03-05T09:00:00.5-08:00" << true;
        QTest::newRow("date only") << "2024-03-05" << false;
        QTest::newRow("no zone") << "2024-03-05T09:00:00" << false;
    }
    void instants()
    {
        QFETCH(QString, instant);
        QFETCH(bool, valid);
        // The places cover both ends of an instant pair, in a day's entry and in an event. The
        // second one lies in the entry that the fixture marks as all-day.
        const QList<std::pair<QJsonObject, QString>> places{{dayCard(), u"day.events[0].start"_s},
                                                            {dayCard(), u"day.events[3].end"_s},
                                                            {eventCard(), u"event.start"_s},
                                                            {eventCard(), u"event.end"_s}};
        for (const auto& [card, path] : places) {
            // Both values of the flag are tried at each place, so one row decodes eight cards. The
            // date-only row has to fail even with allDay set to true.
            for (const bool allDay : {false, true}) {
                // Cuts the path at its last dot to reach the sibling key: "day.events[3].end"
                // becomes "day.events[3]" and then "day.events[3].allDay".
                const QString allDayPath = path.first(path.lastIndexOf(u'.')) + u".allDay"_s;
                // Only one end is replaced, so some valid rows leave the end before the start:
                // event.end moves to 5 March while the event starts on 7 March. These rows pass
                // because the order of the two is not checked; see endBeforeStartPasses.
                const auto part = CalendarEventPart::fromJson(
                    withPatches(card, {{path, instant}, {allDayPath, allDay}}));
                // The message names the place, since the row name tells only which instant was
                // used.
                QVERIFY2(bool(part) == valid, qPrintable(path));
                if (!valid)
                    QCOMPARE(part.error().kind, Kind::InvalidResponse);
            }
        }
    }

    // Decoding checks the form of the two instants but not their order: 16:00 to 15:00 on the same
    // day is accepted. Code that computes a duration from a decoded event must be ready for a
    // negative one.
    void endBeforeStartPasses()
    {
        const auto part = CalendarEventPart::fromJson(
            withPatches(eventCard(), {{u"event.start"_s, u"2024-03-07T16:00:00Z"_s},
                                      {u"event.end"_s, u"2024-03-07T15:00:00Z"_s}}));
        QVERIFY(part);
    }

    // Upper-case hex digits are accepted and lowered while decoding, so ids compare alike whatever
    // case they came in. It follows that such a payload is not written back exactly as it was
    // read.
    void accountIdIsLowered()
    {
        const auto part = CalendarEventPart::fromJson(
            withPatches(dayCard(), {{u"accountId"_s, u"3F2C9A1E-7B4D-4C8E-9A61-0D5E2B7C4F10"_s}}));
        QVERIFY(part);
        QCOMPARE(part->accountId, u"3f2c9a1e-7b4d-4c8e-9a61-0d5e2b7c4f10"_s);
        QCOMPARE(encoded(*part).value(u"accountId"),
                 QJsonValue(u"3f2c9a1e-7b4d-4c8e-9a61-0d5e2b7c4f10"_s));
    }

    // Missing and null read alike; lists and titles are written again, optionals are not.
    void absentMembers_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("missing") << removed;
        QTest::newRow("null") << QJsonValue();
    }
    void absentMembers()
    {
        QFETCH(QJsonValue, value);
        // The same value goes to all five members, so one run has them all removed and the other
        // has them all null. The expectations below are the same for both.
        const auto dayDecoded =
            CalendarEventPart::fromJson(withPatches(dayCard(), {{u"changes"_s, value},
                                                                {u"approval"_s, value},
                                                                {u"note"_s, value},
                                                                {u"day.events[0].title"_s, value},
                                                                {u"day.workingHours"_s, value}}));
        VORLA_VERIFY_DECODED(dayDecoded);
        const CalendarEventPart& day = *dayDecoded;
        QVERIFY(day.changes.isEmpty());
        QVERIFY(!day.approval);
        QVERIFY(!day.note);
        // A title is not optional in the decoded value: an absent one turns into an empty text and
        // can no longer be told from a title that was empty.
        QCOMPARE(day.day->events.at(0).title, QString());
        QVERIFY(!day.day->workingHours);
        const QJsonObject dayJson = encoded(day);
        QCOMPARE(dayJson.value(u"changes"), QJsonValue(QJsonArray()));
        QVERIFY(!dayJson.contains(u"approval"));
        QVERIFY(!dayJson.contains(u"note"));
        // The first entry has neither flag in the fixture. Neither may appear in the output, not
        // even as false, because absent and false are different values.
        const QJsonObject entry = dayJson.value(u"day")[u"events"][0].toObject();
        QCOMPARE(entry.value(u"title"), QJsonValue(QString()));
        QVERIFY(!entry.contains(u"allDay"));
        QVERIFY(!entry.contains(u"private"));
        QVERIFY(!dayJson.value(u"day").toObject().contains(u"workingHours"));

        // Decoded separately because the patches above reach into the first entry, which would not
        // be there if the list itself were taken away.
        const auto emptyDayDecoded =
            CalendarEventPart::fromJson(withPatches(dayCard(), {{u"day.events"_s, value}}));
        VORLA_VERIFY_DECODED(emptyDayDecoded);
        const CalendarEventPart& emptyDay = *emptyDayDecoded;
        QVERIFY(emptyDay.day->events.isEmpty());
        QCOMPARE(encoded(emptyDay).value(u"day")[u"events"], QJsonValue(QJsonArray()));

        // Takes away what an event can do without. What stays required is id, start and end, while
        // the conference keeps its provider and state and loses only its url.
        const Patches eventPatches{
            {u"event.title"_s, value},       {u"event.attendees"_s, value},
            {u"event.allDay"_s, value},      {u"event.location"_s, value},
            {u"event.description"_s, value}, {u"event.recurrence"_s, value},
            {u"event.organizer"_s, value},   {u"event.myRsvp"_s, value},
            {u"event.timezone"_s, value},    {u"event.conference.url"_s, value},
            {u"event.attendees"_s, value}};
        const auto eventDecoded =
            CalendarEventPart::fromJson(withPatches(eventCard(), eventPatches));
        VORLA_VERIFY_DECODED(eventDecoded);
        const CalendarEventPart& event = *eventDecoded;
        QVERIFY(event.event);
        QCOMPARE(event.event->title, QString());
        QVERIFY(event.event->attendees.isEmpty());
        QVERIFY(!event.event->organizer);
        QVERIFY(!event.event->conference->url);
        const QJsonObject detail = encoded(event).value(u"event").toObject();
        // QJsonObject::keys() returns the keys sorted, so the expected list is alphabetical.
        // Comparing the full list also proves that no absent optional was written, as null or
        // otherwise.
        QCOMPARE(QStringList(detail.keys()), (QStringList{u"attendees"_s, u"conference"_s, u"end"_s,
                                                          u"id"_s, u"start"_s, u"title"_s}));
        QCOMPARE(detail.value(u"attendees"), QJsonValue(QJsonArray()));
        QCOMPARE(detail.value(u"conference").toObject().keys(),
                 (QStringList{u"provider"_s, u"state"_s}));
        QCOMPARE(CalendarEventPart::fromJson(encoded(event)), Decoded<CalendarEventPart>(event));
    }

    // An absent name must leave no key behind. Comparing the exact key list would also catch a
    // "name" written as null.
    void attendeeWithoutNameWritesNoName()
    {
        const auto event = CalendarEventPart::fromJson(eventCard());
        VORLA_VERIFY_DECODED(event);
        const QJsonObject attendee = encoded(*event).value(u"event")[u"attendees"][1].toObject();
        QCOMPARE(attendee.keys(), (QStringList{u"email"_s, u"rsvp"_s}));
    }

    // Every text of every calendar structure compares by canonical equivalence.
    void canonicalEquivalence()
    {
        using Set = std::function<void(CalendarEventPart&, const QString&)>;
        // Each entry gives a label for messages, whether the field lives on the day card, and a
        // setter. The flag must be right, because the setters dereference optionals and index
        // lists that only the matching card fills: p.day is empty on an event card. The setters
        // write straight into the struct, so texts that decoding would refuse, such as an
        // accountId that is no UUID, can be used. A new text field in a calendar structure needs
        // an entry here.
        const QList<std::tuple<const char*, bool, Set>> fields{
            {"accountId", true, [](auto& p, const QString& t) { p.accountId = t; }},
            {"timezone", true, [](auto& p, const QString& t) { p.timezone = t; }},
            {"note", true, [](auto& p, const QString& t) { p.note = t; }},
            {"date", true, [](auto& p, const QString& t) { p.day->date = t; }},
            {"entry id", true, [](auto& p, const QString& t) { p.day->events[0].id = t; }},
            {"entry title", true, [](auto& p, const QString& t) { p.day->events[0].title = t; }},
            {"entry start", true, [](auto& p, const QString& t) { p.day->events[0].start = t; }},
            {"entry end", true, [](auto& p, const QString& t) { p.day->events[0].end = t; }},
            {"event id", false, [](auto& p, const QString& t) { p.event->id = t; }},
            {"event title", false, [](auto& p, const QString& t) { p.event->title = t; }},
            {"event start", false, [](auto& p, const QString& t) { p.event->start = t; }},
            {"event end", false, [](auto& p, const QString& t) { p.event->end = t; }},
            {"location", false, [](auto& p, const QString& t) { p.event->location = t; }},
            {"description", false, [](auto& p, const QString& t) { p.event->description = t; }},
            {"recurrence", false, [](auto& p, const QString& t) { p.event->recurrence = t; }},
            {"event timezone", false, [](auto& p, const QString& t) { p.event->timezone = t; }},
            {"organizer name", false,
             [](auto& p, const QString& t) { p.event->organizer->name = t; }},
            {"organizer email", false,
             [](auto& p, const QString& t) { p.event->organizer->email = t; }},
            {"attendee name", false,
             [](auto& p, const QString& t) { p.event->attendees[2].name = t; }},
            {"attendee email", false,
             [](auto& p, const QString& t) { p.event->attendees[2].email = t; }},
            {"conference url", false,
             [](auto& p, const QString& t) { p.event->conference->url = t; }},
            {"change field", false, [](auto& p, const QString& t) { p.changes[0].field = t; }},
            {"change from", false, [](auto& p, const QString& t) { p.changes[0].from = t; }},
            {"change to", false, [](auto& p, const QString& t) { p.changes[0].to = t; }},
        };
        const auto dayDecoded = CalendarEventPart::fromJson(dayCard());
        VORLA_VERIFY_DECODED(dayDecoded);
        const CalendarEventPart& day = *dayDecoded;
        const auto eventDecoded = CalendarEventPart::fromJson(eventCard());
        VORLA_VERIFY_DECODED(eventDecoded);
        const CalendarEventPart& event = *eventDecoded;
        // Uses precomposed characters: U+00E9 is e with an acute accent, and U+1E69 is s with a
        // dot below and a dot above.
        const QString composed = u"Caf\u00e9 \u1e69"_s;           // é, s with dots
        // The two dots stand in the opposite order to the canonical one, where U+0323 (below)
        // precedes U+0307 (above). A comparison that only decomposes the characters, without
        // reordering the marks, would therefore fail.
        const QString decomposed = u"Cafe\u0301 s\u0307\u0323"_s; // other mark order
        // The same letters without marks, which must count as different; a comparison that drops
        // accents would be too loose.
        const QString different = u"Cafe s"_s;
        for (const auto& [name, onDay, set] : fields) {
            // Both parts start as copies of one decoded card, so the field being set is the only
            // possible difference between them.
            CalendarEventPart a = onDay ? day : event;
            CalendarEventPart b = a;
            set(a, composed);
            set(b, decomposed);
            QVERIFY2(a == b, name);
            set(b, different);
            // This half finds a field left out of operator==: it would pass the check above, but
            // here the two parts would wrongly compare equal.
            QVERIFY2(!(a == b), name);
        }
    }

    // Entries, attendees and changes are compared as sequences. The same elements in another order
    // make a different part, so code that rebuilds these lists has to keep their order.
    void orderMatters()
    {
        const auto dayDecoded = CalendarEventPart::fromJson(dayCard());
        VORLA_VERIFY_DECODED(dayDecoded);
        const CalendarEventPart& day = *dayDecoded;
        // The swap is made on a copy, which leaves the decoded part intact as the other side of
        // the comparison.
        CalendarEventPart swapped = day;
        swapped.day->events.swapItemsAt(0, 1);
        QVERIFY(!(swapped == day));

        const auto eventDecoded = CalendarEventPart::fromJson(eventCard());
        VORLA_VERIFY_DECODED(eventDecoded);
        const CalendarEventPart& event = *eventDecoded;
        CalendarEventPart guests = event;
        guests.event->attendees.swapItemsAt(0, 2);
        QVERIFY(!(guests == event));
        CalendarEventPart changes = event;
        changes.changes.swapItemsAt(0, 1);
        QVERIFY(!(changes == event));
    }

    // "private" is a reserved word in C++, so the member is called isPrivate while the JSON key
    // stays "private". The second check makes sure that the member's name does not leak into the
    // output.
    void privateIsWrittenUnderItsKey()
    {
        const auto partDecoded = CalendarEventPart::fromJson(dayCard());
        VORLA_VERIFY_DECODED(partDecoded);
        const CalendarEventPart& part = *partDecoded;
        QCOMPARE(part.day->events.at(1).isPrivate, std::optional<bool>(true));
        const QJsonObject entry = part.day->events.at(1).toJson();
        QCOMPARE(entry.value(u"private"), QJsonValue(true));
        QVERIFY(!entry.contains(u"isPrivate"));
    }

    // The loops take enum values to text and back, which fails if two values share a text or one
    // of them cannot be read. A value added to one of these enums has to be added to its loop as
    // well.
    void rawValues()
    {
        for (Rsvp v : {Rsvp::Yes, Rsvp::No, Rsvp::Maybe, Rsvp::Pending})
            QCOMPARE(fromRaw<Rsvp>(rawValue(v)), v);
        // Remove is included here: the text is a known intent, and it is the card that turns it
        // down. That is why failures_data expects InvalidResponse for it and not DataCorrupted.
        for (CalendarIntent v :
             {CalendarIntent::Propose, CalendarIntent::Create, CalendarIntent::Update,
              CalendarIntent::Cancel, CalendarIntent::Remove, CalendarIntent::Invited,
              CalendarIntent::Info})
            QCOMPARE(fromRaw<CalendarIntent>(rawValue(v)), v);
        using Provider = CalendarConference::Provider;
        using State = CalendarConference::State;
        for (Provider v : {Provider::GoogleMeet, Provider::Zoom})
            QCOMPARE(fromRaw<Provider>(rawValue(v)), v);
        for (State v : {State::None, State::Requested, State::Ready})
            QCOMPARE(fromRaw<CalendarConference::State>(rawValue(v)), v);
        for (auto v :
             {CalendarEvent::Kind::Mine, CalendarEvent::Kind::Busy, CalendarEvent::Kind::Proposed})
            QCOMPARE(fromRaw<CalendarEvent::Kind>(rawValue(v)), v);
        for (auto v : {CalendarPresentation::View::Day, CalendarPresentation::View::Event})
            QCOMPARE(fromRaw<CalendarPresentation::View>(rawValue(v)), v);

        // A round trip would not notice a text misspelt in both directions, so one exact spelling
        // is pinned here. The lines after it show that matching respects case.
        QCOMPARE(rawValue(Provider::GoogleMeet), u"googleMeet"_s);
        QVERIFY(!fromRaw<Provider>(u"googlemeet"));
        QVERIFY(!fromRaw<Rsvp>(u"Yes"));
        QVERIFY(!fromRaw<CalendarIntent>(u""));
        // Putting the enum in a QSet needs a hash for it; the repeated Yes collapses, which leaves
        // two elements.
        QCOMPARE((QSet<Rsvp>{Rsvp::Yes, Rsvp::Yes, Rsvp::No}).size(), 2);
    }

    void constants()
    {
        QCOMPARE(CalendarEventPart::partType, u"calendar_event"_s);
        QCOMPARE(CalendarEventPart::calendarApps(),
                 (QSet<QString>{u"googlecalendar"_s, u"googlesuper"_s}));
        // Compares addresses, not contents: the function has to hand out a reference to one
        // lasting set and not build a new one per call, so callers may keep the reference.
        QCOMPARE(&CalendarEventPart::calendarApps(), &CalendarEventPart::calendarApps());
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included at
// the very end because the Q_OBJECT class is defined in a source file, and the generated code
// needs its full definition first.
QTEST_GUILESS_MAIN(TestCalendarEventPart)
#include "tst_calendar_event_part.moc"
