/*
 * Checks the client side of assistant skills: decoding the skill list, reading name and
 * description out of an uploaded text, and choosing the message shown when a request fails. Most
 * tests are tables, where a _data slot fills rows and the slot of the same name runs once for each
 * row. The front matter table fixes the small grammar that SkillUpload accepts, with a default
 * name for whatever it cannot read. The message tables fix which rule wins when status and detail
 * both have something to say.
 */
#include "workspace/AssistantSkills.h"

#include "Decoding.h"
#include "Fixtures.h"

#include <QJsonArray>
#include <QTest>

using namespace VorlaCore;
using namespace VorlaTest;

// QTest::addColumn and QFETCH carry values through QVariant, which needs these types registered.
// The macro specialises a Qt template, so it has to stand at global scope and before the first
// use.
Q_DECLARE_METATYPE(DecodeError::Kind)
Q_DECLARE_METATYPE(AccountRequestError)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Given to SkillUpload as its first argument; a row that expects it says that the text yielded no
// usable name.
const QString defaultName = QStringLiteral("Untitled skill");

// The skill is marked invalid and carries an error, yet it decodes: "valid" is data about the
// skill, not a condition for reading it. The key "extra" is not checked by any test, but its
// presence must not make decoding fail.
const QByteArray skillJson = R"({"id":"sk_1","name":"Weekly report","description":"Summarise",
    "revision":"r7","enabled":true,"valid":false,"error":"bad frontmatter",
    "createdAt":"2026-01-02T03:04:05Z","updatedAt":"2026-01-03T03:04:05Z",
    "body":"Do it.","content":"---\nname: Weekly report\n---\nDo it.","extra":1})";

// Builds an error from the two parts that the message rules are tested with, status and detail;
// the two members between them stay empty. A detail that is absent and one that is an empty string
// are different cases, as the rows of failureMessage_data show.
AccountRequestError accountError(int status, std::optional<QString> detail = std::nullopt)
{
    return AccountRequestError{status, std::nullopt, std::nullopt, std::move(detail)};
}

} // namespace

class TestAssistantSkills : public QObject {
    Q_OBJECT
private slots:
    void skillsPathIsLowerCase()
    {
        const QUuid agent =
            QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
        QCOMPARE(skillsPath(agent).text(),
                 QStringLiteral("/api/v1/agents/0f8fad5b-d9cb-469f-a165-70867728950e/"
                                "assistant-skills"));
    }

    void decodesSkills()
    {
        const QJsonObject skill = jsonObject(skillJson);
        // The second skill is a copy of the first with its three optional members set to null. The
        // keys stay present, so this tests that null reads as absent, not that a missing key does.
        QJsonObject bare = skill;
        for (const char* key : {"error", "body", "content"})
            bare.insert(QLatin1StringView(key), QJsonValue::Null);
        const auto decoded = AssistantSkills::fromJson(
            QJsonObject{{"skills", QJsonArray{skill, withMember(bare, u"error", QJsonValue())}}});
        VORLA_VERIFY_DECODED(decoded);
        QCOMPARE(decoded->skills.size(), 2);
        const AssistantSkill& full = decoded->skills[0];
        QCOMPARE(full.id, QStringLiteral("sk_1"));
        QCOMPARE(full.revision, QStringLiteral("r7"));
        QVERIFY(full.enabled);
        QVERIFY(!full.valid);
        QCOMPARE(full.error, std::optional<QString>(QStringLiteral("bad frontmatter")));
        QCOMPARE(full.createdAt, QStringLiteral("2026-01-02T03:04:05Z"));
        QCOMPARE(full.updatedAt, QStringLiteral("2026-01-03T03:04:05Z"));
        QCOMPARE(full.body, std::optional<QString>(QStringLiteral("Do it.")));
        QVERIFY(full.content && full.content->startsWith(u"---\n"));
        const AssistantSkill& sparse = decoded->skills[1];
        QVERIFY(!sparse.error && !sparse.body && !sparse.content);
        QCOMPARE(sparse.name, full.name);
    }

