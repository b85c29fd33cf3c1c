/*
 * Checks which sentence an account failure turns into. An operation error speaks in its own words,
 * being signed out or a status of 401 asks for a new sign-in, and a 429 asks for patience; the
 * other failures tested get the fallback that the caller passes. The table wraps each failure in
 * an AccountFailure, and a later slot passes a ServiceError and bare errors to show that the same
 * rules apply. The last slot covers the variant that brings the connection text as its own
 * fallback.
 */
#include "account/CustomerError.h"

#include <QTest>

using namespace VorlaCore;

namespace {

// Deliberately unlike CustomerError::connectionFallback, so a row that expects it shows that the
// caller's text was used.
const QString fallback = QStringLiteral("Your workspace could not be created. Try again.");
const QString expired = QStringLiteral("Your session has expired. Please sign in again.");
const QString rateLimit = QStringLiteral("Too many requests. Wait a minute and try again.");

// A row of the table; the failure variant has no equality of its own for QMetaType to use.
struct Row {
    AccountFailure failure;
};

} // namespace

// Has to follow the complete definition of Row and stand at global scope, where members of the
// unnamed namespace are visible by their plain names.
Q_DECLARE_METATYPE(Row)

class TestCustomerError : public QObject {
    Q_OBJECT
private slots:
    void customerMessage_data()
    {
        QTest::addColumn<Row>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("operation")
            << Row{AccountFailure(APIError::operation("Service words."))} << "Service words.";
        // An empty message is passed on as it is; the fallback does not step in for it.
        QTest::newRow("operation, empty message")
            << Row{AccountFailure(APIError::operation({}))} << QString("");
        QTest::newRow("signed out") << Row{AccountFailure(APIError::signedOut())} << expired;
        QTest::newRow("unavailable 503")
            << Row{AccountFailure(APIError::unavailable(503))} << fallback;
        QTest::newRow("forbidden") << Row{AccountFailure(APIError::forbidden())} << fallback;
        QTest::newRow("sso required") << Row{AccountFailure(APIError::ssoRequired())} << fallback;
        QTest::newRow("invalid response")
            << Row{AccountFailure(APIError::invalidResponse())} << fallback;
        // The status decides. The strings that come with it do not reach the reader, and the same
        // holds for the 429 and 500 rows.
        QTest::newRow("account 401")
            << Row{AccountFailure(AccountRequestError{401, "C", "T", "D"})} << expired;
        QTest::newRow("account 429 with a detail")
            << Row{AccountFailure(AccountRequestError{429, {}, {}, "wait"})} << rateLimit;
        QTest::newRow("account 500 with a detail")
            << Row{AccountFailure(AccountRequestError{500, "E", {}, "Internal words"})} << fallback;
        // Among the account statuses tried here only 401 and 429 have a text of their own, so this
        // 403 ends in the fallback despite its specific type.
        QTest::newRow("account 403 sso")
            << Row{AccountFailure(
                   AccountRequestError{403, {}, "urn:vorla:problem:home-sso-required", {}})}
            << fallback;
        QTest::newRow("transport")
            << Row{AccountFailure(TransportError{TransportError::Kind::Timeout, "t"})} << fallback;
        QTest::newRow("cancelled") << Row{AccountFailure(RequestCancelled{})} << fallback;
        QTest::newRow("decoding") << Row{AccountFailure(DecodeError{})} << fallback;
        QTest::newRow("serialization") << Row{AccountFailure(SerializationError{})} << fallback;
    }
    void customerMessage()
    {
        QFETCH(Row, error);
        QFETCH(QString, text);
        QCOMPARE(CustomerError::customerMessage(error.failure, fallback), text);
    }

    void everyErrorTypeIsAccepted()
    {
        // The client's own failure type and the bare errors reach the same rules.
        const ServiceError service = APIError::signedOut();
        QCOMPARE(CustomerError::customerMessage(service, fallback), expired);
        QCOMPARE(CustomerError::customerMessage(APIError::operation("Said."), fallback),
                 QStringLiteral("Said."));
        QCOMPARE(CustomerError::customerMessage(AccountRequestError{429, {}, {}, {}}, fallback),
                 rateLimit);
        QCOMPARE(CustomerError::customerMessage(TransportError{}, fallback), fallback);
    }

    // The same rules with the connection text as fallback: a 502 gets that text, while a 401 still
    // asks for a new sign-in.
    void defaultFallback()
    {
        const QString reach =
            QStringLiteral("Couldn\u2019t reach Vorla. Check your connection and try again.");
        QCOMPARE(CustomerError::customerMessageDefault(
                     AccountFailure(TransportError{TransportError::Kind::HostNotFound, {}})),
                 reach);
        QCOMPARE(CustomerError::customerMessageDefault(APIError::unavailable(502)), reach);
        QCOMPARE(CustomerError::customerMessageDefault(AccountRequestError{401, {}, {}, {}}),
                 expired);
        QCOMPARE(CustomerError::connectionFallback, reach);
        QCOMPARE(CustomerError::fileOperationUnconfirmed,
                 QStringLiteral(
                     "The file operation was not confirmed. Refresh and check before retrying."));
        QCOMPARE(CustomerError::filesUnavailable,
                 QStringLiteral("Files are unavailable. Reconnect the assistant and try again."));
    }
};

QTEST_GUILESS_MAIN(TestCustomerError)
#include "tst_customer_error.moc"
