#pragma once

#include "time/Clock.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

namespace QKeychain {
class Job;
}

namespace VorlaShell::detail {

// One secret of the desktop keyring (Secret Service, through qtkeychain), never kept in a
// plaintext file. Writes run one at a time; while one runs, only the newest state waits, so a
// burst of changes ends in one more write. No failure reaches the member: a locked or missing
// keyring reads as no item and leaves the stored item as it was. The log tells each kind of
// failure (reading, writing) once, until that kind works again; never the data.
class KeychainItem final : public QObject {
    Q_OBJECT
public:
    KeychainItem(QString service, QString key, QObject* parent = nullptr);

    const QString& service() const { return m_service; }
    const QString& key() const { return m_key; }

    // The stored data, waiting in the event loop until the keyring answers or `limit` has
    // passed on `clock`. Nothing when the item is missing, unreadable or late; a late answer
    // is dropped.
    std::optional<QByteArray> read(VorlaCore::Clock& clock, VorlaCore::Clock::Duration limit);

    // Replaces the stored data with `data`, or deletes the item when `data` is empty.
    void write(std::optional<QByteArray> data);

    bool isWriting() const { return m_writing; }

signals:
    // The last queued write has finished, whatever its outcome.
    void writesDone();

private:
    void startNextWrite();
    void writeFinished(QKeychain::Job* job, bool deleting);
    void noteReadFailure(const QString& reason);

    QString m_service;
    QString m_key;
    bool m_writing = false;
    // The state to write once the running write has finished; an empty inner value deletes.
    std::optional<std::optional<QByteArray>> m_pending;
    bool m_readFailed = false;
    bool m_writeFailed = false;
};

} // namespace VorlaShell::detail
