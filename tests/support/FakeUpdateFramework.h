#pragma once

#include "updates/UpdateFramework.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace VorlaTest {

// The software-update framework as a test plays it: it starts (or refuses to), answers whether
// a check may start, counts the checks the program asks for, and walks the program through the
// stages of an update: a check the member started, a find, a download, extraction, the restart.
// It records every answer the program gives to the handlers it hands over, and how often each
// handler was called, so a test sees a handler used twice.
class FakeUpdateFramework {
public:
    FakeUpdateFramework();
    ~FakeUpdateFramework();
    FakeUpdateFramework(const FakeUpdateFramework&) = delete;
    FakeUpdateFramework& operator=(const FakeUpdateFramework&) = delete;

    // -- How the framework behaves ----------------------------------------------------------
    // Start fails with this sentence.
    std::optional<QString> startFailure;
    // The answer to whether a check may start now.
    bool canCheck = true;

    // Creates the updater for the program's driver; the fake remembers the driver.
    VorlaShell::UpdateFrameworkFactory factory();
    VorlaShell::UpdateUserDriver* driver() const { return m_driver; }

    // -- What the program asked -------------------------------------------------------------
    int created = 0;
    int starts = 0;
    int checkRequests = 0;

    // -- The stages, as the framework reports them ------------------------------------------
    std::optional<VorlaShell::UpdatePermission> asksPermission();
    void memberCheckStarts();
    // An update of the feed turns up; a scheduled check unless `memberStarted`.
    void finds(const VorlaShell::UpdateFeedItem& item, bool memberStarted, bool downloaded);
    void deliversNotes(const QByteArray& data);
    void notesFailToDownload();
    void findsNothing();
    void fails(const QString& sentence);
    void downloadStarts();
    void announcesLength(quint64 bytes);
    void receives(quint64 bytes);
    void extractionStarts();
    void extractionAt(double fraction);
    void readyToInstall();
    // The installation begins; `atQuit`: while the program quits, which it then finishes.
    void installs(bool atQuit = false);
    void relaunched();
    void bringsUpdateToFront();
    void dismissesInstallation();
    // The delegate's question before the update is installed at quit.
    bool willInstallOnQuit(const VorlaShell::UpdateFeedItem& item);

    // -- What the program answered ----------------------------------------------------------
    // Every choice given to a found update or a ready-to-install question, in order.
    QList<VorlaShell::UpdateChoice> choices;
    int cancellations = 0;
    int acknowledgements = 0;
    int installsNow = 0;
    // Handler calls beyond the first, summed over every handler handed over.
    int repeatedCalls = 0;

private:
    class Updater;
    VorlaShell::UpdateUserDriver::Handler handler(int& counter);
    VorlaShell::UpdateUserDriver::ChoiceReply choiceReply();

    VorlaShell::UpdateUserDriver* m_driver = nullptr;
    std::shared_ptr<bool> m_alive;
};

} // namespace VorlaTest
