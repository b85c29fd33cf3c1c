#pragma once

#include "voice/card/UnsentVoiceControls.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace RorUdad {
class LiveConversation;
class StagingSession;
} // namespace RorUdad

namespace VorlaShell {

class NotchModel;

// What the card of a voice message waiting to be sent shows, read from the session's current
// conversation; the card's QML only lays it out.
class UnsentVoiceCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString clipId READ clipId NOTIFY changed)
    Q_PROPERTY(double seconds READ seconds NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool discardEnabled READ discardEnabled NOTIFY changed)
    Q_PROPERTY(bool retryEnabled READ retryEnabled NOTIFY changed)
    Q_PROPERTY(QString retryTitle READ retryTitle NOTIFY changed)

public:
    explicit UnsentVoiceCard(QObject* parent = nullptr);

    // The panel model, whose session's conversation holds the clip.
    QObject* model() const;
    void setModel(QObject* model);

    bool shown() const;
    QString clipId() const;
    double seconds() const;
    QString error() const;
    bool discardEnabled() const { return controls().discardEnabled; }
    bool retryEnabled() const { return controls().retryEnabled; }
    QString retryTitle() const { return controls().retryTitle; }

    // The waiting clip's WAV file, for its player; empty without one.
    Q_INVOKABLE QByteArray clipData() const;
    Q_INVOKABLE void discard();
    // Sends the waiting clip again, on the next turn as the button's task.
    Q_INVOKABLE void retry();

signals:
    void modelChanged();
    void changed();

private:
    RorUdad::LiveConversation* conversation() const;
    UnsentVoiceControls controls() const;
    void follow();

    QPointer<NotchModel> m_model;
    QPointer<RorUdad::StagingSession> m_session;
    QPointer<RorUdad::LiveConversation> m_conversation;
    QList<QMetaObject::Connection> m_watches;
};

} // namespace VorlaShell
