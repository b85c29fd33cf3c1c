/*
 * Drives the sign-in model through its steps against a fake HTTP service and a clock that the test
 * moves by hand. A typical check sets the step and the typed fields, calls submit, waits until the
 * model is no longer busy, and then compares the recorded requests with the step, texts and
 * secrets the model ends up with. Input rules are tried in preview mode, where nothing is sent.
 * The busy spy counts two changes for each chain of requests, so it also shows that chained
 * requests share one busy span and that refused calls start none.
 */
#include "account/EmailAuthModel.h"

#include "FakeService.h"
#include "Fixtures.h"
#include "TestClock.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace VorlaCore;
using namespace VorlaTest;

using Step = EmailAuthModel::Step;
using Outcome = OrganizationSSO::Outcome;

// Needed for the outcome column of finishCompanySignIn_data, where an empty optional is a case of
// its own.
Q_DECLARE_METATYPE(std::optional<VorlaCore::OrganizationSSO::Outcome>)

namespace {

// The paths the model is expected to call. They serve both to script the fake service and to check
// what it recorded.
const QByteArray signInPath = "/api/auth/sign-in/email";
const QByteArray signUpPath = "/api/auth/sign-up/email";
const QByteArray verifyPath = "/api/auth/email-otp/verify-email";
const QByteArray sendCodePath = "/api/auth/email-otp/send-verification-otp";
const QByteArray resetPath = "/api/auth/request-password-reset";
const QByteArray discoverPath = "/api/organization-sso/discover";
const QByteArray startPath = "/api/auth/sign-in/organization-sso";

// What resendAfter holds until a wait has been started. A time this early holds nothing back, so
// the first resend goes through.
const QDateTime distantPast(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);

// One model on a fake service and a clock that moves only when told.
struct Harness {
    explicit Harness(bool preview = false)
        : client(service.endpoint()), model(client, preview, clock),
          busySpy(&model, &EmailAuthModel::busyChanged)
    {
    }

    // Waits until the chain under way has applied its last outcome.
    [[nodiscard]] bool settled()
    {
        // Answers arrive through the event loop, which qWaitFor keeps running for up to 5000 ms;
        // false means the model was still busy then. It returns at once when nothing is under way,
        // so a test that must see a request start checks busy() first.
        return QTest::qWaitFor([this] { return !model.busy(); }, 5000);
    }

    // Gives each request as method and path, for example "POST /api/auth/sign-in/email", in the
    // order the service lists them. Comparing the whole list also catches a request too many.
    QList<QByteArray> paths() const
    {
        QList<QByteArray> sent;
        for (const RecordedRequest& request : service.requests())
            sent.append(request.method + ' ' + request.path);
        return sent;
    }

    // Members are built in this order: the client needs the service's endpoint, the model takes
    // the client and the clock, and the spy connects to the model. They are destroyed in reverse,
    // so the model goes before the things it was given. Reordering them breaks both.
    FakeService service;
    APIClient client;
    TestClock clock;
    EmailAuthModel model;
    QSignalSpy busySpy;
};

// Repeats a whole text and not a single QChar, because the characters used with it may take two or
// more code units.
QString repeated(const QString& text, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// A start answer. moc misreads raw strings holding "//", so these are built instead.
QByteArray urlBody(const QByteArray& url)
{
    // The address goes in unescaped, so it must not contain a quote or a backslash.
    return "{\"url\":\"" + url + "\"}";
}

} // namespace

// Each slot builds its own model and service, so no typed text, step or recorded request carries
// over from one check or row to the next.
class TestEmailAuthModel : public QObject {
    Q_OBJECT
private slots:
    void startsEmpty()
    {
        // Pins the starting state that later checks rely on, such as the entry step, sign-up
        // switched off and no wait before a resend.
        Harness h;
        const EmailAuthModel& m = h.model;
        QCOMPARE(m.step(), Step::Entry);
        QVERIFY(!m.signingUp() && !m.busy() && !m.authenticated() && !m.personal());
        QVERIFY(m.email().isEmpty() && m.name().isEmpty() && m.password().isEmpty() &&
                m.code().isEmpty());
        QVERIFY(!m.error() && !m.notice() && !m.ssoPage() && !m.ssoStartFailed());
        QCOMPARE(m.resendAfter(), distantPast);
        QVERIFY(!m.previewOnly());
        QVERIFY(!m.passwordStepReady());
        // Preview is fixed at construction, so a second, temporary harness is needed to see it
        // switched on.
        QVERIFY(Harness(true).model.previewOnly());
        QCOMPARE(EmailAuthModel::previewNotice,
                 QStringLiteral("UI preview \u00B7 no account changes are made."));
    }

    // In preview mode a passing rule shows where the flow would go, and nothing is sent.
    void inputRules_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<bool>("signingUp");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("error"); // empty: every rule passes
        QTest::addColumn<QString>("storedEmail");
        QTest::addColumn<QString>("storedName");

        // An empty string in the error column marks a row whose rules all pass; inputRules
        // branches on it.
        const QString ok;
        const QString badEmail = EmailAuthModel::invalidEmailMessage;
        const QString mail = QStringLiteral("Ann@Acme.test");
        // Fills the columns that an address row does not use. The order of the values has to
        // follow the addColumn calls above.
        const auto address = [&](const char* row, Step step, const QString& email,
                                 const QString& error, const QString& stored) {
            QTest::newRow(row) << step << false << email << QString() << QString() << QString()
                               << error << stored << QString();
        };
        // The case of the address is kept in the model; only the company sign-on requests carry it
        // in lower case.
        address("valid, case kept", Step::Entry, mail, ok, mail);
        address("shortest", Step::Entry, "a@b.c", ok, "a@b.c");
        address("trimmed", Step::Entry, " \n\t" + mail + "\r\n ", ok, mail);
        // Trimming covers more than ASCII blanks: here an ideographic space in front, and a
        // no-break space and a line separator behind.
        address("Unicode blanks trimmed", Step::Entry, "\u3000" + mail + "\u00A0\u2028", ok, mail);
        address("empty", Step::Entry, "", badEmail, "");
        address("blanks only", Step::Entry, "  \n", badEmail, "");
        // From here on the rows narrow down the shape of an address: one at sign, a dot after it
        // with text on both sides of the dot, and no blank inside. The trimmed text is stored even
        // when the address is refused.
        address("no dot after the at sign", Step::Entry, "ann@acme", badEmail, "ann@acme");
        address("dot right after the at sign", Step::Entry, "ann@.test", badEmail, "ann@.test");
        address("ends with a dot", Step::Entry, "ann@acme.", badEmail, "ann@acme.");
        address("two at signs", Step::Entry, "a@b@c.d", badEmail, "a@b@c.d");
        address("inner space", Step::Entry, "ann smith@acme.test", badEmail, "ann smith@acme.test");
        // Blanks inside an address are refused in their Unicode forms too, while at the ends they
        // are simply trimmed.
        address("inner no-break space", Step::Entry, "ann\u00A0smith@acme.test", badEmail,
                "ann\u00A0smith@acme.test");
        address("inner em space", Step::Entry, "ann@acme\u2003x.test", badEmail,
                "ann@acme\u2003x.test");
        address("inner newline", Step::Entry, "ann@acme.test\nx@y.z", badEmail,
                "ann@acme.test\nx@y.z");
        address("reset, valid", Step::Reset, " " + mail, ok, mail);
        address("reset, invalid", Step::Reset, "ann", badEmail, "ann");
        address("company, valid", Step::Sso, mail + " ", ok, mail);
        // The company step refuses the same shapes but words it differently, so the expected
        // message depends on the step.
        address("company, invalid", Step::Sso, " ann@acme ",
                EmailAuthModel::invalidWorkEmailMessage, "ann@acme");

