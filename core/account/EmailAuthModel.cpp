/*
 * Leads a member through email sign-in, sign-up, address verification, password reset and company
 * sign-in as a set of steps. submit() checks the input of the current step and sends the request
 * that belongs to it; the callback then moves the step or sets a text, and lowers the busy flag
 * last. Actions such as submit() and goBack() do nothing while that flag is up. One handle,
 * m_request, holds the request in progress, and a chained request replaces it. Fields change
 * through setters that signal only real changes.
 */
#include "account/EmailAuthModel.h"

#include "account/AccountAPI.h"
#include "api/StagingAPI.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>
#include <unicode/uregex.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace VorlaCore {

namespace {

// Lets unique_ptr release the ICU pattern on each return path of isEmailAddress(); it is not
// called for a null pointer.
struct RegexCloser {
    void operator()(URegularExpression* regex) const { uregex_close(regex); }
};
using Regex = std::unique_ptr<URegularExpression, RegexCloser>;

// The address rule runs on ICU, whose "\s" is [\t\n\f\r\p{Z}]; PCRE's differs.
const QString emailPattern = QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$");

// Accepts a code point with any Unicode numeric type, so digits of other scripts pass as well as 0
// to 9.
bool isNumeric(char32_t codePoint)
{
    return u_getIntPropertyValue(UChar32(codePoint), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// The first code point of each user-perceived character, a pair of surrogates read as one.
QList<char32_t> leadingCodePoints(const QString& text)
{
    QList<char32_t> leads;
    // Each boundary is the end of one character, and -1 follows the last, so [start, end) spans
    // one character. An "e" with a combining accent gives a single entry, and empty text gives an
    // empty list.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const QChar first = text.at(start);
        // The low half must lie inside the same character. An unpaired surrogate is kept as its
        // own value, which has no numeric type and so fails isNumeric().
        if (first.isHighSurrogate() && start + 1 < end && text.at(start + 1).isLowSurrogate())
            leads.append(QChar::surrogateToUcs4(first, text.at(start + 1)));
        else
            leads.append(first.unicode());
        start = end;
    }
    return leads;
}

bool isRefusedAsUnverified(const AccountFailure& failure)
{
    // get_if gives null for the other kinds of failure, so a lost connection or a cancellation is
    // not mistaken for a refusal by the service.
    const auto* refusal = std::get_if<AccountRequestError>(&failure);
    return refusal && refusal->code == AccountAPI::emailNotVerifiedCode;
}

bool isStatus(const AccountFailure& failure, int status)
{
    const auto* refusal = std::get_if<AccountRequestError>(&failure);
    return refusal && refusal->status == status;
}

bool isCancelled(const AccountFailure& failure)
{
    return std::holds_alternative<RequestCancelled>(failure);
}

} // namespace

bool isEmailAddress(const QString& email)
{
    // ICU takes 32-bit lengths; a longer text would be cut by the casts below.
    if (email.size() > std::numeric_limits<int32_t>::max())
        return false;
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    const Regex regex(uregex_open(QStringView(emailPattern).utf16(), int32_t(emailPattern.size()),
                                  0, &where, &status));
    if (U_FAILURE(status))
        return false;
    // ICU does not copy the text, so email has to stay alive and unchanged until the search is
    // over.
    uregex_setText(regex.get(), QStringView(email).utf16(), int32_t(email.size()), &status);
    if (U_FAILURE(status))
        return false;
    const bool found = uregex_find(regex.get(), 0, &status);
    return U_SUCCESS(status) && found;
}

// Counts user-perceived characters, the unit of the name and password limits. An emoji joined from
// several code points counts once, where size() would give more; empty text gives 0.
qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

bool isSixDigitCode(const QString& code)
{
    const QList<char32_t> characters = leadingCodePoints(code);
    // The size test is needed for empty text too, since all_of is true for an empty list.
    return characters.size() == 6 && std::all_of(characters.cbegin(), characters.cend(), isNumeric);
}

// The resend time starts in the year 1, long before any present clock reading, so resendCode() is
// not held back until a sent code has set a real time.
EmailAuthModel::EmailAuthModel(APIClient& api, bool previewOnly, Clock& clock, QObject* parent)
    : QObject(parent), m_api(api), m_clock(clock), m_previewOnly(previewOnly),
      m_resendAfter(QDate(1, 1, 1), QTime(0, 0), Qt::UTC)
{
}

EmailAuthModel::~EmailAuthModel() = default;

// Stores first and signals second, so a slot called by the signal reads the new value. An equal
// value signals nothing, which stops a bound view and the model from setting each other in
// circles. The result tells the setters whether dependent state needs another look.
template <typename T>
bool EmailAuthModel::assign(T& field, T value, Signal changed)
{
    if (field == value)
        return false;
    field = std::move(value);
    emit(this->*changed)();
    return true;
}

bool EmailAuthModel::passwordStepReady() const
{
    if (characterCount(m_password) < 8)
        return false;
    // The name matters only while signing up, and one made of spaces counts as missing.
    return !m_signingUp || !m_name.trimmed().isEmpty();
}

// Readiness is computed, not stored, so a setter passes in what it was before the change. A
// password growing from 7 to 8 characters can signal; one growing from 8 to 9 does not.
void EmailAuthModel::notePasswordStepReady(bool before)
{
    if (passwordStepReady() != before)
        emit passwordStepReadyChanged();
}

void EmailAuthModel::setStep(Step step)
{
    assign(m_step, step, &EmailAuthModel::stepChanged);
}

void EmailAuthModel::setSigningUp(bool signingUp)
{
    // This has to be read before assign(), or the old and new readiness would always be equal and
    // the change would go unnoticed.
    const bool ready = passwordStepReady();
    if (assign(m_signingUp, signingUp, &EmailAuthModel::signingUpChanged))
        notePasswordStepReady(ready);
}

void EmailAuthModel::setEmail(const QString& email)
{
    assign(m_email, email, &EmailAuthModel::emailChanged);
}

void EmailAuthModel::setName(const QString& name)
{
    const bool ready = passwordStepReady();
    if (assign(m_name, name, &EmailAuthModel::nameChanged))
        notePasswordStepReady(ready);
}

void EmailAuthModel::setPassword(const QString& password)
{
    const bool ready = passwordStepReady();
    if (assign(m_password, password, &EmailAuthModel::passwordChanged))
        notePasswordStepReady(ready);
}

void EmailAuthModel::setCode(const QString& code)
{
    assign(m_code, code, &EmailAuthModel::codeChanged);
}

void EmailAuthModel::setSsoPage(const std::optional<QUrl>& page)
{
    assign(m_ssoPage, page, &EmailAuthModel::ssoPageChanged);
}

void EmailAuthModel::setSsoPageForView(const QUrl& page)
{
    // A view passes an empty URL to say that no page is open; inside the model that is an absent
    // value.
    setSsoPage(page.isEmpty() ? std::nullopt : std::optional<QUrl>(page));
}

void EmailAuthModel::setSsoStartFailed(bool failed)
{
    assign(m_ssoStartFailed, failed, &EmailAuthModel::ssoStartFailedChanged);
}

void EmailAuthModel::setBusy(bool busy)
{
    assign(m_busy, busy, &EmailAuthModel::busyChanged);
}

// The typed password and code have done their work once the member is in; they are not
// kept in memory for the rest of the model's life.
void EmailAuthModel::setAuthenticated()
{
    // Both secrets are emptied before the authenticated signal goes out, so its listeners no
    // longer find them in the model.
    setPassword(QString());
    setCode(QString());
    assign(m_authenticated, true, &EmailAuthModel::authenticatedChanged);
}

void EmailAuthModel::setError(std::optional<QString> error)
{
    assign(m_error, std::move(error), &EmailAuthModel::errorChanged);
}

void EmailAuthModel::setNotice(std::optional<QString> notice)
{
    assign(m_notice, std::move(notice), &EmailAuthModel::noticeChanged);
}

void EmailAuthModel::setResendAfter(QDateTime after)
{
    assign(m_resendAfter, std::move(after), &EmailAuthModel::resendAfterChanged);
}

void EmailAuthModel::setPersonal(bool personal)
{
    assign(m_personal, personal, &EmailAuthModel::personalChanged);
}

void EmailAuthModel::clearTexts()
{
    setError(std::nullopt);
    setNotice(std::nullopt);
}

void EmailAuthModel::trimEmail()
{
    setEmail(m_email.trimmed());
}

QDateTime EmailAuthModel::nextResendTime() const
{
    // Callers ask for this when the answer has arrived, so the wait runs from then and not from
    // the moment of sending.
    return m_clock.now().addSecs(resendCooldown.count());
}

// ---------------------------------------------------------------------------------------
// Operations that send nothing

void EmailAuthModel::toggleSignUp()
{
    if (m_busy)
        return;
    // The email and the name survive the switch between the two forms; the password and the code
    // do not.
    setSigningUp(!m_signingUp);
    setStep(Step::Entry);
    setPassword(QString());
    setCode(QString());
    clearTexts();
}

void EmailAuthModel::startOver()
{
    if (m_busy)
        return;
    // Ends in sign-in mode whichever mode was active. The email, the name and the choice of a
    // personal login are kept.
    setSigningUp(false);
    setStep(Step::Entry);
    setPassword(QString());
    setCode(QString());
    clearTexts();
}

void EmailAuthModel::goBack()
{
    if (m_busy)
        return;
    // The notice is tested here because clearTexts() below erases it. Once the personal flag is
    // set, submit() on the entry step goes straight to the password and skips the company lookup.
    switch (m_step) {
    case Step::Sso:
        // Backing out of the link-required notice means the member keeps a personal login.
        if (m_notice)
            setPersonal(true);
        setStep(Step::Entry);
        break;
    case Step::Password:
        setStep(Step::Entry);
        break;
    case Step::Entry:
    case Step::Verify:
    case Step::Reset:
    case Step::ResetSent:
        setStep(Step::Password);
        break;
    }
    setCode(QString());
    clearTexts();
}

void EmailAuthModel::forgotPassword()
{
    if (m_busy)
        return;
    openPasswordReset();
}

void EmailAuthModel::openPasswordReset()
{
    setStep(Step::Reset);
    clearTexts();
}

void EmailAuthModel::openCompanySignIn(const std::optional<QString>& email)
{
    // Without an email the address already typed stays in place.
    if (email)
        setEmail(*email);
    setStep(Step::Sso);
    clearTexts();
}

// ---------------------------------------------------------------------------------------
// Input rules

std::optional<QString> EmailAuthModel::inputProblem()
{
    // Tidies as well as checks: the trimmed address or name is written back to its field, so the
    // view and the request both use it. Returns the message to show, or nothing when the step may
    // go on.
    switch (m_step) {
    case Step::Entry:
    case Step::Reset:
        trimEmail();
        if (!isEmailAddress(m_email))
            return invalidEmailMessage;
        return std::nullopt;
    case Step::Sso:
        trimEmail();
        if (!isEmailAddress(m_email))
            return invalidWorkEmailMessage;
        return std::nullopt;
    case Step::Password:
        if (m_signingUp) {
            // Trimming comes before counting, so a name of three spaces has length 0 and is
            // refused, while 100 characters pass and 101 do not.
            setName(m_name.trimmed());
            const qsizetype nameLength = characterCount(m_name);
            if (nameLength < 1 || nameLength > 100)
                return nameMessage;
            const qsizetype passwordLength = characterCount(m_password);
            if (passwordLength < 8 || passwordLength > 128)
                return newPasswordMessage;
            return std::nullopt;
        }
        // The length limits above are for new passwords; here any non-empty one goes to the
        // service, which judges it.
        if (m_password.isEmpty())
            return passwordMessage;
        return std::nullopt;
    case Step::Verify:
        if (!isSixDigitCode(m_code))
            return codeMessage;
        return std::nullopt;
    case Step::ResetSent:
        return std::nullopt;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Requests

void EmailAuthModel::submit()
{
    if (m_busy)
        return;
    // Texts of the last attempt go first, so they cannot stand beside a new result. The company
    // step leaves before inputProblem() because submitCompanyEmail() does its own check.
    clearTexts();
    if (m_step == Step::ResetSent)
        return;
    if (m_step == Step::Sso)
        return submitCompanyEmail();
    if (auto problem = inputProblem())
        return setError(std::move(*problem));
    if (m_step == Step::Entry) {
        // Neither a personal login nor a preview looks for a company; both go on to the password
        // without a request.
        if (m_personal || m_previewOnly)
            return setStep(Step::Password);
        return discoverForEntry();
    }
    // Preview stops after the input checks, so a member still sees input errors but nothing is
    // sent.
    if (m_previewOnly)
        return setNotice(previewNotice);
    sendStepRequest();
}

void EmailAuthModel::sendStepRequest()
{
    // Busy goes up before the request is made, so the callback's setBusy(false) is the later of
    // the two.
    setBusy(true);
    // Copied into the callbacks below, which gives the steps one shared path for failures.
    const auto failed = [this](const AccountFailure& failure) { handleAuthFailure(failure); };
    switch (m_step) {
    case Step::Password:
        if (m_signingUp) {
            // Signing up does not sign the member in: it leads to the code step. The password is
            // dropped at once, and the wait for another code starts now because a first one counts
            // as sent.
            m_request = AccountAPI::signUp(m_api, m_email, m_name, m_password,
                                           [this, failed](AccountResult<void> result) {
                                               if (!result)
                                                   return failed(result.error());
                                               setPassword(QString());
                                               setStep(Step::Verify);
                                               setResendAfter(nextResendTime());
                                               setBusy(false);
                                           });
        } else {
            // A successful answer is enough to count as signed in; its body is not read.
            m_request = AccountAPI::accountRequest(
                m_api,
                {.method = "POST",
                 .path = StagingAPI::emailSignInPath,
                 .json = QJsonObject{{QStringLiteral("email"), m_email},
                                     {QStringLiteral("password"), m_password}}},
                [this, failed](AccountResult<QByteArray> result) {
                    if (!result)
                        return failed(result.error());
                    setAuthenticated();
                    setBusy(false);
                });
        }
        return;
    case Step::Verify:
        m_request = AccountAPI::verifyEmail(m_api, m_email, m_code,
                                            [this, failed](AccountResult<void> result) {
                                                if (!result)
                                                    return failed(result.error());
                                                setAuthenticated();
                                                setBusy(false);
                                            });
        return;
    case Step::Reset:
        // redirectTo is built from the configured origin, so it follows the endpoint the client
        // uses.
        m_request = AccountAPI::accountRequest(
            m_api,
            {.method = "POST",
             .path = AccountAPI::passwordResetPath,
             .json =
                 QJsonObject{{QStringLiteral("email"), m_email},
                             {QStringLiteral("redirectTo"),
                              m_api.endpoint().originText() + QStringLiteral("/reset-password")}}},
            [this, failed](AccountResult<QByteArray> result) {
                if (!result)
                    return failed(result.error());
                setStep(Step::ResetSent);
                setBusy(false);
            });
        return;
    case Step::Entry:
    case Step::ResetSent:
    case Step::Sso:
        break;
    }
    // Reached only by the steps that send nothing here, to take back the setBusy(true) above.
    setBusy(false);
}

void EmailAuthModel::handleAuthFailure(const AccountFailure& failure)
{
    // The order matters. An unverified address is a refusal like others, so it must be picked out
    // before the general texts, and it returns with busy still up because another request follows.
    // A cancellation shows no text. A 429 has its own message whatever the step; other failures
    // are worded by the step they happened in.
    if (isRefusedAsUnverified(failure) && m_step == Step::Password)
        return sendVerificationAfterRefusal();
    if (isCancelled(failure))
        return setBusy(false);
    if (isStatus(failure, 429)) {
        setError(tooManyRequestsMessage);
    } else {
        switch (m_step) {
        case Step::Verify:
            setError(codeRefusedMessage);
            break;
        case Step::Password:
            setError(m_signingUp ? signUpRefusedMessage : signInRefusedMessage);
            break;
        case Step::Entry:
        case Step::Reset:
        case Step::ResetSent:
        case Step::Sso:
            setError(unreachableMessage);
            break;
        }
    }
    setBusy(false);
}

// The service refuses an unverified address before it looks at the password: the member
// confirms the address with a fresh code and signs in through it.
void EmailAuthModel::sendVerificationAfterRefusal()
{
    setPassword(QString());
    setStep(Step::Verify);
    setBusy(true);
    m_request = AccountAPI::sendVerificationCode(m_api, m_email, [this](AccountResult<void> sent) {
        // If sending fails, the step stays at Verify and the resend time is left alone, so the
        // member can ask for a code from there.
        if (sent)
            setResendAfter(nextResendTime());
        else
            setError(verifyAgainMessage);
        setBusy(false);
    });
}

void EmailAuthModel::startDiscovered(const QString& providerId,
                                     std::function<void(AccountResult<QUrl>)> done)
{
    // Second half of the company chain, called from the lookup's callback. Its handle replaces the
    // lookup's in m_request, and done has to lower the busy flag.
    m_request = OrganizationSSO::startSSO(m_api, providerId, lowerEmail(), std::move(done));
}

void EmailAuthModel::discoverForEntry()
{
    // The flag stays up across both requests, lookup and start, so no other action can slip in
    // between them.
    setBusy(true);
    m_request = OrganizationSSO::discoverSSO(
        m_api, lowerEmail(), [this](AccountResult<OrganizationSSO::Discovery> discovery) {
            if (!discovery) {
                setError(checkCompanyFailedMessage);
                return setBusy(false);
            }
            // An address without a company provider is the ordinary case here and leads to the
            // password, not to an error.
            if (!discovery->providerId) {
                setBusy(false);
                return setStep(Step::Password);
            }
            startDiscovered(*discovery->providerId, [this](AccountResult<QUrl> page) {
                if (page)
                    setSsoPage(*page);
                else
                    setError(checkCompanyFailedMessage);
                setBusy(false);
            });
        });
}

void EmailAuthModel::startCompanySignIn()
{
    if (m_busy)
        return;
    clearTexts();
    trimEmail();
    // Without a usable address the company step opens to ask for one, and no error is shown
    // because the member has not submitted anything yet.
    if (!isEmailAddress(m_email) || m_previewOnly)
        return setStep(Step::Sso);
    setBusy(true);
    m_request = OrganizationSSO::discoverSSO(
        m_api, lowerEmail(), [this](AccountResult<OrganizationSSO::Discovery> discovery) {
            if (!discovery) {
                setError(startCompanyFailedMessage);
                return setBusy(false);
            }
            // The member asked for company sign-in, so a missing provider is reported here,
            // whereas discoverForEntry() moves on to the password.
            if (!discovery->providerId) {
                setError(noCompanySsoLinkMessage);
                return setBusy(false);
            }
            startDiscovered(*discovery->providerId, [this](AccountResult<QUrl> page) {
                if (page)
                    setSsoPage(*page);
                else
                    setError(startCompanyFailedMessage);
                setBusy(false);
            });
        });
}

void EmailAuthModel::submitCompanyEmail()
{
    // submit() has already tested the busy flag and cleared the texts, so neither is repeated
    // here.
    trimEmail();
    if (!isEmailAddress(m_email))
        return setError(invalidWorkEmailMessage);
    if (m_previewOnly)
        return setNotice(previewNotice);
    setBusy(true);
    m_request = OrganizationSSO::discoverSSO(
        m_api, lowerEmail(), [this](AccountResult<OrganizationSSO::Discovery> discovery) {
            if (!discovery) {
                // A failed lookup or start raises a flag instead of an error text; a missing
                // provider below does set a text.
                setSsoStartFailed(true);
                return setBusy(false);
            }
            if (!discovery->providerId) {
                setError(noCompanySsoGoBackMessage);
                return setBusy(false);
            }
            startDiscovered(*discovery->providerId, [this](AccountResult<QUrl> page) {
                if (page)
                    setSsoPage(*page);
                else
                    setSsoStartFailed(true);
                setBusy(false);
            });
        });
}

void EmailAuthModel::finishCompanySignIn(std::optional<OrganizationSSO::Outcome> outcome)
{
    // The page closes whatever the outcome. No outcome means nothing else changes, so the member
    // is back at the step the page was opened from.
    setSsoPage(std::nullopt);
    if (!outcome)
        return;
    switch (*outcome) {
    case OrganizationSSO::Outcome::SignedIn:
        setAuthenticated();
        break;
    case OrganizationSSO::Outcome::Failed:
        setError(companySignInFailedMessage);
        break;
    case OrganizationSSO::Outcome::LinkRequired:
        // The notice set here is what goBack() looks for on the company step when it decides on a
        // personal login.
        setStep(Step::Sso);
        setNotice(linkRequiredMessage);
        break;
    }
}

void EmailAuthModel::resendCode()
{
    if (m_busy)
        return;
    // With a resend time of 12:00:30, a call at 12:00:29 is ignored and one at 12:00:30 is sent.
    if (m_clock.now() < m_resendAfter || m_previewOnly)
        return;
    setBusy(true);
    clearTexts();
    m_request = AccountAPI::sendVerificationCode(m_api, m_email, [this](AccountResult<void> sent) {
        // Only a sent code starts a new wait, so after a failure the member can try again at once.
        // A cancellation leaves no text.
        if (sent) {
            setResendAfter(nextResendTime());
            setNotice(codeSentNotice);
        } else if (!isCancelled(sent.error())) {
            setError(resendFailedMessage);
        }
        setBusy(false);
    });
}

} // namespace VorlaCore
