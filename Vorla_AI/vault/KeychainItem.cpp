#include "vault/KeychainItem.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QPointer>

#include <memory>

namespace VorlaShell::detail {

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
        QPointer<QEventLoop> waiting;
    };
    auto outcome = std::make_shared<Outcome>();

    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setInsecureFallback(false);
    job->setKey(m_key);
    connect(job, &QKeychain::Job::finished, job, [outcome](QKeychain::Job* finished) {
        outcome->finished = true;
        if (finished->error() == QKeychain::NoError)
            outcome->data = static_cast<QKeychain::ReadPasswordJob*>(finished)->binaryData();
        if (outcome->waiting)
            outcome->waiting->quit();
    });

    QEventLoop loop;
    outcome->waiting = &loop;
    VorlaCore::TimerHandle deadline = clock.schedule(limit, [&loop] { loop.quit(); });
    job->start();
    if (!outcome->finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    outcome->waiting = nullptr;
    if (!outcome->finished)
        return std::nullopt;
    return std::move(outcome->data);
}

void KeychainItem::write(std::optional<QByteArray> data)
{
    m_pending = std::move(data);
    if (!m_writing)
        startNextWrite();
}

void KeychainItem::startNextWrite()
{
    if (!m_pending) {
        m_writing = false;
        emit writesDone();
        return;
    }
    std::optional<QByteArray> data = std::move(*m_pending);
    m_pending.reset();
    m_writing = true;

    // Jobs delete themselves when finished; a job still running when this item goes away
    // completes on its own.
    QKeychain::Job* job = nullptr;
    if (data) {
        auto* writeJob = new QKeychain::WritePasswordJob(m_service);
        writeJob->setBinaryData(*data);
        job = writeJob;
    } else {
        job = new QKeychain::DeletePasswordJob(m_service);
    }
    job->setInsecureFallback(false);
    job->setKey(m_key);
    connect(job, &QKeychain::Job::finished, this, &KeychainItem::startNextWrite);
    job->start();
}

} // namespace VorlaShell::detail