        const QString eAcute = QStringLiteral("e\u0301"); // one character, two code units
        // Three emoji held together by two zero-width joiners: eight code units and five code
        // points, yet one character to a reader.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        const QString password8 = QStringLiteral("12345678");
        // Sign-up rows share a valid address, so only the name or the password can make them fail.
        const auto signUp = [&](const char* row, const QString& name, const QString& password,
                                const QString& error, const QString& storedName) {
            QTest::newRow(row) << Step::Password << true << mail << name << password << QString()
                               << error << mail << storedName;
        };
        const QString badName = EmailAuthModel::nameMessage;
        const QString badPassword = EmailAuthModel::newPasswordMessage;
        // A name may have up to 100 characters as a reader counts them. The accented rows below
        // prove the unit: 100 of those letters are 200 code units and still pass, while 101 fail.
        signUp("name of 100", repeated("n", 100), password8, ok, repeated("n", 100));
        signUp("name of 101", repeated("n", 101), password8, badName, repeated("n", 101));
        signUp("name of 100 accented", repeated(eAcute, 100), password8, ok, repeated(eAcute, 100));
        signUp("name of 101 accented", repeated(eAcute, 101), password8, badName,
               repeated(eAcute, 101));
        signUp("name of one family emoji", family, password8, ok, family);
        signUp("name trimmed", "  Ann Lee \n", password8, ok, "Ann Lee");
        // Blanks trim to nothing, so the name counts as missing and is stored empty.
        signUp("name of blanks", " \t ", password8, badName, "");
        // Name and password both break a rule here, and the name's message wins, so the name is
        // checked first.
        signUp("name before password", "", "short", badName, "");
        // A new password needs 8 to 128 characters; this row and those after it sit on either side
        // of both limits.
        signUp("password of 7", "Ann", "1234567", badPassword, "Ann");
        signUp("password of 8", "Ann", password8, ok, "Ann");
        // Passwords are not trimmed: two blanks, four letters and two blanks make 8. Trimmed, it
        // would have 4 and be refused.
        signUp("password of 8 blanks kept", "Ann", "  pass  ", ok, "Ann");
        signUp("password of 128", "Ann", repeated("p", 128), ok, "Ann");
        signUp("password of 129", "Ann", repeated("p", 129), badPassword, "Ann");
        // Seven accented letters are 14 code units, so a rule that counted code units would let
        // this one through.
        signUp("password of 7 accented", "Ann", repeated(eAcute, 7), badPassword, "Ann");
        // The upper limit counts characters as well: 128 accented letters are 256 code units and
        // pass, and so do the 128 emoji below.
        signUp("password of 128 accented", "Ann", repeated(eAcute, 128), ok, "Ann");
        signUp("password of 128 emoji", "Ann", repeated("\U0001F600", 128), ok, "Ann");

        // Signing in asks only that the password is not empty. The length limits belong to
        // sign-up, and even a single blank is accepted.
        const auto signIn = [&](const char* row, const QString& password, const QString& error) {
            QTest::newRow(row) << Step::Password << false << mail << QString() << password
                               << QString() << error << mail << QString();
        };
        signIn("sign-in, empty", "", EmailAuthModel::passwordMessage);
        signIn("sign-in, one blank", " ", ok);
        signIn("sign-in, one character", "x", ok);

        // Rows for the verify step, where a code must be exactly six digits.
        const auto code = [&](const char* row, const QString& text, const QString& error) {
            QTest::newRow(row) << Step::Verify << false << mail << QString() << QString() << text
                               << error << mail << QString();
        };
        const QString badCode = EmailAuthModel::codeMessage;
        code("code, ASCII digits", "123456", ok);
        code("code, five digits", "12345", badCode);
        code("code, seven digits", "1234567", badCode);
        code("code, a letter", "12345a", badCode);
        // Six characters long, but the last is a blank. It is neither trimmed away nor taken for a
        // digit.
        code("code, a blank", "12345 ", badCode);
        code("code, empty", "", badCode);
        // Decimal digits of other scripts count as digits as well, and the code is stored as
        // typed.
        code("code, Arabic-Indic digits", "\u0661\u0662\u0663\u0664\u0665\u0666", ok);
        code("code, Devanagari digits", "\u0967\u0968\u0969\u096A\u096B\u096C", ok);
        code("code, full-width digits", "\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16", ok);
        // Each of these digits takes two code units, twelve in all. Both the count and the digit
        // test must therefore work on characters, not on single code units.
        code("code, mathematical digits above U+FFFF",
             "\U0001D7CE\U0001D7CF\U0001D7D0\U0001D7D1\U0001D7D2\U0001D7D3", ok);
        // Five digits in ten code units: still one digit short.
        code("code, five digits above U+FFFF", "\U0001D7CE\U0001D7CF\U0001D7D0\U0001D7D1\U0001D7D2",
             badCode);
        // The last digit and its combining mark form one character, so this counts as six although
        // it has seven code units.
        code("code, a digit with a combining mark", "12345" + QString("6\u0301"), ok);
        code("code, a letter above U+FFFF", "12345\U0001D400", badCode);
    }

    void inputRules()
    {
        QFETCH(Step, step);
        QFETCH(bool, signingUp);
        QFETCH(QString, email);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, code);
        QFETCH(QString, error);
        QFETCH(QString, storedEmail);
        QFETCH(QString, storedName);

        // Preview mode keeps passing rows off the network, so rows that pass and rows that fail
        // can share the same closing checks.
        Harness h(true);
        EmailAuthModel& m = h.model;
        m.setSigningUp(signingUp);
        m.setStep(step);
        m.setEmail(email);
        m.setName(name);
        m.setPassword(password);
        m.setCode(code);
        // Submit is called last because it trims the address and the name, stores them back and
        // applies the rules of the step set above.
        m.submit();