    void decodingFailsWhole_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<DecodeError::Kind>("kind");
        using Kind = DecodeError::Kind;
        QTest::newRow("missing id")
            << QStringLiteral("id") << QJsonValue(QJsonValue::Undefined) << Kind::KeyNotFound;
        // A default QJsonValue is null, not Undefined, so the key stays and the error is
        // ValueNotFound instead of KeyNotFound.
        QTest::newRow("null name") << QStringLiteral("name") << QJsonValue() << Kind::ValueNotFound;
        QTest::newRow("enabled as text")
            << QStringLiteral("enabled") << QJsonValue("true") << Kind::TypeMismatch;
        QTest::newRow("valid missing")
            << QStringLiteral("valid") << QJsonValue(QJsonValue::Undefined) << Kind::KeyNotFound;
        // Being optional excuses a null but not a wrong type: a number as error, or an array as
        // content, still fails the list.
        QTest::newRow("optional error mistyped")
            << QStringLiteral("error") << QJsonValue(3) << Kind::TypeMismatch;
        QTest::newRow("optional content mistyped")
            << QStringLiteral("content") << QJsonValue(QJsonArray()) << Kind::TypeMismatch;
        QTest::newRow("updatedAt missing")
            << QStringLiteral("updatedAt") << QJsonValue(QJsonValue::Undefined)
            << Kind::KeyNotFound;
    }
    void decodingFailsWhole()
    {
        QFETCH(QString, member);
        QFETCH(QJsonValue, value);
        QFETCH(DecodeError::Kind, kind);
        const QJsonObject good = jsonObject(skillJson);
        const QJsonObject bad = withMember(good, member, value);
        // The good skill comes first, so the path must name the second one, for example
        // skills[1].id. The good one is not returned on its own.
        const auto decoded =
            AssistantSkills::fromJson(QJsonObject{{"skills", QJsonArray{good, bad}}});
        QVERIFY(!decoded);
        QCOMPARE(decoded.error().kind, kind);
        QCOMPARE(decoded.error().path, QStringLiteral("skills[1].") + member);
    }

    // The key has to be there and hold a list. Null is refused like a missing key, while an empty
    // array means that there are no skills.
    void listRequired()
    {
        QVERIFY(!AssistantSkills::fromJson(QJsonObject{}));
        QVERIFY(!AssistantSkills::fromJson(QJsonObject{{"skills", QJsonValue()}}));
        const auto empty = AssistantSkills::fromJson(QJsonObject{{"skills", QJsonArray()}});
        VORLA_VERIFY_DECODED(empty);
        QVERIFY(empty->skills.isEmpty());
    }

    void frontMatter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        // QString compares a null string equal to an empty one, so this value stands both for a
        // description that is missing and for one that is left empty.
        const QString none;
        QTest::newRow("no front matter")
            << QStringLiteral("# Report\nname: x") << defaultName << none;
        // Without a closing line the block does not count at all, so even the name that was
        // already read is not used.
        QTest::newRow("not closed")
            << QStringLiteral("---\nname: x\ndescription: y") << defaultName << none;
        QTest::newRow("plain") << QStringLiteral(
                                      "---\nname: Weekly\ndescription: Sums up\n---\nBody")
                               << QStringLiteral("Weekly") << QStringLiteral("Sums up");
        // Delimiter lines are trimmed before they are compared, and the no-break space U+00A0 is
        // trimmed like a blank or a tab. What remains must be exactly three dashes, as the next
        // two rows show.
        QTest::newRow("blanks around delimiters")
            << QStringLiteral("  ---\t\nname: A\n\u00A0---  \n") << QStringLiteral("A") << none;
        QTest::newRow("four dashes") << QStringLiteral("----\nname: A\n---") << defaultName << none;
        QTest::newRow("dashes and text")
            << QStringLiteral("--- yaml\nname: A\n---") << defaultName << none;
        // The opening delimiter must be the very first line; even an empty line before it turns
        // the whole text into body.
        QTest::newRow("empty line first")
            << QStringLiteral("\n---\nname: A\n---") << defaultName << none;
        QTest::newRow("quotes stripped")
            << QStringLiteral("---\nname: \"Quoted\"\ndescription: 'single'\n---")
            << QStringLiteral("Quoted") << QStringLiteral("single");
        // Quotes are stripped as a run from both ends, whatever their mix: '"Mixed"' loses two
        // marks on each side and gives Mixed.
        QTest::newRow("mixed quote runs")
            << QStringLiteral("---\nname: '\"Mixed\"'\n---") << QStringLiteral("Mixed") << none;
        // The value is trimmed before its quotes go and not again afterwards, so blanks within the
        // quotes survive.
        QTest::newRow("blank inside quotes stays")
            << QStringLiteral("---\nname: \" Spaced \"\n---") << QStringLiteral(" Spaced ") << none;
        QTest::newRow("apostrophe inside kept") << QStringLiteral("---\nname: Member's notes\n---")
                                                << QStringLiteral("Member's notes") << none;
        QTest::newRow("empty name")
            << QStringLiteral("---\nname:\ndescription:\n---") << defaultName << none;
        // Here stripping leaves nothing, and an empty name falls back to the default, just as if
        // none had been given.
        QTest::newRow("name of quotes only")
            << QStringLiteral("---\nname: '\"'\n---") << defaultName << none;
        // A key must start its line, match in case and be followed directly by the colon. Each of
        // the four lines breaks one of these rules, so none of them sets the name.
        QTest::newRow("keys are exact")
            << QStringLiteral("---\nName: A\nname : B\n name: C\n\tname: D\n---") << defaultName
            << none;
        // The line is split at its first colon only, so the time 09:30 stays whole in the
        // description.
        QTest::newRow("second colon kept")
            << QStringLiteral("---\ndescription: Runs at 09:30: daily\n---") << defaultName
            << QStringLiteral("Runs at 09:30: daily");
        QTest::newRow("later key wins") << QStringLiteral("---\nname: First\nname: Second\n---")
                                        << QStringLiteral("Second") << none;
        // The later line replaces the earlier one even when it is empty, and the fallback comes
        // last: First becomes empty, then the default name.
        QTest::newRow("later empty name falls back")
            << QStringLiteral("---\nname: First\nname: \n---") << defaultName << none;
        // The second line closes the block at once, which leaves "name: A" in the body, where it
        // is not read.
        QTest::newRow("empty block") << QStringLiteral("---\n---\nname: A") << defaultName << none;
        // The carriage return must not stay on the value, or the name would be "Win\r"; the
        // delimiter lines have to match with it as well.
        QTest::newRow("CRLF") << QStringLiteral("---\r\nname: Win\r\ndescription: d\r\n---\r\n")
                              << QStringLiteral("Win") << QStringLiteral("d");
        QTest::newRow("lines without colon skipped")
            << QStringLiteral("---\njust text\nname: A\n---") << QStringLiteral("A") << none;
        QTest::newRow("empty text") << QString() << defaultName << none;
    }
    void frontMatter()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QString, description);
        const SkillUpload upload(defaultName, text);
        QCOMPARE(upload.name, name);
        QCOMPARE(upload.description, description);
        // The content is the text as given, front matter and line endings included; reading the
        // name takes nothing out of it.
        QCOMPARE(upload.content, text);
    }

    // The two defaults differ, but the front matter names the skill A in both cases, so the
    // uploads are equal. The id is the name followed by the content, and one blank added at the
    // end already makes another upload.
    void uploadIdentity()
    {
        const QString text = QStringLiteral("---\nname: A\n---\nbody");
        const SkillUpload one(defaultName, text);
        const SkillUpload two(QStringLiteral("other default"), text);
        QCOMPARE(one, two);
        QCOMPARE(one.id(), QStringLiteral("A") + text);
        QVERIFY(one != SkillUpload(QStringLiteral("A"), QString(), text + u' '));
    }

    void failureMessage_data()
    {
        QTest::addColumn<AccountRequestError>("error");
        QTest::addColumn<QString>("message");
        // The known sentence is matched as a prefix, so the "(r8)" after it does no harm. In
        // another case, as two rows below, it is no longer recognised and passes through as
        // ordinary detail.
        QTest::newRow("changed while open")
            << accountError(409, QStringLiteral("Skill changed since you opened it (r8)"))
            << SkillFailure::changedWhileOpen;
        QTest::newRow("other detail passes") << accountError(422, QStringLiteral("Name too long"))
                                             << QStringLiteral("Name too long");
        QTest::newRow("prefix is case-sensitive")
            << accountError(409, QStringLiteral("skill changed since you opened it"))
            << QStringLiteral("skill changed since you opened it");
        QTest::newRow("no detail") << accountError(500) << SkillFailure::changeUnconfirmed;
        // A detail that is present but empty is shown as it is; the general message is used just
        // when there is no detail.
        QTest::newRow("empty detail passes") << accountError(500, QString()) << QString();
        // Statuses 401 and 429 are decided before the detail is looked at, so even the sentence
        // about a changed skill gives way here.
        QTest::newRow("session even with detail")
            << accountError(401, QStringLiteral("Skill changed since you opened it"))
            << CustomerError::sessionExpired;
        QTest::newRow("rate limit")
            << accountError(429, QStringLiteral("slow down")) << CustomerError::rateLimited;
    }
    void failureMessage()
    {
        QFETCH(AccountRequestError, error);
        QFETCH(QString, message);
        QCOMPARE(SkillFailure::skillFailureMessage(error), message);
        // The same error wrapped in an AccountFailure must give the same message as the bare one.
        QCOMPARE(SkillFailure::skillFailureMessage(AccountFailure(error)), message);
    }

    void failureMessageOfServiceErrors()
    {
        // Takes the text from the table of error codes and then expects skillFailureMessage to
        // hand it on unchanged.
        const QString missing = APIError::errorCodeTexts().value(QStringLiteral("skill_missing"));
        QCOMPARE(missing, QStringLiteral("This skill no longer exists."));
        QCOMPARE(SkillFailure::skillFailureMessage(ServiceError(APIError::operation(missing))),
                 missing);
        QCOMPARE(SkillFailure::skillFailureMessage(ServiceError(APIError::signedOut())),
                 CustomerError::sessionExpired);
        QCOMPARE(SkillFailure::skillFailureMessage(ServiceError(APIError::unavailable(503))),
                 CustomerError::connectionFallback);
        QCOMPARE(SkillFailure::skillFailureMessage(ServiceError(TransportError{})),
                 QStringLiteral("Couldn\u2019t reach Vorla. Check your connection and try again."));
        QCOMPARE(SkillFailure::skillFailureMessage(ServiceError(DecodeError{})),
                 CustomerError::connectionFallback);
        QCOMPARE(SkillFailure::skillFailureMessage(AccountFailure(RequestCancelled{})),
                 CustomerError::connectionFallback);
    }

    // Unlike skillFailureMessage, this one does not show the detail: "x" with status 409 gives the
    // connection text, while the other function passes an unrecognised detail through.
    void requestMessage()
    {
        QCOMPARE(SkillFailure::skillRequestMessage(accountError(401)),
                 QStringLiteral("Your session has expired. Please sign in again."));
        QCOMPARE(SkillFailure::skillRequestMessage(accountError(429)),
                 QStringLiteral("Too many requests. Wait a minute and try again."));
        QCOMPARE(SkillFailure::skillRequestMessage(accountError(409, QStringLiteral("x"))),
                 QStringLiteral("Couldn\u2019t reach Vorla. Check your connection and try again."));
    }

    void validationMessage_data()
    {
        QTest::addColumn<std::optional<QString>>("detail");
        QTest::addColumn<std::optional<QString>>("message");
        const std::optional<QString> none;
        QTest::newRow("no detail") << none << none;
        QTest::newRow("other detail") << std::optional<QString>("Name too long") << none;
        // The phrase is found anywhere in the detail, here after "invalid: "; in the next row text
        // follows the phrase instead.
        QTest::newRow("blank body")
            << std::optional<QString>("invalid: skill requires a nonblank Markdown body")
            << std::optional(QStringLiteral("Add your instructions before saving."));
        QTest::newRow("reference")
            << std::optional<QString>("missing or escaped reference: ./a.md")
            << std::optional(QStringLiteral("One link in these instructions goes to a file that "
                                            "doesn\u2019t exist. Fix it and save again."));
        // The missing body wins although the reference is named first in the detail, so the order
        // of the checks decides, not the order of the text.
        QTest::newRow("both: body first")
            << std::optional<QString>("missing or escaped reference; skill requires a nonblank "
                                      "Markdown body")
            << std::optional(SkillFailure::bodyMissing);
        QTest::newRow("case-sensitive")
            << std::optional<QString>("Skill requires a nonblank Markdown body") << none;
    }
    void validationMessage()
    {
        QFETCH(std::optional<QString>, detail);
        QFETCH(std::optional<QString>, message);
        const AccountRequestError error = accountError(422, detail);
        QCOMPARE(SkillFailure::skillValidationMessage(error), message);
        QCOMPARE(SkillFailure::skillValidationMessage(AccountFailure(error)), message);
    }

    // The detail is one that would match, but it arrives in a service error. The answer is then no
    // validation message, not an empty one.
    void validationMessageNeedsAnAccountError()
    {
        const QString detail = QStringLiteral("skill requires a nonblank Markdown body");
        QCOMPARE(SkillFailure::skillValidationMessage(ServiceError(APIError::operation(detail))),
                 std::optional<QString>());
        QCOMPARE(SkillFailure::skillValidationMessage(ServiceError(TransportError{})),
                 std::optional<QString>());
    }
};

QTEST_GUILESS_MAIN(TestAssistantSkills)
#include "tst_assistant_skills.moc"
