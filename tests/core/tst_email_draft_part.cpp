/*
 * Checks how an email draft is decoded from JSON, written back, compared, and turned into a
 * plain-text card that can later be cut off the end of a message. Most cases start from one valid
 * fixture object, change a key or two through withMember and pass the result to fromJson, then
 * look at the value or at the error's kind and path. The comparison and card cases build the
 * struct directly through draft(), so no decoding rule applies to them. Qt Test fills a table from
 * each slot ending in _data and then runs the slot of the same name once per row.
 */
#include "email/EmailDraftPart.h"
#include "json/JsonWriter.h"

#include "Fixtures.h"

#include <QJsonArray>
#include <QTest>

#include <functional>

using namespace VorlaCore;
using namespace Qt::StringLiterals;
using Kind = DecodeError::Kind;

namespace {

// Undefined stands for an absent key, unlike QJsonValue(), which is JSON null. The two lead to
// different errors on a required key: KeyNotFound here, ValueNotFound for null.
const QJsonValue removed(QJsonValue::Undefined);

QJsonObject draftObject()
{
    return VorlaTest::fixtureObject(u"email/draft.json"_s);
}

QJsonArray addresses(int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(u"person%1@example.com"_s.arg(i));
    return array;
}

// A text of `units` UTF-16 code units made of characters above U+FFFF (two units each),
// with one "a" when the count is odd.
QString units(qsizetype count)
{
    // For 1001 the loop adds 500 characters of two units each and the odd unit becomes "a": 1001
    // units but only 501 characters. A limit that counted characters would let that text through,
    // so the rows built from this tell the two ways of counting apart.
    QString text;
    for (qsizetype i = 0; i < count / 2; ++i)
        text += u"\U0001F686"_s;
    if (count % 2)
        text += u'a';
    return text;
}

EmailDraftPart draft(const QStringList& to, const QStringList& cc, const QStringList& bcc,
                     const QString& subject, const QString& body)
{
    // The values are positional and must follow the member order of EmailDraftPart. The provider
    // id is left unset, and nothing here checks the texts, so short addresses such as "a@x" will
    // do.
    return {u"8d1f6c2a-5e3b-4a7d-b9c0-1e2f3a4b5c6d"_s,
            std::nullopt,
            CanonicalTextList(to.begin(), to.end()),
            CanonicalTextList(cc.begin(), cc.end()),
            CanonicalTextList(bcc.begin(), bcc.end()),
            subject,
            body};
}

} // namespace

class TestEmailDraftPart : public QObject {
    Q_OBJECT
private slots:
    void decodesAndRoundTrips()
    {
        const QJsonObject object = draftObject();
        const auto decoded = EmailDraftPart::fromJson(object);
        QVERIFY(decoded);
        // The list left as {} is bcc. Since an empty list is written as [], the comparison with
        // the whole fixture below holds only if the fixture spells out an empty bcc array too.
        const EmailDraftPart expected{u"8d1f6c2a-5e3b-4a7d-b9c0-1e2f3a4b5c6d"_s,
                                      u"r-4821907"_s,
                                      {u"ana@example.com"_s, u"Bo Lind <bo@example.com>"_s},
                                      {u"team@example.com"_s},
                                      {},
                                      u"Trip plan 🚆"_s,
                                      u"Hi both,\n\nhere is the plan for Friday.\n\n— Kai"_s};
        QCOMPARE(*decoded, expected);

        // The part's own keys stay; the draft's keys come out as they came in.
        QJsonObject written{{u"type"_s, u"email_draft"_s}, {u"version"_s, 1}};
        // writeTo adds to the object it is given instead of replacing it. The type and version set
        // beforehand must survive, and any extra, lost or altered key makes the comparison with
        // the fixture fail.
        decoded->writeTo(written);
        QCOMPARE(written, object);
        QCOMPARE(EmailDraftPart::fromJson(written), decoded);
    }