        QCOMPARE(m.email(), storedEmail);
        QCOMPARE(m.name(), storedName);
        // Password and code must come back exactly as typed, whether the rules passed or not.
        QCOMPARE(m.password(), password);
        QCOMPARE(m.code(), code);
        if (!error.isEmpty()) {
            QCOMPARE(m.error(), std::optional<QString>(error));
            QVERIFY(!m.notice());
            // A broken rule keeps the member on the step where the input can be corrected.
            QCOMPARE(m.step(), step);
        } else if (step == Step::Entry) {
            // A valid address moves preview straight on to the password step. There is something
            // to show, so no notice appears.
            QVERIFY(!m.error() && !m.notice());
            QCOMPARE(m.step(), Step::Password);
        } else {
            QVERIFY(!m.error());
            // The other steps would need the service to go further, so preview stays where it is
            // and says so.
            QCOMPARE(m.notice(), std::optional<QString>(EmailAuthModel::previewNotice));
            QCOMPARE(m.step(), step);
        }
        // Lets the event loop run for a moment, so that a request started by mistake has a chance
        // to arrive before the list is checked.
        QTest::qWait(20);
        QVERIFY(h.service.requests().isEmpty());
        QCOMPARE(h.busySpy.count(), 0);
    }

    // Runs with preview off, so it is the broken rules themselves that hold the requests back.
    // Each submit breaks the rule of its step: the address, then the empty password, then a code
    // of two digits.
    void inputRulesSendNothingWhenFailing()
    {
        Harness h;
        h.model.setEmail(QStringLiteral("not an address"));
        h.model.submit();
        h.model.setStep(Step::Password);
        h.model.submit();
        h.model.setStep(Step::Verify);
        h.model.setCode(QStringLiteral("12"));
        h.model.submit();
        // Only the message of the last submit is left; it has replaced those of the steps before.
        QCOMPARE(h.model.error(), std::optional<QString>(EmailAuthModel::codeMessage));
        QTest::qWait(20);
        QVERIFY(h.service.requests().isEmpty());
        QCOMPARE(h.busySpy.count(), 0);
    }

    // Readiness wants eight characters even when signing in, which is stricter than submit, where
    // one is enough. When signing up it also wants a name that is not just blanks.
    void passwordStepReadiness_data()
    {
        QTest::addColumn<bool>("signingUp");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ready");

        QTest::newRow("sign-in, 7") << false << QString() << "1234567" << false;
        QTest::newRow("sign-in, 8") << false << QString() << "12345678" << true;
        QTest::newRow("sign-in, 8 accented")
            << false << QString() << repeated("e\u0301", 8) << true;
        // Seven accented letters are 14 code units, so this row shows that readiness counts
        // characters as well.
        QTest::newRow("sign-in, 7 accented")
            << false << QString() << repeated("e\u0301", 7) << false;
        QTest::newRow("sign-up, blank name") << true << " \n "
                                             << "12345678" << false;
        QTest::newRow("sign-up, named") << true << "Ann"
                                        << "12345678" << true;
        QTest::newRow("sign-up, named, short") << true << "Ann"
                                               << "1234567" << false;
    }

    void passwordStepReadiness()
    {
        QFETCH(bool, signingUp);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(bool, ready);

        Harness h;
        // Attached before the setters run, so that it sees each change of readiness they cause.
        QSignalSpy changed(&h.model, &EmailAuthModel::passwordStepReadyChanged);
        h.model.setSigningUp(signingUp);
        h.model.setName(name);
        // Set last on purpose: until now the password was empty and the step could not be ready,
        // so readiness changes at most once per row.
        h.model.setPassword(password);
        QCOMPARE(h.model.passwordStepReady(), ready);
        QCOMPARE(changed.count(), ready ? 1 : 0);
        // Reading it trims nothing.
        QCOMPARE(h.model.name(), name);
    }

    void goBackMatrix_data()
    {
        QTest::addColumn<Step>("from");
        QTest::addColumn<bool>("linkNotice");
        QTest::addColumn<Step>("to");
        QTest::addColumn<bool>("personal");

        // Going back from entry is not ignored; it leads to the password step, as it does from
        // verify and reset.
        QTest::newRow("entry") << Step::Entry << false << Step::Password << false;
        QTest::newRow("password") << Step::Password << false << Step::Entry << false;
        QTest::newRow("verify") << Step::Verify << false << Step::Password << false;
        QTest::newRow("reset") << Step::Reset << false << Step::Password << false;
        QTest::newRow("reset sent") << Step::ResetSent << false << Step::Password << false;
        QTest::newRow("company") << Step::Sso << false << Step::Entry << false;
        // Leaving the company step while a notice is showing marks the login as personal. Without
        // the notice the step is the same but the mark is not set.
        QTest::newRow("company, link required") << Step::Sso << true << Step::Entry << true;
    }

    void goBackMatrix()
    {
        QFETCH(Step, from);
        QFETCH(bool, linkNotice);
        QFETCH(Step, to);
        QFETCH(bool, personal);

        Harness h;
        EmailAuthModel& m = h.model;
        m.setStep(from);
        if (linkNotice) {
            // This outcome sets the notice that goBack looks at. It also opens the company step
            // itself, which here is already the current one.
            m.finishCompanySignIn(Outcome::LinkRequired);
            QCOMPARE(m.notice(), std::optional<QString>(EmailAuthModel::linkRequiredMessage));
        }
        m.setPassword(QStringLiteral("secret-1"));
        m.setCode(QStringLiteral("123"));
        m.goBack();
        QCOMPARE(m.step(), to);
        QCOMPARE(m.personal(), personal);
        // Going back drops the code but keeps the password, and it clears both texts, including
        // the notice that made the login personal.
        QVERIFY(m.code().isEmpty());
        QCOMPARE(m.password(), QStringLiteral("secret-1"));
        QVERIFY(!m.error() && !m.notice());
    }

    // After a link-required outcome and a step back, submitting the address goes directly to the
    // password step. Without the personal mark the same submit would ask the discovery endpoint,
    // as entryDiscoveryStartsCompanySignOn shows.
    void personalLoginSkipsDiscovery()
    {
        Harness h;
        EmailAuthModel& m = h.model;
        m.finishCompanySignIn(Outcome::LinkRequired);
        m.goBack();
        QVERIFY(m.personal());
        m.setEmail(QStringLiteral("ann@acme.test"));
        m.submit();
        QCOMPARE(m.step(), Step::Password);
        QTest::qWait(20);
        QVERIFY(h.service.requests().isEmpty());
        QCOMPARE(h.busySpy.count(), 0);
    }

    void offlineOperations()
    {
        Harness h;
        EmailAuthModel& m = h.model;
        // Puts the model into a state with something to lose: both secrets typed and an error
        // showing. The failed outcome leaves the step alone, so it can safely follow setStep.
        const auto dirty = [&](Step step) {
            m.setStep(step);
            m.setPassword(QStringLiteral("secret-1"));
            m.setCode(QStringLiteral("123456"));
            m.finishCompanySignIn(Outcome::Failed); // an error to clear
            QVERIFY(m.error());
        };

        dirty(Step::Verify);
        // Switching between sign-in and sign-up returns to entry and forgets both secrets and the
        // error.
        m.toggleSignUp();
        QVERIFY(m.signingUp());
        QCOMPARE(m.step(), Step::Entry);
        QVERIFY(m.password().isEmpty() && m.code().isEmpty() && !m.error());
        dirty(Step::Password);
        m.toggleSignUp();
        QVERIFY(!m.signingUp());

        // Turned on again so that startOver below can be seen turning it off; a fresh model would
        // already have it off.
        m.toggleSignUp();
        dirty(Step::Reset);
        m.startOver();
        QVERIFY(!m.signingUp());
        QCOMPARE(m.step(), Step::Entry);
        QVERIFY(m.password().isEmpty() && m.code().isEmpty() && !m.error());

        dirty(Step::Password);
        // Opening the reset step clears the error but leaves the typed password, unlike the two
        // operations above.
        m.forgotPassword();
        QCOMPARE(m.step(), Step::Reset);
        QVERIFY(!m.error());
        QCOMPARE(m.password(), QStringLiteral("secret-1"));

        dirty(Step::Verify);
        m.openPasswordReset();
        QCOMPARE(m.step(), Step::Reset);
        QVERIFY(!m.error());

        // Set before the company step is opened, to show that opening it without an argument keeps
        // the address. With an argument, as further down, the given address replaces it, case
        // included.
        m.setEmail(QStringLiteral("kept@acme.test"));
        dirty(Step::Password);
        m.openCompanySignIn();
        QCOMPARE(m.step(), Step::Sso);
        QCOMPARE(m.email(), QStringLiteral("kept@acme.test"));
        QVERIFY(!m.error());
        m.openCompanySignIn(QStringLiteral("Work@Acme.test"));
        QCOMPARE(m.email(), QStringLiteral("Work@Acme.test"));
    }

    void busyGuardsAndUnguardedSteps()
    {
        Harness h;
        EmailAuthModel& m = h.model;
        ScriptedResponse slow = ScriptedResponse::json(200, "{}");
        // Holds the answer back for 300 ms, so the calls below are made while the first request is
        // still under way.
        slow.delay = std::chrono::milliseconds(300);
        h.service.route("POST", signUpPath, slow);
        m.setSigningUp(true);
        m.setStep(Step::Password);
        m.setEmail(QStringLiteral("ann@acme.test"));
        m.setName(QStringLiteral("Ann"));
        m.setPassword(QStringLiteral("12345678"));
        // A code that plays no part in signing up. It is there so that a startOver or goBack
        // slipping past the guard would be noticed by clearing it.
        m.setCode(QStringLiteral("1"));
        m.submit();
        QVERIFY(m.busy());

        // Guarded: nothing changes, nothing is sent.
        m.toggleSignUp();
        m.startOver();
        m.goBack();
        m.forgotPassword();
        m.submit();
        m.startCompanySignIn();
        m.resendCode();
        QVERIFY(m.signingUp());
        QCOMPARE(m.step(), Step::Password);
        QCOMPARE(m.code(), QStringLiteral("1"));

        // Unguarded: the step moves, and the accepted sign-up still leads to verify.
        m.openPasswordReset();
        QCOMPARE(m.step(), Step::Reset);
        m.openCompanySignIn();
        QCOMPARE(m.step(), Step::Sso);
        QVERIFY(h.settled());
        // The answer moves the model to verify even though it was on the company step by then, so
        // an accepted sign-up overrides steps taken in the meantime.
        QCOMPARE(m.step(), Step::Verify);
        QVERIFY(m.password().isEmpty());
        QCOMPARE(h.paths(), QList<QByteArray>{"POST " + signUpPath});
        // One change to busy and one back. The guarded submit, resend and company sign-in started
        // no span of their own.
        QCOMPARE(h.busySpy.count(), 2);
    }

    // The failure text is chosen by the step that is current when the answer arrives, not by the
    // step that sent the request. A refused sign-in would normally give signInRefusedMessage;
    // having moved to the reset step, the member gets unreachableMessage.
    void failureTextFollowsTheStepItArrivesAt()
    {
        Harness h;
        EmailAuthModel& m = h.model;
        ScriptedResponse refused = ScriptedResponse::json(401, R"({"code":"INVALID"})");
        // Long enough for openPasswordReset below to run before the refusal comes in.
        refused.delay = std::chrono::milliseconds(200);
        h.service.route("POST", signInPath, refused);
        m.setStep(Step::Password);
        m.setEmail(QStringLiteral("ann@acme.test"));
        m.setPassword(QStringLiteral("pw"));
        m.submit();
        QVERIFY(m.busy());
        m.openPasswordReset();
        QVERIFY(h.settled());
        QCOMPARE(m.step(), Step::Reset);
        QCOMPARE(m.error(), std::optional<QString>(EmailAuthModel::unreachableMessage));
    }

    void submitSendsTheStepRequest_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<bool>("signingUp");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body"); // %1: the client's origin

        QTest::newRow("sign-in") << Step::Password << false << signInPath
                                 << QByteArray(
                                        R"({"email":"Ann@Acme.test","password":" pw 1 78"})");
        // The name is sent trimmed, the password with its leading blank.
        QTest::newRow("sign-up")
            << Step::Password << true << signUpPath
            << QByteArray(R"({"email":"Ann@Acme.test","name":"Ann Lee","password":" pw 1 78"})");
        QTest::newRow("verify") << Step::Verify << false << verifyPath
                                << QByteArray(R"({"email":"Ann@Acme.test","otp":"123456"})");
        QTest::newRow("reset")
            << Step::Reset << false << resetPath
            << QByteArray(R"({"email":"Ann@Acme.test","redirectTo":"%1/reset-password"})");
    }

    void submitSendsTheStepRequest()
    {
        QFETCH(Step, step);
        QFETCH(bool, signingUp);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);

        Harness h;
        EmailAuthModel& m = h.model;
        // The body of a successful answer has nothing the model needs here; the status is enough.
        h.service.route("POST", path, ScriptedResponse::json(200, R"({"ignored":true})"));
        m.setSigningUp(signingUp);
        m.setStep(step);
        // Only the reset row adds blanks to the address. The body and the stored address checked
        // below must both come without them.
        m.setEmail(step == Step::Reset ? QStringLiteral(" Ann@Acme.test ")
                                       : QStringLiteral("Ann@Acme.test"));
        m.setName(QStringLiteral(" Ann Lee "));
        m.setPassword(QStringLiteral(" pw 1 78")); // untrimmed, and long enough to sign up
        m.setCode(QStringLiteral("123456"));
        m.submit();
        QVERIFY(m.busy());
        QVERIFY(h.settled());

        QCOMPARE(h.service.requests().size(), 1);
        const RecordedRequest& sent = h.service.requests().first();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.path, path);
        // The placeholder is filled in here because the table is built without a service and so
        // without an origin.
        body.replace("%1", h.service.origin().toUtf8());
        // Both sides are parsed first, so the order of members and the spacing of the JSON do not
        // matter.
        QCOMPARE(jsonObject(sent.body), jsonObject(body));
        QVERIFY(!m.error() && !m.notice());
        QCOMPARE(h.busySpy.count(), 2);

        // Signing in does not move to another step. Success shows only in authenticated, together
        // with the cleared secrets.
        if (step == Step::Password && !signingUp) {
            QVERIFY(m.authenticated());
            QCOMPARE(m.step(), Step::Password);
            QVERIFY(m.password().isEmpty());
            QVERIFY(m.code().isEmpty()); // nothing typed is kept once the member is in
        } else if (signingUp) {
            // A new account still has to prove its address, so sign-up leads to verify with the
            // password already forgotten.
            QVERIFY(!m.authenticated());
            QCOMPARE(m.step(), Step::Verify);
            QVERIFY(m.password().isEmpty());
            // An accepted sign-up starts the 30 second wait before another code may be requested.
            // The clock stands still during the test, so the time can be compared exactly.
            QCOMPARE(m.resendAfter(), h.clock.now().addSecs(30));
        } else if (step == Step::Verify) {
            QVERIFY(m.authenticated());
            QCOMPARE(m.step(), Step::Verify);
            QVERIFY(m.code().isEmpty());
            QVERIFY(m.password().isEmpty());
        } else {
            QVERIFY(!m.authenticated());
            QCOMPARE(m.step(), Step::ResetSent);
            QCOMPARE(m.email(), QStringLiteral("Ann@Acme.test"));
        }
        // Of the four requests in this table only sign-up starts a wait.
        if (step != Step::Password || !signingUp)
            QCOMPARE(m.resendAfter(), distantPast);
    }

    // This step has no request of its own: submitting only clears the old error, and the step
    // stays.
    void resetSentSubmitOnlyClearsTexts()
    {
        Harness h;
        h.model.setStep(Step::ResetSent);
        h.model.finishCompanySignIn(Outcome::Failed);
        h.model.submit();
        QVERIFY(!h.model.error());
        QCOMPARE(h.model.step(), Step::ResetSent);
        QTest::qWait(20);
        QVERIFY(h.service.requests().isEmpty());
    }

    // The text depends on the step and on whether the status is 429. The service's own detail must
    // not appear in any row. A status of 0 stands for a connection that is dropped without an
    // answer.
    void failureTexts_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<bool>("signingUp");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");

        const QByteArray detail = R"({"code":"X","detail":"Words of the service itself"})";
        QTest::newRow("sign-in refused")
            << Step::Password << false << 401 << detail << EmailAuthModel::signInRefusedMessage;
        // A body that is not JSON makes no difference; the refusal reads the same.
        QTest::newRow("sign-in, HTML 500")
            << Step::Password << false << 500 << QByteArray("<html></html>")
            << EmailAuthModel::signInRefusedMessage;
        QTest::newRow("sign-in, 429")
            << Step::Password << false << 429 << detail << EmailAuthModel::tooManyRequestsMessage;
        QTest::newRow("sign-up refused")
            << Step::Password << true << 422 << detail << EmailAuthModel::signUpRefusedMessage;
        QTest::newRow("code refused")
            << Step::Verify << false << 400 << detail << EmailAuthModel::codeRefusedMessage;
        QTest::newRow("code, 429") << Step::Verify << false << 429 << QByteArray()
                                   << EmailAuthModel::tooManyRequestsMessage;
        // At the password step this answer leads to a new code being sent, as
        // unverifiedAddressGetsACode shows. At verify it is an ordinary refusal.
        QTest::newRow("code, not verified is no special case at verify")
            << Step::Verify << false << 403 << QByteArray(R"({"code":"EMAIL_NOT_VERIFIED"})")
            << EmailAuthModel::codeRefusedMessage;
        QTest::newRow("reset, 400")
            << Step::Reset << false << 400 << detail << EmailAuthModel::unreachableMessage;
        QTest::newRow("reset, 429")
            << Step::Reset << false << 429 << detail << EmailAuthModel::tooManyRequestsMessage;
        QTest::newRow("sign-in, no answer")
            << Step::Password << false << 0 << QByteArray() << EmailAuthModel::signInRefusedMessage;
        QTest::newRow("reset, no answer")
            << Step::Reset << false << 0 << QByteArray() << EmailAuthModel::unreachableMessage;
    }

    void failureTexts()
    {
        QFETCH(Step, step);
        QFETCH(bool, signingUp);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);

        Harness h;
        EmailAuthModel& m = h.model;
        // All four endpoints get the same answer, so a row need not say which one its step calls.
        for (const QByteArray& path : {signInPath, signUpPath, verifyPath, resetPath}) {
            if (status == 0)
                h.service.dropConnections("POST", path);
            else
                h.service.route("POST", path, ScriptedResponse::json(status, body));
        }
        m.setSigningUp(signingUp);
        m.setStep(step);
        m.setEmail(QStringLiteral("ann@acme.test"));
        m.setName(QStringLiteral("Ann"));
        m.setPassword(QStringLiteral("12345678"));
        m.setCode(QStringLiteral("123456"));
        m.submit();
        QVERIFY(h.settled());

        QCOMPARE(m.error(), std::optional<QString>(error));
        QVERIFY(!m.notice() && !m.authenticated());
        QCOMPARE(m.step(), step);
        // Input survives a failure.
        QCOMPARE(m.email(), QStringLiteral("ann@acme.test"));
        QCOMPARE(m.name(), QStringLiteral("Ann"));
        QCOMPARE(m.password(), QStringLiteral("12345678"));
        QCOMPARE(m.code(), QStringLiteral("123456"));
        // A plain refusal must not trigger the sending of a code.
        QVERIFY(!h.paths().contains("POST " + sendCodePath));
        QCOMPARE(h.busySpy.count(), 2);
    }

    // Hands the failure in directly, with no request needed. A cancelled request is the one
    // failure tested here that leaves no message behind.
    void cancellationLeavesNoText()
    {
        Harness h;
        h.model.setStep(Step::Verify);
        h.model.handleAuthFailure(RequestCancelled{});
        QVERIFY(!h.model.error() && !h.model.busy());
        QCOMPARE(h.model.step(), Step::Verify);
    }

    // What matters is the code EMAIL_NOT_VERIFIED in the refusal, not its status. Even a 429,
    // which otherwise gives the too-many-requests text, leads to a code being sent. The last two
    // rows let that second request fail as well.
    void unverifiedAddressGetsACode_data()
    {
        QTest::addColumn<bool>("signingUp");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("sendStatus");

        QTest::newRow("sign-in, 403") << false << 403 << 200;
        QTest::newRow("sign-in, 429") << false << 429 << 200;
        QTest::newRow("sign-in, 401") << false << 401 << 200;
        QTest::newRow("sign-up, 400") << true << 400 << 200;
        QTest::newRow("sign-in, code not sent") << false << 403 << 500;
        QTest::newRow("sign-up, code not sent, 429") << true << 429 << 429;
    }

    void unverifiedAddressGetsACode()
    {
        QFETCH(bool, signingUp);
        QFETCH(int, status);
        QFETCH(int, sendStatus);

        Harness h;
        EmailAuthModel& m = h.model;
        const ScriptedResponse refusal =
            ScriptedResponse::json(status, R"({"code":"EMAIL_NOT_VERIFIED","message":"m"})");
        h.service.route("POST", signInPath, refusal);
        h.service.route("POST", signUpPath, refusal);
        h.service.route("POST", sendCodePath, ScriptedResponse::json(sendStatus, "{}"));
        // Moves the clock away from its starting point, so that the expected resend time has to
        // come from the clock's current reading.
        h.clock.advance(std::chrono::minutes(5));
        m.setSigningUp(signingUp);
        m.setStep(Step::Password);
        m.setEmail(QStringLiteral("Ann@Acme.test"));
        m.setName(QStringLiteral("Ann"));
        m.setPassword(QStringLiteral("12345678"));
        m.submit();
        QVERIFY(h.settled());

        const QByteArray first = signingUp ? signUpPath : signInPath;
        // The second request follows the first without any action by the member, and nothing else
        // is sent.
        QCOMPARE(h.paths(), (QList<QByteArray>{"POST " + first, "POST " + sendCodePath}));
        QCOMPARE(jsonObject(h.service.requests().last().body),
                 jsonObject(R"({"email":"Ann@Acme.test","type":"email-verification"})"));
        // The verify step is reached even when sending the code failed, and the password is
        // dropped in both cases.
        QCOMPARE(m.step(), Step::Verify);
        QVERIFY(m.password().isEmpty());
        QVERIFY(!m.notice() && !m.authenticated());
        // One busy span over both requests.
        QCOMPARE(h.busySpy.count(), 2);
        if (sendStatus == 200) {
            QVERIFY(!m.error());
            QCOMPARE(m.resendAfter(), h.clock.now().addSecs(30));
        } else {
            // The member is told that the code did not go out. No wait is started, so a resend is
            // possible straight away.
            QCOMPARE(m.error(), std::optional<QString>(EmailAuthModel::verifyAgainMessage));
            QCOMPARE(m.resendAfter(), distantPast);
        }
    }

    void resendWaitsThirtySeconds()
    {
        Harness h;
        EmailAuthModel& m = h.model;
        h.service.route("POST", signUpPath, ScriptedResponse::json(200, "{}"));
        // Three sends are answered in turn: accepted, failed, accepted. The sign-up before them
        // has a route of its own.
        h.service.routeSequence("POST", sendCodePath,
                                {ScriptedResponse::json(200, "{}"),
                                 ScriptedResponse::json(500, "{}"),
                                 ScriptedResponse::json(200, "{}")});
        m.setSigningUp(true);
        m.setStep(Step::Password);
        m.setEmail(QStringLiteral("Ann@Acme.test"));
        m.setName(QStringLiteral("Ann"));
        m.setPassword(QStringLiteral("12345678"));
        m.submit();
        QVERIFY(h.settled());
        const QDateTime accepted = h.clock.now();
        QCOMPARE(m.resendAfter(), accepted.addSecs(30));

        // One millisecond before the wait is over the resend is ignored without any text. The one
        // request counted below is the sign-up.
        h.clock.advance(std::chrono::milliseconds(29999));
        m.resendCode();
        QVERIFY(!m.busy() && !m.notice() && !m.error());
        QTest::qWait(20);
        QCOMPARE(h.service.requests().size(), 1);

        // Now exactly 30 seconds have passed, and that is enough: the limit itself is already
        // allowed.
        h.clock.advance(std::chrono::milliseconds(1));
        m.resendCode();
        QVERIFY(m.busy());
        QVERIFY(h.settled());
        QCOMPARE(h.paths().last(), "POST " + sendCodePath);
        QCOMPARE(jsonObject(h.service.requests().last().body),
                 jsonObject(R"({"email":"Ann@Acme.test","type":"email-verification"})"));
        QCOMPARE(m.notice(), std::optional<QString>(EmailAuthModel::codeSentNotice));
        // The new wait counts from this send: sent at 30 seconds, it lasts until 60 seconds after
        // the sign-up.
        QCOMPARE(m.resendAfter(), accepted.addSecs(60));

        // A failed send leaves the time alone, so the member may try again at once.
        h.clock.advance(std::chrono::seconds(30));
        m.resendCode();
        QVERIFY(h.settled());
        QCOMPARE(m.error(), std::optional<QString>(EmailAuthModel::resendFailedMessage));
        QVERIFY(!m.notice());
        QCOMPARE(m.resendAfter(), accepted.addSecs(60));
        // Called without moving the clock, and still it goes out, because the failed send before
        // it did not start a wait.
        m.resendCode();
        QVERIFY(h.settled());
        QVERIFY(!m.error());
        QCOMPARE(h.service.requestsTo(sendCodePath).size(), 3);
        // Four busy spans of two changes each: the sign-up and three sends. The resend that came
        // too early added none.
        QCOMPARE(h.busySpy.count(), 8);
    }

    // No sign-up has set a wait here, and the model is still on the entry step, yet the code is
    // requested. Resending depends on the time, not on the step.
    void firstResendIsAllowed()
    {
        Harness h;
        h.service.route("POST", sendCodePath, ScriptedResponse::json(200, ""));
        h.model.setEmail(QStringLiteral("ann@acme.test"));
        h.model.resendCode();
        QVERIFY(h.settled());
        QCOMPARE(h.service.requestsTo(sendCodePath).size(), 1);
    }

    void previewSendsNothing()
    {
        Harness h(true);
        EmailAuthModel& m = h.model;
        m.setEmail(QStringLiteral("ann@acme.test"));
        // In preview the company button only opens the company step, although the address is valid
        // and would otherwise be sent to discovery.
        m.startCompanySignIn();
        QCOMPARE(m.step(), Step::Sso);
        QVERIFY(!m.error());
        m.submit();
        QCOMPARE(m.notice(), std::optional<QString>(EmailAuthModel::previewNotice));
        m.goBack();
        QVERIFY(m.personal()); // the preview notice counts as a notice
        // Resending in preview does nothing visible: no notice, no error and, as the end of the
        // slot confirms, no request.
        m.resendCode();
        QVERIFY(!m.notice() && !m.error());
        m.submit();
        QCOMPARE(m.step(), Step::Password);
        // One character is enough to pass the sign-in rule, so what stops the sign-in below is
        // preview, not the input.
        m.setPassword(QStringLiteral("x"));
        m.submit();
        QCOMPARE(m.notice(), std::optional<QString>(EmailAuthModel::previewNotice));
        QTest::qWait(20);
        QVERIFY(h.service.requests().isEmpty());
        QCOMPARE(h.busySpy.count(), 0);
        QVERIFY(!m.authenticated());
    }

    // With preview off, a valid address at entry is first sent to discovery, and a provider in the
    // answer leads straight on to the start request. The page that comes back is published in
    // ssoPage, while the step stays at entry.
    void entryDiscoveryStartsCompanySignOn()
    {
        Harness h;
        EmailAuthModel& m = h.model;
        h.service.route("POST", discoverPath,
                        ScriptedResponse::json(200, R"({"providerId":"okta-acme"})"));
        h.service.route("POST", startPath,
                        ScriptedResponse::json(200, urlBody("https://idp.acme.test/start")));
        m.setEmail(QStringLiteral(" Ann@Acme.Test\n"));
        m.submit();
        QVERIFY(m.busy());
        QVERIFY(h.settled());

        QCOMPARE(h.paths(), (QList<QByteArray>{"POST " + discoverPath, "POST " + startPath}));
        // Company sign-on sends the address trimmed and in lower case. The model keeps the case as
        // typed, which the check of email further down confirms.
        QCOMPARE(jsonObject(h.service.requests().at(0).body),
                 jsonObject(R"({"email":"ann@acme.test"})"));
        QCOMPARE(jsonObject(h.service.requests().at(1).body),
                 jsonObject(R"({"providerId":"okta-acme","email":"ann@acme.test"})"));
        QCOMPARE(m.ssoPage(), std::optional<QUrl>(QUrl("https://idp.acme.test/start")));
        QCOMPARE(m.step(), Step::Entry);
        QCOMPARE(m.email(), QStringLiteral("Ann@Acme.Test"));
        QVERIFY(!m.error() && !m.notice());
        // Busy lasts over both requests without a gap, so it does not flicker between discovery
        // and start.
        QCOMPARE(h.busySpy.count(), 2);
    }

    // Each of the three ways into company sign-on reports the same failures differently. Entry
    // shows the check message, the button shows the start message, and the company step shows no
    // text but raises ssoStartFailed.
    void companySignOnOutcomes_data()
    {
        QTest::addColumn<int>("operation"); // 0 entry submit, 1 company button, 2 company step
        QTest::addColumn<int>("discoverStatus");
        QTest::addColumn<QByteArray>("discoverBody");
        // 0 means that the chain must end after discovery, so no start request is scripted or
        // expected.
        QTest::addColumn<int>("startStatus");
        QTest::addColumn<QByteArray>("startBody");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("startFailed");
        QTest::addColumn<Step>("step");
        QTest::addColumn<bool>("page");

        const QByteArray provider = R"({"providerId":"okta-acme"})";
        const QByteArray page = urlBody("https://idp.acme.test/start");
        const QByteArray http = urlBody("http://idp.acme.test/start");
        const QString none;
        const QString check = EmailAuthModel::checkCompanyFailedMessage;
        const QString start = EmailAuthModel::startCompanyFailedMessage;

        // No provider is a normal answer at entry: the member simply goes on to the password step
        // without a text.
        QTest::newRow("entry: no provider") << 0 << 200 << QByteArray("{}") << 0 << QByteArray()
                                            << none << false << Step::Password << false;
        QTest::newRow("entry: discovery refused") << 0 << 500 << QByteArray() << 0 << QByteArray()
                                                  << check << false << Step::Entry << false;
        // A provider of the wrong type counts as a failure, not as "no provider", so the member
        // stays at entry with an error.
        QTest::newRow("entry: mistyped provider")
            << 0 << 200 << QByteArray(R"({"providerId":5})") << 0 << QByteArray() << check << false
            << Step::Entry << false;
        QTest::newRow("entry: start refused") << 0 << 200 << provider << 403 << QByteArray()
                                              << check << false << Step::Entry << false;
        QTest::newRow("entry: start without url") << 0 << 200 << provider << 200 << QByteArray("{}")
                                                  << check << false << Step::Entry << false;
        // A start page over plain http is refused like a missing one, and ssoPage stays empty.
        QTest::newRow("entry: start over http")
            << 0 << 200 << provider << 200 << http << check << false << Step::Entry << false;

        QTest::newRow("button: started")
            << 1 << 200 << provider << 200 << page << none << false << Step::Entry << true;
        // A null provider means the same as an absent one, but at the button it gives a text
        // instead of opening the password step.
        QTest::newRow("button: no provider")
            << 1 << 200 << QByteArray(R"({"providerId":null})") << 0 << QByteArray()
            << EmailAuthModel::noCompanySsoLinkMessage << false << Step::Entry << false;
        // A 429 has no text of its own in company sign-on; the usual start message appears.
        QTest::newRow("button: discovery refused") << 1 << 429 << QByteArray() << 0 << QByteArray()
                                                   << start << false << Step::Entry << false;
        QTest::newRow("button: start over http")
            << 1 << 200 << provider << 200 << http << start << false << Step::Entry << false;

        QTest::newRow("company step: started")
            << 2 << 200 << provider << 200 << page << none << false << Step::Sso << true;
        // Finding no provider is still told in words here. Only real failures raise the flag.
        QTest::newRow("company step: no provider")
            << 2 << 200 << QByteArray("{}") << 0 << QByteArray()
            << EmailAuthModel::noCompanySsoGoBackMessage << false << Step::Sso << false;
        QTest::newRow("company step: discovery refused")
            << 2 << 500 << QByteArray() << 0 << QByteArray() << none << true << Step::Sso << false;
        QTest::newRow("company step: mistyped provider")
            << 2 << 200 << QByteArray(R"({"providerId":[]})") << 0 << QByteArray() << none << true
            << Step::Sso << false;
        QTest::newRow("company step: start refused")
            << 2 << 200 << provider << 500 << QByteArray() << none << true << Step::Sso << false;
        // Another scheme is refused just as http is, which leaves https as the one accepted in
        // this table.
        QTest::newRow("company step: custom scheme")
            << 2 << 200 << provider << 200 << urlBody("vorla://x") << none << true << Step::Sso
            << false;
    }

    void companySignOnOutcomes()
    {
        QFETCH(int, operation);
        QFETCH(int, discoverStatus);
        QFETCH(QByteArray, discoverBody);
        QFETCH(int, startStatus);
        QFETCH(QByteArray, startBody);
        QFETCH(QString, error);
        QFETCH(bool, startFailed);
        QFETCH(Step, step);
        QFETCH(bool, page);

        Harness h;
        EmailAuthModel& m = h.model;
        h.service.route("POST", discoverPath, ScriptedResponse::json(discoverStatus, discoverBody));
        if (startStatus)
            h.service.route("POST", startPath, ScriptedResponse::json(startStatus, startBody));
        // The trailing blank and the capitals show the difference between what is stored, trimmed
        // only, and what is sent, trimmed and in lower case.
        m.setEmail(QStringLiteral("Ann@Acme.test "));
        // Moves the model to the company step first, so that submit below starts from there. The
        // address set above is kept.
        if (operation == 2)
            m.openCompanySignIn();
        if (operation == 1)
            m.startCompanySignIn();
        else
            m.submit();
        QVERIFY(m.busy());
        QVERIFY(h.settled());

        QList<QByteArray> expected{"POST " + discoverPath};
        if (startStatus)
            expected.append("POST " + startPath);
        QCOMPARE(h.paths(), expected);
        for (const RecordedRequest& sent : h.service.requests())
            QCOMPARE(jsonObject(sent.body).value(u"email").toString(),
                     QStringLiteral("ann@acme.test"));
        // An empty text in the table becomes an empty optional, so a model that holds an empty
        // message instead of none would fail here.
        QCOMPARE(m.error(), error.isEmpty() ? std::nullopt : std::optional<QString>(error));
        QCOMPARE(m.ssoStartFailed(), startFailed);
        QCOMPARE(m.step(), step);
        QCOMPARE(m.ssoPage().has_value(), page);
        QCOMPARE(m.email(), QStringLiteral("Ann@Acme.test"));
        QCOMPARE(h.busySpy.count(), 2);
    }

    // With an unusable address the button does not complain but opens the company step, where one
    // can be typed. Submitting the same address would give an error instead.
    void companyButtonWithoutAnAddressOpensTheCompanyStep()
    {
        Harness h;
        h.model.setEmail(QStringLiteral(" ann@acme "));
        h.model.startCompanySignIn();
        QCOMPARE(h.model.step(), Step::Sso);
        QVERIFY(!h.model.error());
        QCOMPARE(h.model.email(), QStringLiteral("ann@acme"));
        QTest::qWait(20);
        QVERIFY(h.service.requests().isEmpty());
        QCOMPARE(h.busySpy.count(), 0);
    }

    void finishCompanySignIn_data()
    {
        QTest::addColumn<std::optional<Outcome>>("outcome");
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("authenticated");

        // No outcome at all just closes the page: no text, no change of step and nobody signed in.
        QTest::newRow("none") << std::optional<Outcome>() << Step::Entry << QString() << QString()
                              << false;
        QTest::newRow("failed") << std::optional<Outcome>(Outcome::Failed) << Step::Entry
                                << EmailAuthModel::companySignInFailedMessage << QString() << false;
        // The only outcome here that changes the step. Its notice is what later lets goBack mark
        // the login as personal.
        QTest::newRow("link required") << std::optional<Outcome>(Outcome::LinkRequired) << Step::Sso
                                       << QString() << EmailAuthModel::linkRequiredMessage << false;
        QTest::newRow("signed in") << std::optional<Outcome>(Outcome::SignedIn) << Step::Entry
                                   << QString() << QString() << true;
    }

    void finishCompanySignIn()
    {
        QFETCH(std::optional<Outcome>, outcome);
        QFETCH(Step, step);
        QFETCH(QString, error);
        QFETCH(QString, notice);
        QFETCH(bool, authenticated);

        Harness h;
        EmailAuthModel& m = h.model;
        // A page is set first, so that its removal can be seen. All four outcomes, including none,
        // must clear it.
        m.setSsoPage(QUrl(QStringLiteral("https://idp.acme.test/start")));
        m.setPassword(QStringLiteral("secret-1"));
        m.setCode(QStringLiteral("123456"));
        m.finishCompanySignIn(outcome);

        QVERIFY(!m.ssoPage());
        QCOMPARE(m.step(), step);
        // An absent text and an empty one count as the same here, so the table can use plain
        // strings.
        QCOMPARE(m.error().value_or(QString()), error);
        QCOMPARE(m.notice().value_or(QString()), notice);
        QCOMPARE(m.authenticated(), authenticated);
        // Once the member is in, the typed secrets are gone; otherwise they stay.
        QCOMPARE(m.password().isEmpty(), authenticated);
        QCOMPARE(m.code().isEmpty(), authenticated);
    }

    void notifiesOnlyOnChange()
    {
        Harness h;
        QSignalSpy step(&h.model, &EmailAuthModel::stepChanged);
        QSignalSpy email(&h.model, &EmailAuthModel::emailChanged);
        QSignalSpy page(&h.model, &EmailAuthModel::ssoPageChanged);
        // These three values equal the starting ones, so none of the setters may emit a signal.
        h.model.setStep(Step::Entry);
        h.model.setEmail(QString());
        h.model.setSsoPage(std::nullopt);
        QCOMPARE(step.count() + email.count() + page.count(), 0);
        h.model.setStep(Step::Reset);
        // The second of two equal calls must stay silent. The page is set twice in the same way
        // below, so each spy ends at one.
        h.model.setStep(Step::Reset);
        h.model.setSsoPage(QUrl(QStringLiteral("https://a.test")));
        h.model.setSsoPage(QUrl(QStringLiteral("https://a.test")));
        QCOMPARE(step.count(), 1);
        QCOMPARE(page.count(), 1);
    }

    void destroyingTheModelAbortsItsRequest()
    {
        // Built from separate parts and not from Harness, because the model has to be destroyed
        // while the service and the client live on.
        FakeService service;
        ScriptedResponse slow = ScriptedResponse::json(200, "{}");
        // Leaves 200 ms in which the model can be destroyed while its request is still unanswered.
        slow.delay = std::chrono::milliseconds(200);
        service.route("POST", signInPath, slow);
        APIClient client(service.endpoint());
        TestClock clock;
        auto model = std::make_unique<EmailAuthModel>(client, false, clock);
        model->setStep(Step::Password);
        model->setEmail(QStringLiteral("ann@acme.test"));
        model->setPassword(QStringLiteral("pw"));
        model->submit();
        QVERIFY(model->busy());
        // Waits until the request has reached the service; destroying the model earlier might mean
        // that nothing was sent at all.
        QVERIFY(QTest::qWaitFor([&] { return !service.requests().isEmpty(); }, 5000));
        model.reset();
        // The answer arrives for nobody; nothing may touch the model that is gone.
        QTest::qWait(400);
        QCOMPARE(service.requests().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestEmailAuthModel)
#include "tst_email_auth_model.moc"
