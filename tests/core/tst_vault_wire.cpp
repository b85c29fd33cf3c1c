/*
 * Checks how vault requests and items are decoded from JSON, how their fields, titles and origins
 * are turned into display text, and how a draft's label and values are validated. The decoding
 * tests start from a JSON fixture that is valid as it stands and change one member of it, so an
 * error can only come from that member. The validation and title tests skip JSON and build their
 * requests in memory with request(). Tables of cases live in the slots ending in _data, and the
 * slot of the same name without that ending runs once for each row. Validation goes through both
 * the free functions and VaultDraft, which have to agree.
 */
#include "vault/VaultDraft.h"
#include "vault/VaultWire.h"

#include "Decoding.h"
#include "Fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace VorlaCore;
using namespace VorlaTest;
using namespace Qt::StringLiterals;
using Kind = DecodeError::Kind;
using Mode = VaultRequest::Mode;
using Status = VaultRequest::Status;

namespace {

// Passed to withMember() to take a key out of the object. This is a different case from a JSON
// null: the rows below expect KeyNotFound for a missing key and ValueNotFound for a null.
const QJsonValue removed(QJsonValue::Undefined);

QJsonObject loginRequest()
{
    return fixtureObject(u"vault/login_request.json"_s);
}

// Builds a request without going through the decoder, so the validation tests do not depend on
// JSON. The id is random and must not be compared with a constant. Members not set here, such as
// itemId, reason and status, keep the defaults of VaultRequest.
VaultRequest request(VaultKind kind, QList<VaultField> fields, Mode mode = Mode::Collect,
                     QString origin = u"https://shop.example"_s)
{
    VaultRequest r;
    r.id = QUuid::createUuid();
    r.kind = kind;
    r.mode = mode;
    r.fields = std::move(fields);
    r.origin = std::move(origin);
    r.revision = 1;
    return r;
}

// A text of `count` UTF-16 code units made of characters above U+FFFF (two units each),
// with one "a" when the count is odd.
QString units(qsizetype count)
{
    QString text;
    // Integer division leaves the odd unit for the line after the loop: units(5) appends two
    // surrogate pairs, which is four units, and then one "a". units(130) is 65 pairs and no "a".
    for (qsizetype i = 0; i < count / 2; ++i)
        text += u"\U0001F511"_s;
    if (count % 2)
        text += u'a';
    return text;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order of
// declaration. A slot ending in _data is not a test of its own; renaming one without its partner
// would leave the partner without rows.
class TestVaultWire : public QObject {
    Q_OBJECT
private slots:
    void fieldsHaveTheirRawValuesAndLabels_data()
    {
        // Columns have to be added before the first row, and the types streamed into a row must
        // match them exactly in type and order. QFETCH later looks a column up by this name.
        QTest::addColumn<VaultField>("field");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("required");
        // The wire text doubles as the row's name, so a failure names the field at once and two
        // rows with the same text would stand out.
        const auto row = [](VaultField f, const char* raw, QString label, QString required) {
            QTest::newRow(raw) << f << QString::fromLatin1(raw) << label << required;
        };
        row(VaultField::Username, "username", u"Username or email"_s,
            u"Enter username or email."_s);
        row(VaultField::Password, "password", u"Password"_s, u"Enter password."_s);
        row(VaultField::FullName, "fullName", u"Full name"_s, u"Enter full name."_s);
        row(VaultField::Email, "email", u"Email"_s, u"Enter email."_s);
        row(VaultField::Phone, "phone", u"Phone"_s, u"Enter phone."_s);
        row(VaultField::Company, "company", u"Company"_s, u"Enter company."_s);
        row(VaultField::AddressLine1, "addressLine1", u"Address"_s, u"Enter address."_s);
        row(VaultField::AddressLine2, "addressLine2", u"Address line 2"_s,
            u"Enter address line 2."_s);
        row(VaultField::City, "city", u"City"_s, u"Enter city."_s);
        row(VaultField::Region, "region", u"State or region"_s, u"Enter state or region."_s);
        row(VaultField::PostalCode, "postalCode", u"Postal code"_s, u"Enter postal code."_s);
        row(VaultField::Country, "country", u"Country"_s, u"Enter country."_s);
    }
    void fieldsHaveTheirRawValuesAndLabels()
    {
        QFETCH(VaultField, field);
        QFETCH(QString, raw);
        QFETCH(QString, label);
        QFETCH(QString, required);
        QCOMPARE(rawValue(field), raw);
        // The text must lead back to the same field. fromRaw() gives an optional because a text
        // may match no field, so the expected value is wrapped to make both sides the same type.
        QCOMPARE(fromRaw<VaultField>(raw), std::optional(field));
        // The namespace is needed here: the local variable fetched as label hides the function of
        // that name.
        QCOMPARE(VorlaCore::label(field), label);

        // Every field is required by a login request and by an identity request listing it.
        const VaultKind kind =
            fields(VaultKind::Login).contains(field) ? VaultKind::Login : VaultKind::Identity;
        // No values are given, so the listed field must be reported as missing. Only this field's
        // entry is read because a login also reports its other field: with Username listed,
        // Password is in the map as well.
        const auto errors = validateVaultValues(request(kind, {field}), {});
        QCOMPARE(errors.value(field), required);
    }

    void kindsCarryTheirFieldsInOrder()
    {
        QCOMPARE(allVaultFields().size(), 12);
        QCOMPARE(fields(VaultKind::Login), (QList{VaultField::Username, VaultField::Password}));
        // The order of allVaultFields() matters. The two login fields come first, so dropping two
        // of the twelve leaves exactly the ten identity fields, from FullName to Country. A new
        // field put in front would shift this split.
        QCOMPARE(fields(VaultKind::Identity), allVaultFields().sliced(2));
        QCOMPARE(fields(VaultKind::Identity).first(), VaultField::FullName);
        QCOMPARE(fields(VaultKind::Identity).last(), VaultField::Country);
    }

    void enumerationsDecodeOnlyTheirExactTexts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("decodes");
        // Each row replaces a single member of the login fixture. The rest stays valid, so the row
        // alone decides whether decoding succeeds.
        const auto row = [](const char* name, QString path, QJsonValue value, bool decodes) {
            QTest::newRow(name) << path << value << decodes;
        };
        row("kind identity", u"kind"_s, u"identity"_s, true);
        row("kind in capitals", u"kind"_s, u"LOGIN"_s, false);
        row("mode replace", u"mode"_s, u"replace"_s, true);
        row("mode unknown", u"mode"_s, u"Collect"_s, false);
        for (const char* status : {"pending", "completed", "cancelled", "expired"})
            row(status, u"status"_s, QString::fromLatin1(status), true);
        row("status with one l", u"status"_s, u"canceled"_s, false);
        row("status not a text", u"status"_s, 1, false);
        // The fixture's kind stays login here, yet a list of identity fields decodes. Decoding
        // checks that each name is a known field, not that it belongs to the request's kind.
        row("every identity field", u"fields"_s,
            QJsonArray{u"fullName"_s, u"email"_s, u"phone"_s, u"company"_s, u"addressLine1"_s,
                       u"addressLine2"_s, u"city"_s, u"region"_s, u"postalCode"_s, u"country"_s},
            true);
        // The first entry is valid, and the unknown second one still fails the whole request
        // instead of being dropped from the list.
        row("a field that is none", u"fields"_s, QJsonArray{u"username"_s, u"pin"_s}, false);
    }
    void enumerationsDecodeOnlyTheirExactTexts()
    {
        QFETCH(QString, path);
        QFETCH(QJsonValue, value);
        QFETCH(bool, decodes);
        const auto decoded = VaultRequest::fromJson(withMember(loginRequest(), path, value));
        QCOMPARE(decoded.has_value(), decodes);
        // Only the start is compared because an error inside a list carries an index after the
        // member's name. The second argument prints the actual path when the check fails.
        if (!decodes)
            QVERIFY2(decoded.error().path.startsWith(path), qPrintable(decoded.error().path));
    }

    void decodesARequest()
    {
        const auto login = VaultRequest::fromJson(loginRequest());
        VORLA_VERIFY_DECODED(login);
        QCOMPARE(login->id, QUuid(u"6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b"_s));
        QCOMPARE(login->kind, VaultKind::Login);
        QCOMPARE(login->mode, Mode::Collect);
        QCOMPARE(login->fields, (QList{VaultField::Username, VaultField::Password}));
        QCOMPARE(login->origin, u"https://shop.example"_s);
        QCOMPARE(login->reason, u"Sign in to check the order status."_s);
        QCOMPARE(login->status, Status::Pending);
        QCOMPARE(login->revision, 5);
        // The login fixture has none of these three members, and their absence is no error. They
        // must come out as empty optionals and not as a null UUID or a zero revision.
        QVERIFY(!login->itemId && !login->expectedRevision && !login->result);

        // The same three members given as null are just as absent.
        QJsonObject nulls = loginRequest();
        for (const auto& key : {u"itemId"_s, u"expectedRevision"_s, u"result"_s})
            nulls.insert(key, QJsonValue::Null);
        QCOMPARE(VaultRequest::fromJson(nulls), login);

        const auto replace = VaultRequest::fromJson(fixtureObject(u"vault/replace_request.json"_s));
        VORLA_VERIFY_DECODED(replace);
        QCOMPARE(replace->mode, Mode::Replace);
        QCOMPARE(replace->itemId, QUuid(u"11111111-2222-4333-8444-555555555555"_s));
        QCOMPARE(replace->expectedRevision, 7);
        QVERIFY(replace->result);
        QCOMPARE(replace->result->allowedOrigins,
                 (QStringList{u"https://shop.example:8443"_s, u"https://other.example"_s}));
        QCOMPARE(replace->result->revision, 8);
        QVERIFY(*replace != *login);
    }

    void malformedRequestsFailAtTheFirstBadMember_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("errorPath");
        QTest::newRow("id missing") << u"id"_s << removed << Kind::KeyNotFound << u"id"_s;
        // QUuid itself would parse the form with braces, so this row holds the decoder to the bare
        // form of the text.
        QTest::newRow("id with braces")
            << u"id"_s << QJsonValue(u"{6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b}"_s)
            << Kind::DataCorrupted << u"id"_s;
        QTest::newRow("reason null")
            << u"reason"_s << QJsonValue(QJsonValue::Null) << Kind::ValueNotFound << u"reason"_s;
        // A number of the wrong shape and a value of the wrong JSON type are told apart: 1.5 is a
        // number but not a whole one and gives DataCorrupted, while the text "5" in the next row
        // gives TypeMismatch.
        QTest::newRow("revision fractional")
            << u"revision"_s << QJsonValue(1.5) << Kind::DataCorrupted << u"revision"_s;
        QTest::newRow("revision as text")
            << u"revision"_s << QJsonValue(u"5"_s) << Kind::TypeMismatch << u"revision"_s;
        QTest::newRow("itemId not a UUID")
            << u"itemId"_s << QJsonValue(u"item-1"_s) << Kind::DataCorrupted << u"itemId"_s;
        QTest::newRow("fields not a list")
            << u"fields"_s << QJsonValue(u"username"_s) << Kind::TypeMismatch << u"fields"_s;
        QTest::newRow("origin missing")
            << u"origin"_s << removed << Kind::KeyNotFound << u"origin"_s;
        // The fixture has no result, so this adds one that is complete except for its label. The
        // error path has to name the nested member, not just the result around it.
        QTest::newRow("result without a label")
            << u"result"_s
            << QJsonValue(QJsonObject{{u"id"_s, u"11111111-2222-4333-8444-555555555555"_s},
                                      {u"kind"_s, u"login"_s},
                                      {u"fields"_s, QJsonArray{}},
                                      {u"allowedOrigins"_s, QJsonArray{}},
                                      {u"revision"_s, 1}})
            << Kind::KeyNotFound << u"result.label"_s;
    }
    void malformedRequestsFailAtTheFirstBadMember()
    {
        QFETCH(QString, path);
        QFETCH(QJsonValue, value);
        QFETCH(Kind, kind);
        QFETCH(QString, errorPath);
        const auto decoded = VaultRequest::fromJson(withMember(loginRequest(), path, value));
        QVERIFY(!decoded);
        QCOMPARE(decoded.error().kind, kind);
        QCOMPARE(decoded.error().path, errorPath);
    }

