#pragma once

#include "account/AccountRequestError.h"
#include "account/OrganizationSSO.h"
#include "api/APIClient.h"
#include "api/ServiceErrorText.h"
#include "time/Clock.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace VorlaCore {

// The state behind an e-mail sign-in screen: sign-in and sign-up with e-mail and password,
// the six-digit code that confirms a new address, the reset link, and the hand-over of work
// addresses to company sign-on. Input is checked before anything is sent, and every failure
// ends in one sentence in `error` (or `notice`). Lives on the main thread; destroying the
// model aborts its request and applies nothing more.
class EmailAuthModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(Step step READ step WRITE setStep NOTIFY stepChanged)
    Q_PROPERTY(bool signingUp READ signingUp WRITE setSigningUp NOTIFY signingUpChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool authenticated READ authenticated NOTIFY authenticatedChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(QString notice READ noticeText NOTIFY noticeChanged)
    Q_PROPERTY(QDateTime resendAfter READ resendAfter NOTIFY resendAfterChanged)
    Q_PROPERTY(QUrl ssoPage READ ssoPageForView WRITE setSsoPageForView NOTIFY ssoPageChanged)
    Q_PROPERTY(bool personal READ personal NOTIFY personalChanged)
    Q_PROPERTY(bool previewOnly READ previewOnly CONSTANT)
    Q_PROPERTY(bool ssoStartFailed READ ssoStartFailed WRITE setSsoStartFailed NOTIFY
                   ssoStartFailedChanged)
    Q_PROPERTY(bool passwordStepReady READ passwordStepReady NOTIFY passwordStepReadyChanged)

public:
    enum class Step { Entry, Password, Verify, Reset, ResetSent, Sso };
    Q_ENUM(Step)

    static inline const QString linkRequiredMessage = QStringLiteral(
        "You already have a Vorla login. Go back to sign in with your existing Google account "
        "or password first, then connect your company\u2019s SSO.");
    static inline const QString invalidEmailMessage =
        QStringLiteral("Enter a valid email address.");
    static inline const QString invalidWorkEmailMessage =
        QStringLiteral("Enter a valid work email.");
    static inline const QString nameMessage =
        QStringLiteral("Enter your name (up to 100 characters).");
    static inline const QString newPasswordMessage =
        QStringLiteral("Use a password between 8 and 128 characters.");
    static inline const QString passwordMessage = QStringLiteral("Enter your password.");
    static inline const QString codeMessage = QStringLiteral("Enter the six-digit code.");
    static inline const QString previewNotice =
        QStringLiteral("UI preview \u00B7 no account changes are made.");

    static inline const QString checkCompanyFailedMessage =
        QStringLiteral("Could not check company sign-in. Please try again.");
    static inline const QString startCompanyFailedMessage =
        QStringLiteral("Could not start company sign-in. Please try again.");
    static inline const QString noCompanySsoLinkMessage =
        QStringLiteral("No company SSO was found for this email. Check your work email or use your "
                       "company\u2019s sign-in link.");
    static inline const QString noCompanySsoGoBackMessage = QStringLiteral(
        "No company SSO was found for this email. Check your work email, or go back to sign "
        "in with Google or password.");
    static inline const QString companySignInFailedMessage = QStringLiteral(
        "Company sign-in could not be completed. Start a fresh login, or contact your "
        "administrator.");
    static inline const QString verifyAgainMessage =
        QStringLiteral("Request a new code to verify your email.");
    static inline const QString& tooManyRequestsMessage = ServiceErrorText::rateLimited;
    static inline const QString codeRefusedMessage =
        QStringLiteral("That code is invalid or expired. Check the email or request a new code.");
    static inline const QString signUpRefusedMessage =
        QStringLiteral("Your account could not be created. Check your details and try again.");
    static inline const QString signInRefusedMessage =
        QStringLiteral("Email or password could not be verified. Try again.");
    static inline const QString& unreachableMessage = ServiceErrorText::unreachable;
    static inline const QString resendFailedMessage =
        QStringLiteral("The new code could not be sent.");
    static inline const QString codeSentNotice = QStringLiteral("A new code was sent.");

    // How long after a code was sent the next one may be asked for.
    static constexpr std::chrono::seconds resendCooldown{30};

    EmailAuthModel(APIClient& api, bool previewOnly, Clock& clock = Clock::system(),
                   QObject* parent = nullptr);
    ~EmailAuthModel() override;

    Step step() const { return m_step; }
    bool signingUp() const { return m_signingUp; }
    const QString& email() const { return m_email; }
    const QString& name() const { return m_name; }
    const QString& password() const { return m_password; }
    const QString& code() const { return m_code; }
    bool busy() const { return m_busy; }
    bool authenticated() const { return m_authenticated; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& notice() const { return m_notice; }
    const QDateTime& resendAfter() const { return m_resendAfter; }
    const std::optional<QUrl>& ssoPage() const { return m_ssoPage; }
    bool personal() const { return m_personal; }
    bool previewOnly() const { return m_previewOnly; }
    bool ssoStartFailed() const { return m_ssoStartFailed; }
    APIClient& api() const { return m_api; }

    // At least 8 characters of password and, when signing up, a name that is not blank.
    // A readiness flag for the view; submit applies its own rules.
    bool passwordStepReady() const;

    void setStep(Step step);
    void setSigningUp(bool signingUp);
    void setEmail(const QString& email);
    void setName(const QString& name);
    void setPassword(const QString& password);
    void setCode(const QString& code);
    void setSsoPage(const std::optional<QUrl>& page);
    void setSsoStartFailed(bool failed);

    // Guarded by `busy`.
    Q_INVOKABLE void toggleSignUp();
    Q_INVOKABLE void startOver();
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void forgotPassword();
    // Not guarded: they may change the step while a request is under way, whose outcome is
    // then applied to the step it finds.
    Q_INVOKABLE void openPasswordReset();
    void openCompanySignIn(const std::optional<QString>& email = std::nullopt);

    // Checks the input of the step and sends its request.
    Q_INVOKABLE void submit();
    // The company sign-on button of the entry step.
    Q_INVOKABLE void startCompanySignIn();
    // Applies what the company sign-on page ended in; none only closes the page.
    void finishCompanySignIn(std::optional<OrganizationSSO::Outcome> outcome);
    // A new verification code, at most once per cool-down.
    Q_INVOKABLE void resendCode();

    // Turns the failure of a submitted request into the member's text, or into the
    // verify step when the address is not yet verified.
    void handleAuthFailure(const AccountFailure& failure);

signals:
    void stepChanged();
    void signingUpChanged();
    void emailChanged();
    void nameChanged();
    void passwordChanged();
    void codeChanged();
    void busyChanged();
    void authenticatedChanged();
    void errorChanged();
    void noticeChanged();
    void resendAfterChanged();
    void ssoPageChanged();
    void personalChanged();
    void ssoStartFailedChanged();
    void passwordStepReadyChanged();

private:
    using Signal = void (EmailAuthModel::*)();

    // The one setter: stores and notifies only when the value changes.
    template <typename T>
    bool assign(T& field, T value, Signal changed);

    void setBusy(bool busy);
    void setAuthenticated();
    void setError(std::optional<QString> error);
    void setNotice(std::optional<QString> notice);
    void setResendAfter(QDateTime after);
    void setPersonal(bool personal);
    void clearTexts();
    void trimEmail();
    void notePasswordStepReady(bool before);

    // The input rule of the current step; the text of the first rule that fails.
    std::optional<QString> inputProblem();

    void submitCompanyEmail();
    void discoverForEntry();
    void sendStepRequest();
    void sendVerificationAfterRefusal();
    void startDiscovered(const QString& providerId, std::function<void(AccountResult<QUrl>)> done);

    QString lowerEmail() const { return m_email.toLower(); }
    QDateTime nextResendTime() const;

    QString errorText() const { return m_error.value_or(QString()); }
    QString noticeText() const { return m_notice.value_or(QString()); }
    QUrl ssoPageForView() const { return m_ssoPage.value_or(QUrl()); }
    void setSsoPageForView(const QUrl& page);

    APIClient& m_api;
    Clock& m_clock;
    const bool m_previewOnly;

    Step m_step = Step::Entry;
    bool m_signingUp = false;
    QString m_email;
    QString m_name;
    QString m_password;
    QString m_code;
    bool m_busy = false;
    bool m_authenticated = false;
    std::optional<QString> m_error;
    std::optional<QString> m_notice;
    QDateTime m_resendAfter;
    std::optional<QUrl> m_ssoPage;
    bool m_personal = false;
    bool m_ssoStartFailed = false;

    // The request of the one chain under way (`busy` keeps a second from starting); each
    // link replaces it with the next.
    RequestHandle m_request;
};

// True when `email` has the shape of an address: something, "@", something, ".", something,
// with no white space or second "@", by ICU's rules.
bool isEmailAddress(const QString& email);
// User-perceived characters (extended grapheme clusters).
qsizetype characterCount(const QString& text);
// Exactly six characters, each of them numeric in any script.
bool isSixDigitCode(const QString& code);

} // namespace VorlaCore
