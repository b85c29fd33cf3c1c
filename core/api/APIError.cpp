/*
 * Turns a failed service call into the sentence the member reads. The error's kind picks the
 * sentence: two kinds bring their own data, a status or a finished message, and the others have
 * fixed wording. The table pairs service error codes with sentences. Looking up a code is up to
 * the caller, who wraps the result in an `Operation` error, so errorDescription() never consults
 * the table itself.
 */
#include "api/APIError.h"

#include "api/ServiceErrorText.h"

namespace VorlaCore {

// Wording shared with other subjects comes from ServiceErrorText, so a change there shows here as
// well.
QString APIError::errorDescription() const
{
    // The switch has no default, so a compiler that warns about unhandled enum values can point at
    // a newly added kind.
    switch (m_kind) {
    case Kind::Unavailable:
        // The status replaces "%1": a status of 503 reads "could not complete the request (503)".
        return QStringLiteral("Vorla could not complete the request (%1). Please try again.")
            .arg(m_status);
    // Passed on unchanged, so an empty message gives an empty description.
    case Kind::Operation:
        return m_message;
    case Kind::SignedOut:
        return ServiceErrorText::sessionExpired;
    case Kind::Forbidden:
        return QStringLiteral(
            "This account does not have access to this workspace. Check your account.");
    case Kind::SsoRequired:
        return QStringLiteral("Your company requires signing in with SSO.");
    case Kind::InvalidResponse:
        return QStringLiteral("The server returned an unexpected response. Please try again.");
    }
    // Reaching this line is undefined behaviour, so every new kind needs a case that returns.
    Q_UNREACHABLE();
    return {};
}

// Keys match exactly, letter case included. A code without an entry has no fallback sentence here,
// so callers must handle a failed lookup.
const QHash<QString, QString>& APIError::errorCodeTexts()
{
    // Built on the first call and kept until the program ends, which keeps the returned reference
    // valid. It copies the shared files sentence at that moment, so the first call must not run
    // before ServiceErrorText's strings are initialised.
    static const QHash<QString, QString> table{
        {QStringLiteral("file_missing"), QStringLiteral("This file is no longer available.")},
        {QStringLiteral("file_conflict"),
         QStringLiteral("The file changed. Your draft is still here. Reopen the file to compare "
                        "before saving again.")},
        {QStringLiteral("file_invalid"), QStringLiteral("Use a valid file name and destination.")},
        {QStringLiteral("file_unsupported"),
         QStringLiteral("This file or filesystem does not support that operation.")},
        {QStringLiteral("file_limit"),
         QStringLiteral("This file exceeds the supported size or listing limit.")},
        {QStringLiteral("file_refused"),
         QStringLiteral("This file is outside the assistant\u2019s supported files.")},
        {QStringLiteral("file_unavailable"), ServiceErrorText::filesUnavailable},
        {QStringLiteral("skill_conflict"),
         QStringLiteral("The skill changed. Your draft is still here. Reopen it to compare before "
                        "saving again.")},
        {QStringLiteral("skill_invalid"),
         QStringLiteral("This skill is invalid. Check its Markdown and frontmatter.")},
        {QStringLiteral("skill_missing"), QStringLiteral("This skill no longer exists.")},
        {QStringLiteral("skill_limit"),
         QStringLiteral("The skill exceeds the allowed size or library limit.")},
        {QStringLiteral("skill_refused"),
         QStringLiteral("You don\u2019t have permission to change this skill.")},
        {QStringLiteral("skill_unavailable"), QStringLiteral("Skills are unavailable. Try again.")},
        {QStringLiteral("approval_missing"),
         QStringLiteral("This action is no longer waiting for approval.")},
        {QStringLiteral("approval_conflict"),
         QStringLiteral("The action changed. Refresh approvals before deciding.")},
        {QStringLiteral("approval_action_failed"),
         QStringLiteral("The approved action failed. Check the conversation for details.")},
        {QStringLiteral("approval_unavailable"),
         QStringLiteral("Approvals are temporarily unavailable. Try again.")},
        {QStringLiteral("credential_rejected"),
         QStringLiteral("The key was rejected. Check it and submit again.")},
        {QStringLiteral("credential_unconfirmed"),
         QStringLiteral(
             "The connection is unconfirmed. Check its status before submitting the key again.")},
    };
    return table;
}

} // namespace VorlaCore
