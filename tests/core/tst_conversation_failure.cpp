/*
 * Checks how a failed chat turn is read from JSON, written back and turned into the sentence a
 * person sees. The table-driven checks come in pairs: a slot ending in _data fills rows, and Qt
 * Test then runs the slot of the same name once per row, fetching each column by name. Decoding is
 * strict about type and retry but lenient about code, which is dropped when it is not recognised.
 * The message tables then show which of these values decides the wording. Messages are compared as
 * UTF-8 bytes, so even a different apostrophe makes a row fail.
 */
#include "wire/ConversationFailure.h"

#include "Fixtures.h"

#include <QJsonDocument>
#include <QTest>

using namespace VorlaCore;
using Kind = DecodeError::Kind;

namespace {

// Spelled out by hand rather than taken from ConversationFailure, so that comparing them with the
// class constants can notice a changed constant.
const QString policy = QStringLiteral("urn:skelvane:ai-gateway:problem:policy");
const QString provider = QStringLiteral("urn:skelvane:ai-gateway:problem:provider");
const QString timeout = QStringLiteral("urn:skelvane:ai-gateway:problem:timeout");
// The three escaped bytes are the UTF-8 form of the curly apostrophe U+2019. A hex escape swallows
// every hex digit that follows it; here the next letter is t, so it ends in time. Before a letter
// from a to f the literal would have to be split.
const QByteArray cannotReach =
    "Couldn\xE2\x80\x99t reach Vorla. Check your connection and try again.";

// Builds an expected value memberwise, without the decoder that is being tested. The last segment
// is added to the common prefix, so "limit" gives urn:skelvane:ai-gateway:problem:limit. An empty
// code is how the tables write a code that is absent.
ConversationFailure failure(const QString& lastSegment, const QString& code, const QString& retry)
{
    return ConversationFailure{QStringLiteral("urn:skelvane:ai-gateway:problem:") + lastSegment,
                               code, retry};
}

} // namespace

// Test columns travel through Qt's meta-type system, so the types used in them are declared to it.
// The macro has to stand outside any namespace, which is why these lines follow the unnamed one.
Q_DECLARE_METATYPE(DecodeError::Kind)
Q_DECLARE_METATYPE(VorlaCore::ConversationFailure)
Q_DECLARE_METATYPE(VorlaCore::ServiceError)

class TestConversationFailure : public QObject {
    Q_OBJECT
private slots:
    // Compares the constants with literals. Code that uses a constant on both sides of a
    // comparison would not notice a typing error in it.
    void publicConstants()
    {
        QCOMPARE(ConversationFailure::policyProblem, policy);
        QCOMPARE(ConversationFailure::authenticationProblem,
                 QStringLiteral("urn:skelvane:ai-gateway:problem:authentication"));
        QCOMPARE(ConversationFailure::payloadTooLargeProblem,
                 QStringLiteral("urn:skelvane:ai-gateway:problem:payload-too-large"));
        QCOMPARE(ConversationFailure::limitProblem,
                 QStringLiteral("urn:skelvane:ai-gateway:problem:limit"));
        QCOMPARE(ConversationFailure::timeoutProblem, timeout);
        QCOMPARE(AssistantErrorPart::partType, QStringLiteral("error"));
        // Converted to bytes first because cannotReach holds UTF-8.
        QCOMPARE(ChatFailureText::cannotReachMessage.toUtf8(), cannotReach);
    }

