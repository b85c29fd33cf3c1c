/*
 * Reads, saves and deletes one keyring item through qtkeychain's asynchronous jobs. Reading blocks
 * its caller in a nested event loop until the job answers or a deadline passes. Writing returns at
 * once: a single slot holds the newest waiting state, and each finished job starts the next until
 * the slot is empty. Reads and writes each have their own failure flag, which keeps a lasting
 * fault from filling the log.
 */
#include "vault/KeychainItem.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QLoggingCategory>
#include <QPointer>

#include <chrono>
#include <memory>
#include <utility>

namespace VorlaShell::detail {

namespace {

Q_LOGGING_CATEGORY(lcKeyring, "ai.vorla.desktop.vault")

} // namespace

KeychainItem::KeychainItem(QString service, QString key, QObject* parent)
    : QObject(parent), m_service(std::move(service)), m_key(std::move(key))
{
}

std::optional<QByteArray> KeychainItem::read(VorlaCore::Clock& clock,
                                             VorlaCore::Clock::Duration limit)
{
    // Outlives this call: a keyring that answers after the limit finds nobody waiting.
    struct Outcome {
        bool finished = false;
        std::optional<QByteArray> data;
        QKeychain::Error error = QKeychain::NoError;
        QString errorText;
        QPointer<QEventLoop> waiting;
    };
    auto outcome = std::make_shared<Outcome>();

    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setInsecureFallback(false);
    job->setKey(m_key);
    // The job is the context object and the outcome is captured by value, so a late answer touches
    // neither this item nor the finished stack frame.
    connect(job, &QKeychain::Job::finished, job, [outcome](QKeychain::Job* finished) {
        outcome->finished = true;
        outcome->error = finished->error();
        if (outcome->error == QKeychain::NoError)
            outcome->data = static_cast<QKeychain::ReadPasswordJob*>(finished)->binaryData();
        else
            outcome->errorText = finished->errorString();
        if (outcome->waiting)
            outcome->waiting->quit();
    });

    // The loop and the deadline are in place before the job starts, so an early answer finds the
    // loop to quit.
    QEventLoop loop;
    outcome->waiting = &loop;
    VorlaCore::TimerHandle deadline = clock.schedule(limit, [&loop] { loop.quit(); });
    job->start();
    // If the job finished during start(), its quit() came before the loop ran and had no effect;
    // entering the loop now would wait for the whole limit. User input is held back meanwhile, but
    // other events still run, so other code can execute inside this call.
    if (!outcome->finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    outcome->waiting = nullptr;
    if (!outcome->finished) {
        noteReadFailure(QStringLiteral("the keyring did not answer within %1 ms")
                            .arg(std::chrono::milliseconds(limit).count()));
        return std::nullopt;
    }
    // A missing item is no failure: the member is signed out.
    if (outcome->error != QKeychain::NoError && outcome->error != QKeychain::EntryNotFound) {
        noteReadFailure(
            QStringLiteral("error %1, %2").arg(int(outcome->error)).arg(outcome->errorText));
        return std::nullopt;
    }
    // A missing item also ends up here: the keyring answered, so the next failure is logged again,
    // and the data is still empty.
    m_readFailed = false;
    return std::move(outcome->data);
}

void KeychainItem::noteReadFailure(const QString& reason)
{
    if (!std::exchange(m_readFailed, true))
        qCWarning(lcKeyring, "the keyring item %s/%s could not be read (%s)",
                  qUtf8Printable(m_service), qUtf8Printable(m_key), qUtf8Printable(reason));
}

void KeychainItem::writeFinished(QKeychain::Job* job, bool deleting)
{
    const QKeychain::Error error = job->error();
    // Deleting an item that is not there leaves what was wanted.
    const bool failed =
        error != QKeychain::NoError && !(deleting && error == QKeychain::EntryNotFound);
    // Logs only the step from working to failing. The flag is updated after this test, and a
    // success clears it.
    if (failed && !m_writeFailed)
        qCWarning(lcKeyring, "the keyring could not %s the item %s/%s (error %d, %s)",
                  deleting ? "delete" : "save", qUtf8Printable(m_service), qUtf8Printable(m_key),
                  int(error), qUtf8Printable(job->errorString()));
    m_writeFailed = failed;
    startNextWrite();
}

void KeychainItem::write(std::optional<QByteArray> data)
{
    // Replaces whatever was waiting: if B and then C arrive while A is being written, B is dropped
    // and C is written next.
    m_pending = std::move(data);
    if (!m_writing)
        startNextWrite();
}

void KeychainItem::startNextWrite()
{
    if (!m_pending) {
        // Cleared before the signal, so a slot that calls write() starts a new job instead of
        // leaving its data waiting.
        m_writing = false;
        emit writesDone();
        return;
    }
    // The outer optional says that something waits, the inner one whether it is data or a
    // deletion. Moving out leaves the outer one engaged, so it must be reset or the same slot
    // would be written again.
    std::optional<QByteArray> data = std::move(*m_pending);
    m_pending.reset();
    m_writing = true;

    // Jobs delete themselves when finished; a job still running when this item goes away
    // completes on its own.
    QKeychain::Job* job = nullptr;
    const bool deleting = !data;
    if (data) {
        auto* writeJob = new QKeychain::WritePasswordJob(m_service);
        writeJob->setBinaryData(*data);
        job = writeJob;
    } else {
        job = new QKeychain::DeletePasswordJob(m_service);
    }
    job->setInsecureFallback(false);
    job->setKey(m_key);
    // With this item as context, the callback is dropped if the item is destroyed first.
    connect(job, &QKeychain::Job::finished, this,
            [this, deleting](QKeychain::Job* finished) { writeFinished(finished, deleting); });
    job->start();
}

} // namespace VorlaShell::detail