    void oneBadItemFailsTheList()
    {
        const QJsonObject listing = fixtureObject(u"vault/items.json"_s);
        // Decoding the first item alone shows that the listing is good before it is damaged, so
        // the failure below is due to the changed field.
        const auto items =
            VaultItem::fromJson(listing.value(u"items"_s).toArray().at(0).toObject());
        VORLA_VERIFY_DECODED(items);
        QCOMPARE(items->label, u"Shop account"_s);

        // The wire text is "email"; with a capital letter it names no field. The change is made in
        // the second item, so a decoder that skipped bad items would still return the first.
        const QJsonObject broken =
            withMember(listing, u"items[1].fields[1]", QJsonValue(u"Email"_s));
        const auto list = decodeBody<QList<VaultItem>>(
            QJsonDocument(broken.value(u"items"_s).toArray()).toJson());
        QVERIFY(!list);
        // Only the array under "items" was passed on, so the path begins at the index and has no
        // "items" in front of it.
        QCOMPARE(list.error().path, u"[1].fields[1]"_s);
    }

    void originHost_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("host");
        QTest::newRow("plain") << u"https://shop.example"_s << u"shop.example"_s;
        QTest::newRow("trailing slash") << u"https://shop.example/"_s << u"shop.example"_s;
        QTest::newRow("port") << u"https://shop.example:8443"_s << u"shop.example:8443"_s;
        // The port is shown because the origin names it, even though 443 is the default for https.
        // A default port must not be dropped from a text that states it.
        QTest::newRow("default port named")
            << u"https://shop.example:443"_s << u"shop.example:443"_s;
        // Without a scheme there is no host to extract, so the text comes back unchanged. The next
        // row does the same for a text with a space, which is not a valid URL.
        QTest::newRow("no host") << u"shop.example"_s << u"shop.example"_s;
        QTest::newRow("not a URL") << u"https://exa mple.com"_s << u"https://exa mple.com"_s;
        QTest::newRow("empty") << QString() << QString();
        // A look-alike with a Cyrillic "а" must not read as the familiar name.
        QTest::newRow("unicode host") << u"https://p\u0430ypal.com"_s << u"xn--pypal-4ve.com"_s;
        // The brackets must stay, since without them the port could not be told from the last
        // group of the address.
        QTest::newRow("IPv6 with port") << u"https://[::1]:8443"_s << u"[::1]:8443"_s;
    }
    void originHost()
    {
        QFETCH(QString, origin);
        QFETCH(QString, host);
        QCOMPARE(
            request(VaultKind::Login, {VaultField::Password}, Mode::Collect, origin).originHost(),
            host);
    }

    void titles_data()
    {
        QTest::addColumn<VaultKind>("kind");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("title");
        QTest::newRow("login collect")
            << VaultKind::Login << Mode::Collect << u"Sign-in for shop.example:8443"_s;
        QTest::newRow("identity collect")
            << VaultKind::Identity << Mode::Collect << u"Your details for shop.example:8443"_s;
        QTest::newRow("login replace")
            << VaultKind::Login << Mode::Replace << u"Update sign-in for shop.example:8443"_s;
        QTest::newRow("identity replace") << VaultKind::Identity << Mode::Replace
                                          << u"Update your details for shop.example:8443"_s;
    }
    void titles()
    {
        QFETCH(VaultKind, kind);
        QFETCH(Mode, mode);
        QFETCH(QString, title);
        // The same field and origin are used in all four rows, so the title can differ only
        // through kind and mode. The port is part of the title.
        QCOMPARE(vaultRequestTitle(
                     request(kind, {VaultField::Email}, mode, u"https://shop.example:8443"_s)),
                 title);
    }

    void basePathUsesTheLowerCaseAgentId()
    {
        QCOMPARE(vaultBasePath(QUuid(u"ABCDEF01-2345-4678-89AB-CDEF01234567"_s)).text(),
                 u"/api/v1/agents/abcdef01-2345-4678-89ab-cdef01234567/vault"_s);
    }

    void strippingVaultLink_data()
    {
        const QString id = u"6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b"_s;
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("only the link")
            << u"https://app.example/vault/requests/"_s + id << QString();
        // The whole line holding the link goes, including the words around it on that line, and
        // the blank lines and indentation at both ends are trimmed after that.
        QTest::newRow("lines around it") << u"\n  I need your sign-in.\nOpen /vault/requests/"_s +
                                                id + u" to answer.\nThanks!\n\n"_s
                                         << u"I need your sign-in.\nThanks!"_s;
        // Only the line with the given id is removed. A link to another request stays, even though
        // it has the same marker.
        QTest::newRow("another request is kept")
            << u"See /vault/requests/00000000-0000-4000-8000-000000000000\nand /vault/requests/"_s +
                   id
            << u"See /vault/requests/00000000-0000-4000-8000-000000000000"_s;
        QTest::newRow("the marker in capitals is kept")
            << u"/VAULT/requests/"_s + id << u"/VAULT/requests/"_s + id;
        // Trimming touches the two ends only: the empty line between the words is kept, while the
        // em space, tab and no-break space outside them go.
        QTest::newRow("no link, blank lines and Unicode spaces trimmed")
            << u"\u2003\n\nHello\n\nworld\t\n\u00a0"_s << u"Hello\n\nworld"_s;
    }
    void strippingVaultLink()
    {
        QFETCH(QString, text);
        QFETCH(QString, stripped);
        // The slot has the same name as the function and hides it inside the class, so the call
        // must be qualified.
        QCOMPARE(VorlaCore::strippingVaultLink(text, u"6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b"_s),
                 stripped);
    }

    void labelValidation_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<std::optional<QString>>("error");
        // The type is spelled out because a row must receive exactly the column's type; a plain
        // text would not match it. An empty optional means that the label is accepted.
        const std::optional<QString> name = u"Name this entry."_s;
        const std::optional<QString> tooLong = u"Use 128 characters or fewer."_s;
        QTest::newRow("empty") << QString() << name;
        QTest::newRow("blanks and line breaks") << u"  \n\t\u2028 "_s << name;
        QTest::newRow("128 units") << QString(128, u'x') << std::optional<QString>();
        QTest::newRow("129 units") << QString(129, u'x') << tooLong;
        // Trimming comes before counting. The text has 2 + 128 + 1 = 131 units, but the 128 left
        // after trimming are within the limit.
        QTest::newRow("blanks around 128 units")
            << u"  "_s + QString(128, u'x') + u"\n"_s << std::optional<QString>();
        QTest::newRow("64 astral characters are 128 units")
            << units(128) << std::optional<QString>();
        // The limit counts UTF-16 units and not characters: 65 characters of two units each make
        // 130, which is over 128.
        QTest::newRow("65 astral characters are 130 units") << units(130) << tooLong;
    }
    void labelValidation()
    {
        QFETCH(QString, label);
        QFETCH(std::optional<QString>, error);
        QCOMPARE(validateVaultLabel(label), error);
        QCOMPARE(VaultDraft(label).labelError(), error);
    }

    void valueValidation_data()
    {
        using Errors = QMap<VaultField, QString>;
        QTest::addColumn<VaultRequest>("request");
        QTest::addColumn<Errors>("values");
        QTest::addColumn<Errors>("errors");
        // Lists only the password on purpose. A login needs both of its fields whatever its list
        // says, which the first two rows rely on.
        const VaultRequest passwordOnly = request(VaultKind::Login, {VaultField::Password});
        const VaultRequest contact =
            request(VaultKind::Identity, {VaultField::Email, VaultField::Phone});
        const QString tooLong = u"Use 2,048 characters or fewer."_s;

        QTest::newRow("a login always needs its username")
            << passwordOnly << Errors{{VaultField::Password, u"hunter2"_s}}
            << Errors{{VaultField::Username, u"Enter username or email."_s}};
        QTest::newRow("a login with both")
            << passwordOnly
            << Errors{{VaultField::Username, u"ada"_s}, {VaultField::Password, u"hunter2"_s}}
            << Errors{};
        QTest::newRow("identity: only listed fields are required")
            << contact << Errors{{VaultField::Phone, u"555"_s}}
            << Errors{{VaultField::Email, u"Enter email."_s}};
        // Values are treated differently from labels here: two spaces or a tab count as something
        // entered, because blanks can be a real part of a value.
        QTest::newRow("blanks are a value, not trimmed")
            << contact << Errors{{VaultField::Email, u"  "_s}, {VaultField::Phone, u"\t"_s}}
            << Errors{};
        // City is not listed by the request but belongs to its kind, so it is not required and its
        // length is still checked. Email sits exactly on the limit and passes.
        QTest::newRow("2,048 units pass, 2,049 do not")
            << contact
            << Errors{{VaultField::Email, QString(2048, u'e')},
                      {VaultField::Phone, u"5"_s},
                      {VaultField::City, QString(2049, u'c')}}
            << Errors{{VaultField::City, tooLong}};
        // units(2050) is 1,025 characters but 2,050 units and fails; units(2048) is 1,024
        // characters and just passes.
        QTest::newRow("astral characters count twice")
            << contact << Errors{{VaultField::Email, units(2050)}, {VaultField::Phone, units(2048)}}
            << Errors{{VaultField::Email, tooLong}};
        // Password is no identity field, so its 3,000 units are not reported although they exceed
        // the limit.
        QTest::newRow("fields of the other kind are ignored")
            << contact
            << Errors{{VaultField::Email, u"a@b"_s},
                      {VaultField::Phone, u"5"_s},
                      {VaultField::Password, QString(3000, u'p')}}
            << Errors{};
        QTest::newRow("a required empty value gets only its Enter text")
            << request(VaultKind::Login, {VaultField::Username, VaultField::Password})
            << Errors{{VaultField::Username, QString()}}
            << Errors{{VaultField::Username, u"Enter username or email."_s},
                      {VaultField::Password, u"Enter password."_s}};
    }
    void valueValidation()
    {
        using Errors = QMap<VaultField, QString>;
        QFETCH(VaultRequest, request);
        // The alias is needed because QFETCH is a macro, and the comma in the map's type would
        // split it into two arguments.
        QFETCH(Errors, values);
        QFETCH(Errors, errors);
        QCOMPARE(validateVaultValues(request, values), errors);
        VaultDraft draft(u"Entry"_s);
        draft.values = values;
        QCOMPARE(draft.valueErrors(request), errors);
    }

    void requiresListsEveryLoginField()
    {
        const VaultRequest login = request(VaultKind::Login, {VaultField::Password});
        // For a login the answer is yes even for identity fields such as City, which it does not
        // list. Validation must therefore look only at the fields of the request's kind, or a
        // complete login would be told to enter a city.
        for (const VaultField field : allVaultFields())
            QVERIFY(login.requiresField(field));
        const VaultRequest identity = request(VaultKind::Identity, {VaultField::City});
        QVERIFY(identity.requiresField(VaultField::City));
        QVERIFY(!identity.requiresField(VaultField::Country));
        QVERIFY(!identity.requiresField(VaultField::Username));
    }

    void resetEmptiesTheDraft()
    {
        VaultDraft draft(u"Work"_s);
        QVERIFY(draft.values.isEmpty());
        QCOMPARE(draft.labelError(), std::nullopt);
        // Gives reset() a value to clear, so that a typed password does not stay behind in the
        // draft after the label is gone.
        draft.values.insert(VaultField::Password, u"hunter2"_s);
        draft.reset();
        QVERIFY(draft.label.isEmpty());
        QVERIFY(draft.values.isEmpty());
        QCOMPARE(draft.labelError(), u"Name this entry."_s);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file below must be
// included because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestVaultWire)
#include "tst_vault_wire.moc"