    // Rows that must decode. Type and retry are taken over as sent, while code is kept only when
    // it is a known string; otherwise it ends up empty and the decode still succeeds.
    void decodes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<ConversationFailure>("expected");
        QTest::newRow("every member")
            << QByteArray(R"({"type":"urn:skelvane:ai-gateway:problem:policy",)"
                          R"("code":"insufficient_credits","retry":"never"})")
            << failure("policy", "insufficient_credits", "never");
        QTest::newRow("no code")
            << QByteArray(R"({"type":"urn:skelvane:ai-gateway:problem:limit","retry":"backoff"})")
            << failure("limit", "", "backoff");
        // An explicit null reads like a missing member: both give an empty code.
        QTest::newRow("null code") << QByteArray(R"({"type":"urn:skelvane:ai-gateway:problem:)"
                                                 R"(timeout","code":null,"retry":"never"})")
                                   << failure("timeout", "", "never");
        // An unknown code does not cost the failure its type and retry, which are still delivered.
        QTest::newRow("unknown code dropped")
            << QByteArray(R"({"type":"urn:skelvane:ai-gateway:problem:provider",)"
                          R"("code":"rate_limited","retry":"safe_before_response"})")
            << failure("provider", "", "safe_before_response");
        // Codes are matched with case, so this one is dropped like an unknown code. The same slip
        // in type or retry is rejected outright, as rejects_data shows.
        QTest::newRow("known code in other case dropped")
            << QByteArray(R"({"type":"urn:skelvane:ai-gateway:problem:policy",)"
                          R"("code":"Policy_Denied","retry":"never"})")
            << failure("policy", "", "never");
        // A wrong JSON type is forgiven for code only; for type and retry it is a TypeMismatch.
        QTest::newRow("numeric code dropped")
            << QByteArray(R"({"type":"urn:skelvane:ai-gateway:problem:malformed-response",)"
                          R"("code":42,"retry":"backoff"})")
            << failure("malformed-response", "", "backoff");
        QTest::newRow("object code dropped")
            << QByteArray(R"({"type":"urn:skelvane:ai-gateway:problem:invalid-request",)"
                          R"("code":{"x":1},"retry":"never"})")
            << failure("invalid-request", "", "never");
        // The extra member x is there to show that unknown members are ignored.
        QTest::newRow("every other known code")
            << QByteArray(R"({"type":"urn:skelvane:ai-gateway:problem:authentication",)"
                          R"("code":"missing_delegated_permission","retry":"never","x":1})")
            << failure("authentication", "missing_delegated_permission", "never");
        QTest::newRow("payload-too-large, model_not_found")
            << QByteArray(R"({"type":"urn:skelvane:ai-gateway:problem:payload-too-large",)"
                          R"("code":"model_not_found","retry":"never"})")
            << failure("payload-too-large", "model_not_found", "never");
        QTest::newRow("model_protocol_mismatch")
            << QByteArray(R"({"type":"urn:skelvane:ai-gateway:problem:provider",)"
                          R"("code":"model_protocol_mismatch","retry":"backoff"})")
            << failure("provider", "model_protocol_mismatch", "backoff");
    }
    void decodes()
    {
        QFETCH(QByteArray, json);
        QFETCH(ConversationFailure, expected);
        const auto decoded = ConversationFailure::fromJson(VorlaTest::jsonObject(json));
        // QVERIFY leaves the slot when decoding failed, so the dereference below is reached only
        // with a value in place.
        QVERIFY(decoded);
        QCOMPARE(*decoded, expected);
    }

    // Rows that must fail, each with the kind of error: KeyNotFound for an absent member,
    // ValueNotFound for null, TypeMismatch for another JSON type, and InvalidResponse for a string
    // outside the accepted set.
    void rejects_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Kind>("kind");
        QTest::newRow("unknown type")
            << QByteArray(R"({"type":"urn:skelvane:ai-gateway:problem:quota","retry":"never"})")
            << Kind::InvalidResponse;
        QTest::newRow("known type in other case")
            << QByteArray(R"({"type":"urn:skelvane:ai-gateway:problem:Policy","retry":"never"})")
            << Kind::InvalidResponse;
        // Values are compared untrimmed, so one trailing blank makes this an unknown type.
        QTest::newRow("type with trailing blank")
            << QByteArray(R"({"type":"urn:skelvane:ai-gateway:problem:limit ","retry":"never"})")
            << Kind::InvalidResponse;
        QTest::newRow("unknown retry")
            << QByteArray(R"({"type":"urn:skelvane:ai-gateway:problem:limit","retry":"always"})")
            << Kind::InvalidResponse;
        QTest::newRow("retry in other case")
            << QByteArray(R"({"type":"urn:skelvane:ai-gateway:problem:limit","retry":"Never"})")
            << Kind::InvalidResponse;
        QTest::newRow("missing retry")
            << QByteArray(R"({"type":"urn:skelvane:ai-gateway:problem:limit"})")
            << Kind::KeyNotFound;
        // Two faults at once, and the missing retry is the one reported. Both members therefore
        // have to be read before the value of type is judged; judging type first would give
        // InvalidResponse.
        QTest::newRow("missing retry beats unknown type")
            << QByteArray(R"({"type":"urn:other"})") << Kind::KeyNotFound;
        QTest::newRow("missing type") << QByteArray(R"({"retry":"never"})") << Kind::KeyNotFound;
        QTest::newRow("numeric type")
            << QByteArray(R"({"type":3,"retry":"never"})") << Kind::TypeMismatch;
        QTest::newRow("null retry")
            << QByteArray(R"({"type":"urn:skelvane:ai-gateway:problem:limit","retry":null})")
            << Kind::ValueNotFound;
        QTest::newRow("Boolean retry")
            << QByteArray(R"({"type":"urn:skelvane:ai-gateway:problem:limit","retry":false})")
            << Kind::TypeMismatch;
    }
    // Only the kind of the error is compared, so the rest of what it carries may change without
    // touching this table.
    void rejects()
    {
        QFETCH(QByteArray, json);
        QFETCH(Kind, kind);
        const auto decoded = ConversationFailure::fromJson(VorlaTest::jsonObject(json));
        QVERIFY(!decoded);
        QCOMPARE(decoded.error().kind, kind);
    }

    // An empty code is left out of the encoded object, not written as null or as an empty string.
    // The code teapot is dropped on decoding, so only type and retry come out again.
    void encodes()
    {
        const auto unknownCode = ConversationFailure::fromJson(VorlaTest::jsonObject(
            R"({"type":"urn:skelvane:ai-gateway:problem:provider","code":"teapot","retry":"never"})"));
        QVERIFY(unknownCode);
        QCOMPARE(unknownCode->toJson(),
                 VorlaTest::jsonObject(
                     R"({"type":"urn:skelvane:ai-gateway:problem:provider","retry":"never"})"));

        const ConversationFailure full = failure("policy", "policy_denied", "backoff");
        const QJsonObject encoded = full.toJson();
        // JSON objects compare by their members, so the order in which toJson inserts them does
        // not matter.
        QCOMPARE(encoded,
                 VorlaTest::jsonObject(R"({"type":"urn:skelvane:ai-gateway:problem:policy",)"
                                       R"("code":"policy_denied","retry":"backoff"})"));
        // Round trip: decoding the encoded form has to give back an equal failure, code included.
        QCOMPARE(ConversationFailure::fromJson(encoded), full);
    }

    // Equality reaches into the optional reason. A part without a reason differs from one with a
    // reason, and a different retry or code alone is enough to make two parts unequal.
    void errorPartEquality()
    {
        const AssistantErrorPart none;
        const AssistantErrorPart timedOut{failure("timeout", "", "never")};
        QCOMPARE(none, AssistantErrorPart{std::nullopt});
        QCOMPARE(timedOut, AssistantErrorPart{failure("timeout", "", "never")});
        QCOMPARE_NE(none, timedOut);
        QCOMPARE_NE(timedOut, AssistantErrorPart{failure("timeout", "", "backoff")});
        QCOMPARE_NE(timedOut, AssistantErrorPart{failure("timeout", "policy_denied", "never")});
    }

    // In these rows the type is what counts first. The code matters only under policy, and retry
    // only for types without a text of their own, where never points to support and the other
    // values invite another try. The scheduled flag changes the credits text alone.
    void failureMessage_data()
    {
        QTest::addColumn<std::optional<ConversationFailure>>("reason");
        QTest::addColumn<bool>("scheduled");
        QTest::addColumn<QByteArray>("text"); // UTF-8, byte for byte

        using Reason = std::optional<ConversationFailure>;
        // The last four bytes encode a single character, U+1FAAB.
        const QByteArray outOfCredits = "You\xE2\x80\x99re out of credits for now \xF0\x9F\xAA\xAB";
        // Written with plain ASCII apostrophes, unlike the text above; the byte comparison keeps
        // the two styles apart.
        const QByteArray scheduledOut =
            "I couldn't run something I had scheduled because you're out of credits.";
        const QByteArray denied = "Model access denied. Contact your admin.";
        const QByteArray tryAgain = "Request failed. Try again.";
        const QByteArray contactSupport = "Request failed. Contact support.";

        // Without a reason there is no retry value to consult, so the text is the one that invites
        // another try, scheduled or not.
        QTest::newRow("no reason") << Reason{} << false << tryAgain;
        QTest::newRow("no reason, scheduled") << Reason{} << true << tryAgain;
        QTest::newRow("credits, scheduled")
            << Reason{failure("policy", "insufficient_credits", "never")} << true << scheduledOut;
        QTest::newRow("credits, not scheduled")
            << Reason{failure("policy", "insufficient_credits", "never")} << false << outOfCredits;
        // Running out of credits is reported as such even when retry is backoff.
        QTest::newRow("credits, backoff")
            << Reason{failure("policy", "insufficient_credits", "backoff")} << false
            << outOfCredits;
        // Scheduled is true here, yet the text is the ordinary denial.
        QTest::newRow("policy_denied")
            << Reason{failure("policy", "policy_denied", "never")} << true << denied;
        QTest::newRow("policy without code")
            << Reason{failure("policy", "", "backoff")} << false << denied;
        QTest::newRow("authentication") << Reason{failure("authentication", "", "backoff")} << false
                                        << QByteArray("Authentication failed. Contact support.");
        // The credits code has no effect outside the policy type, and neither has the scheduled
        // flag.
        QTest::newRow("authentication, credits code")
            << Reason{failure("authentication", "insufficient_credits", "never")} << true
            << QByteArray("Authentication failed. Contact support.");
        QTest::newRow("payload-too-large")
            << Reason{failure("payload-too-large", "model_not_found", "never")} << false
            << QByteArray("Request too large. Try a smaller request.");
        QTest::newRow("limit") << Reason{failure("limit", "", "safe_before_response")} << true
                               << QByteArray("Service busy. Try again shortly.");
        // A retry of never would send a provider failure to support, but a timeout has its own
        // text that does not depend on retry.
        QTest::newRow("timeout, never") << Reason{failure("timeout", "", "never")} << false
                                        << QByteArray("Request timed out. Try again.");
        // This row and the next differ only in retry, which alone switches between trying again
        // and contacting support.
        QTest::newRow("provider, backoff")
            << Reason{failure("provider", "", "backoff")} << false << tryAgain;
        QTest::newRow("provider, never")
            << Reason{failure("provider", "", "never")} << false << contactSupport;
        QTest::newRow("invalid-request, never, credits code")
            << Reason{failure("invalid-request", "insufficient_credits", "never")} << false
            << contactSupport;
        QTest::newRow("malformed-response, safe_before_response")
            << Reason{failure("malformed-response", "", "safe_before_response")} << false
            << tryAgain;
        // Built memberwise without checks: an unknown type takes the retry rows.
        QTest::newRow("unchecked unknown type")
            << Reason{ConversationFailure{"urn:other", "", "never"}} << false << contactSupport;
    }
    void failureMessage()
    {
        // The type must be exactly the one given to addColumn. A mismatch shows up only when the
        // test runs, not when it is compiled.
        QFETCH(std::optional<ConversationFailure>, reason);
        QFETCH(bool, scheduled);
        QFETCH(QByteArray, text);
        QCOMPARE(ChatFailureText::failureMessage(reason, scheduled).toUtf8(), text);
    }

    // Only an operation error brings words for the reader, and they pass through unchanged. The
    // other errors listed here all give the same connection message, whatever their status or
    // kind.
    void transportFailureMessage_data()
    {
        QTest::addColumn<ServiceError>("error");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("operation")
            << ServiceError{APIError::operation("This attachment is no longer available.")}
            << QByteArray("This attachment is no longer available.");
        // The escape U+2019 and the bytes E2 80 99 are the same character, so this row shows that
        // non-ASCII words survive too.
        QTest::newRow("operation, curly apostrophe")
            << ServiceError{APIError::operation(QStringLiteral("You don\u2019t have access."))}
            << QByteArray("You don\xE2\x80\x99t have access.");
        QTest::newRow("signed out") << ServiceError{APIError::signedOut()} << cannotReach;
        QTest::newRow("unavailable 503") << ServiceError{APIError::unavailable(503)} << cannotReach;
        QTest::newRow("forbidden") << ServiceError{APIError::forbidden()} << cannotReach;
        QTest::newRow("sso required") << ServiceError{APIError::ssoRequired()} << cannotReach;
        QTest::newRow("invalid response")
            << ServiceError{APIError::invalidResponse()} << cannotReach;
        // The error's own text, "no host", must not reach the reader.
        QTest::newRow("transport")
            << ServiceError{TransportError{TransportError::Kind::HostNotFound, "no host"}}
            << cannotReach;
        // A time-out of the transport gets the connection text, not the "Request timed out" that
        // failureMessage gives for a problem of type timeout.
        QTest::newRow("time-out") << ServiceError{TransportError{TransportError::Kind::Timeout, {}}}
                                  << cannotReach;
        QTest::newRow("decode") << ServiceError{DecodeError{
                                       Kind::KeyNotFound, QStringLiteral("id"), {}}}
                                << cannotReach;
    }
    void transportFailureMessage()
    {
        QFETCH(ServiceError, error);
        QFETCH(QByteArray, text);
        QCOMPARE(ChatFailureText::transportFailureMessage(error).toUtf8(), text);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestConversationFailure)
#include "tst_conversation_failure.moc"