    void bounds_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("valid");
        // Only "to" needs at least one entry. Empty cc and bcc arrays are accepted, as
        // absentOptionals shows.
        QTest::newRow("to empty") << "to" << QJsonValue(addresses(0)) << false;
        QTest::newRow("to 1") << "to" << QJsonValue(addresses(1)) << true;
        QTest::newRow("to 50") << "to" << QJsonValue(addresses(50)) << true;
        QTest::newRow("to 51") << "to" << QJsonValue(addresses(51)) << false;
        QTest::newRow("cc 50") << "cc" << QJsonValue(addresses(50)) << true;
        QTest::newRow("cc 51") << "cc" << QJsonValue(addresses(51)) << false;
        QTest::newRow("bcc 50") << "bcc" << QJsonValue(addresses(50)) << true;
        QTest::newRow("bcc 51") << "bcc" << QJsonValue(addresses(51)) << false;
        // 1000 units are 500 characters here, and the limit is inclusive: one more unit is
        // refused.
        QTest::newRow("subject 1000") << "subject" << QJsonValue(units(1000)) << true;
        QTest::newRow("subject 1001") << "subject" << QJsonValue(units(1001)) << false;
        QTest::newRow("body 32768") << "body" << QJsonValue(units(32768)) << true;
        QTest::newRow("body 32769") << "body" << QJsonValue(units(32769)) << false;
        // The entries' own text is not checked or trimmed: an empty string and " x " with its
        // spaces must come back exactly as given.
        QTest::newRow("empty entries") << "to" << QJsonValue(QJsonArray{u""_s, u" x "_s}) << true;
    }
    void bounds()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, valid);
        const auto decoded =
            EmailDraftPart::fromJson(VorlaTest::withMember(draftObject(), key, value));
        // QCOMPARE leaves the function when it fails, so the branches below can rely on decoded
        // holding an error when valid is false and a draft when it is true.
        QCOMPARE(bool(decoded), valid);
        if (!valid) {
            QCOMPARE(decoded.error().kind, Kind::InvalidResponse);
            // A broken bound is reported for the draft as a whole, with an empty path, whereas the
            // failures in keyFailures name the key.
            QCOMPARE(decoded.error().path, QString());
        } else if (value.isString()) {
            QCOMPARE(key == u"subject" ? decoded->subject : decoded->body, value.toString());
        } else {
            const CanonicalTextList& entries = key == u"to"   ? decoded->to
                                               : key == u"cc" ? decoded->cc
                                                              : decoded->bcc;
            QCOMPARE(toJsonArray(entries), value.toArray());
        }
    }

    void keyFailures_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("path");
        const QJsonObject base = draftObject();
        QTest::newRow("accountId missing") << VorlaTest::withMember(base, u"accountId"_s, removed)
                                           << Kind::KeyNotFound << "accountId";
        // The same 32 hex digits as the fixture's id but without hyphens. The type is right and
        // the content is not, hence DataCorrupted and not TypeMismatch.
        QTest::newRow("accountId not a UUID")
            << VorlaTest::withMember(base, u"accountId"_s, u"8d1f6c2a5e3b4a7db9c01e2f3a4b5c6d"_s)
            << Kind::DataCorrupted << "accountId";
        QTest::newRow("providerDraftId a number")
            << VorlaTest::withMember(base, u"providerDraftId"_s, 12) << Kind::TypeMismatch
            << "providerDraftId";
        // Null is an error for a required key such as this one, while cc, bcc and providerDraftId
        // accept it.
        QTest::newRow("to null") << VorlaTest::withMember(base, u"to"_s, QJsonValue())
                                 << Kind::ValueNotFound << "to";
        // Entry indexes in the path count from zero, so the number in second place is reported as
        // to[1].
        QTest::newRow("to entry a number")
            << VorlaTest::withMember(base, u"to"_s, QJsonArray{u"a@example.com"_s, 3})
            << Kind::TypeMismatch << "to[1]";
        // Being optional does not excuse a wrong type: cc may be missing or null, but a bare text
        // is refused and not taken as a list of one.
        QTest::newRow("cc a text") << VorlaTest::withMember(base, u"cc"_s, u"a@example.com"_s)
                                   << Kind::TypeMismatch << "cc";
        QTest::newRow("bcc entry null")
            << VorlaTest::withMember(base, u"bcc"_s, QJsonArray{QJsonValue()})
            << Kind::ValueNotFound << "bcc[0]";
        QTest::newRow("subject missing")
            << VorlaTest::withMember(base, u"subject"_s, removed) << Kind::KeyNotFound << "subject";
        QTest::newRow("body null") << VorlaTest::withMember(base, u"body"_s, QJsonValue())
                                   << Kind::ValueNotFound << "body";
        // Keys are read before the bounds are checked, and the first failing key wins.
        QTest::newRow("missing body before empty to")
            << VorlaTest::withMember(VorlaTest::withMember(base, u"to"_s, QJsonArray()), u"body"_s,
                                     removed)
            << Kind::KeyNotFound << "body";
        // The id is present but malformed and the subject is absent. DataCorrupted wins, so a
        // key's content is checked as it is read, not after a first pass that looks for missing
        // keys.
        QTest::newRow("accountId before subject")
            << VorlaTest::withMember(VorlaTest::withMember(base, u"accountId"_s, u"x"_s),
                                     u"subject"_s, removed)
            << Kind::DataCorrupted << "accountId";
    }
    void keyFailures()
    {
        QFETCH(QJsonObject, object);
        QFETCH(Kind, kind);
        QFETCH(QString, path);
        const auto decoded = EmailDraftPart::fromJson(object);
        QVERIFY(!decoded);
        QCOMPARE(decoded.error().kind, kind);
        QCOMPARE(decoded.error().path, path);
    }

    void absentOptionals_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("missing") << removed;
        QTest::newRow("null") << QJsonValue();
        QTest::newRow("empty") << QJsonValue(QJsonArray());
    }
    void absentOptionals()
    {
        QFETCH(QJsonValue, value);
        QJsonObject object = VorlaTest::withMember(draftObject(), u"cc"_s, value);
        object = VorlaTest::withMember(object, u"bcc"_s, value);
        // An array would be the wrong type for providerDraftId, so the "empty" row keeps the
        // fixture's id. That is why value.isArray() also tells below whether the key should be
        // written.
        if (!value.isArray())
            object = VorlaTest::withMember(object, u"providerDraftId"_s, value);
        const auto decoded = EmailDraftPart::fromJson(object);
        QVERIFY(decoded);
        QVERIFY(decoded->cc.isEmpty());
        QVERIFY(decoded->bcc.isEmpty());
        QJsonObject written;
        decoded->writeTo(written);
        // The absent forms are not written back alike: cc and bcc come out as [] even if they were
        // missing or null, while an unset providerDraftId leaves its key out. Decoding the result
        // still gives an equal draft.
        QCOMPARE(written.value(u"cc"), QJsonValue(QJsonArray()));
        QCOMPARE(written.value(u"bcc"), QJsonValue(QJsonArray()));
        QCOMPARE(written.contains(u"providerDraftId"), value.isArray());
        QCOMPARE(EmailDraftPart::fromJson(written), decoded);
    }

    // An uppercase id is accepted but stored and written in lowercase, so this input does not come
    // back letter for letter.
    void accountIdIsLowered()
    {
        const auto decoded = EmailDraftPart::fromJson(VorlaTest::withMember(
            draftObject(), u"accountId"_s, u"8D1F6C2A-5E3B-4A7D-B9C0-1E2F3A4B5C6D"_s));
        QVERIFY(decoded);
        QCOMPARE(decoded->accountId, u"8d1f6c2a-5e3b-4a7d-b9c0-1e2f3a4b5c6d"_s);
        QJsonObject written;
        decoded->writeTo(written);
        QCOMPARE(written.value(u"accountId").toString(), decoded->accountId);
    }

    void equality()
    {
        const EmailDraftPart a = draft({u"a@x"_s, u"b@x"_s}, {}, {}, u"S"_s, u"B"_s);
        QCOMPARE(a, a);
        EmailDraftPart b = a;
        // The same two addresses in another order make a different draft.
        b.to = {u"b@x"_s, u"a@x"_s};
        QVERIFY(!(a == b));
        b = a;
        // An id that is set but holds an empty text differs from no id at all, which is what
        // draft() leaves in a.
        b.providerDraftId = QString();
        QVERIFY(!(a == b));
    }

    // Every text of a draft compares by canonical equivalence, as the calendar payloads do.
    void canonicalEquivalence()
    {
        using Set = std::function<void(EmailDraftPart&, const QString&)>;
        // Each setter puts the text into one field and leaves the rest equal, so a failure points
        // to that field by name. The setter for "to" replaces index 1 and therefore needs the two
        // recipients in base; like the one for bcc, it puts the difference behind an equal first
        // entry.
        const QList<std::pair<const char*, Set>> fields{
            {"accountId", [](auto& d, const QString& t) { d.accountId = t; }},
            {"providerDraftId", [](auto& d, const QString& t) { d.providerDraftId = t; }},
            {"to", [](auto& d, const QString& t) { d.to[1] = t; }},
            {"cc", [](auto& d, const QString& t) { d.cc = {t}; }},
            {"bcc",
             [](auto& d, const QString& t) {
                 d.bcc = {u"x@y"_s, t};
             }},
            {"subject", [](auto& d, const QString& t) { d.subject = t; }},
            {"body", [](auto& d, const QString& t) { d.body = t; }},
        };
        const QString composed = u"Caf\u00e9 \u1e69"_s;
        // The marks on the "s" are deliberately out of canonical order: U+1E69 decomposes to s,
        // U+0323, U+0307. Equality thus needs the marks reordered, not merely the composed letters
        // taken apart.
        const QString decomposed = u"Cafe\u0301 s\u0307\u0323"_s;
        const EmailDraftPart base = draft({u"a@x"_s, u"b@x"_s}, {}, {}, u"S"_s, u"B"_s);
        for (const auto& [name, set] : fields) {
            EmailDraftPart a = base;
            EmailDraftPart b = base;
            set(a, composed);
            set(b, decomposed);
            QVERIFY2(a == b, name);
            set(b, u"Cafe s"_s);
            QVERIFY2(!(a == b), name);
        }
    }

    void summary_data()
    {
        QTest::addColumn<QStringList>("cc");
        QTest::addColumn<QStringList>("bcc");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("summary");
        const QStringList none;
        // With no copies the Cc and Bcc lines are left out entirely, not printed empty.
        QTest::newRow("no copies")
            << none << none << u"See you."_s
            << u"Email draft\nTo: ana@x.com, bo@x.com\nSubject: Plan\n\nSee you."_s;
        QTest::newRow("one copy")
            << QStringList{u"cy@x.com"_s} << none << u"See you."_s
            << u"Email draft\nTo: ana@x.com, bo@x.com\nCc: cy@x.com\nSubject: Plan\n\nSee you."_s;
        QTest::newRow("blind copies only")
            << none << QStringList{u"d@x.com"_s, u"e@x.com"_s} << u"See you."_s
            << u"Email draft\nTo: ana@x.com, bo@x.com\nBcc: d@x.com, e@x.com\nSubject: Plan\n\n"
               u"See you."_s;
        // The blank line after the subject stays even without a body, so this card ends in two
        // line feeds.
        QTest::newRow("empty body")
            << QStringList{u"cy@x.com"_s} << QStringList{u"d@x.com"_s} << QString()
            << u"Email draft\nTo: ana@x.com, bo@x.com\nCc: cy@x.com\n"
               u"Bcc: d@x.com\nSubject: Plan\n\n"_s;
    }
    void summary()
    {
        QFETCH(QStringList, cc);
        QFETCH(QStringList, bcc);
        QFETCH(QString, body);
        QFETCH(QString, summary);
        const EmailDraftPart d = draft({u"ana@x.com"_s, u"bo@x.com"_s}, cc, bcc, u"Plan"_s, body);
        QCOMPARE(d.emailDraftSummary(), summary);
    }

    void stripping_data()
    {
        const EmailDraftPart d =
            draft({u"ana@x.com"_s}, {}, {}, u"Caf\u00e9"_s, u"Line 1\nLine 2 👍🏽"_s);
        // The card ends in a thumb with a skin tone, two code points that form one visible
        // character, and its subject holds a composed é. The rows below depend on both.
        const QString s = d.emailDraftSummary();
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("equal") << s << QString();
        QTest::newRow("after two line feeds")
            << u"Here it is 👩‍👩‍👧:\n\n"_s + s << u"Here it is 👩‍👩‍👧:"_s;
        QTest::newRow("only the two line feeds before") << u"\n\n"_s + s << QString();
        // Exactly two line feeds go with the card, so a third one stays in the text.
        QTest::newRow("three line feeds") << u"Hi\n\n\n"_s + s << u"Hi\n"_s;
        // A single line feed is not enough of a separator, and the text comes back whole, card
        // included.
        QTest::newRow("one line feed") << u"Hi\n"_s + s << u"Hi\n"_s + s;
        QTest::newRow("not at the end") << u"Hi\n\n"_s + s + u" ok"_s << u"Hi\n\n"_s + s + u" ok"_s;
        QTest::newRow("other text") << u"Nothing here"_s << u"Nothing here"_s;
        QTest::newRow("empty") << QString() << QString();
        // "\r\n" is one character, so the text does not end with two line feeds and the card.
        QTest::newRow("carriage return") << u"Hi\r\n\n"_s + s << u"Hi\r\n\n"_s + s;
        // Canonically equivalent characters count as the same.
        const QString decomposed = s.normalized(QString::NormalizationForm_D);
        // QString compares code units here, so this proves that the two spellings really differ
        // and the next rows are not trivial. The é becomes two units, which makes this card one
        // unit longer than s: cutting s.size() units off the end would leave its first letter
        // behind.
        QVERIFY(decomposed != s);
        QTest::newRow("decomposed card") << u"Hi\n\n"_s + decomposed << u"Hi"_s;
        QTest::newRow("decomposed and equal") << decomposed << QString();
        // The card's last character continues into a mark that follows it.
        QTest::newRow("mark after the card")
            << u"Hi\n\n"_s + s + u"\u0301"_s << u"Hi\n\n"_s + s + u"\u0301"_s;
    }
    void stripping()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Must be built from the same values as the draft in stripping_data, since the rows
        // contain that draft's card.
        const EmailDraftPart d =
            draft({u"ana@x.com"_s}, {}, {}, u"Caf\u00e9"_s, u"Line 1\nLine 2 👍🏽"_s);
        QCOMPARE(d.strippingEmailDraftSummary(text), expected);
    }
};

// Runs the tests with a core application and no GUI. The .moc include has to follow because the
// Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestEmailDraftPart)
#include "tst_email_draft_part.moc"
