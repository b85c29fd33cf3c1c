#include "ButtonKeys.h"
#include "ChatViewFakes.h"

#include "conversation/LiveConversation.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <vector>

using namespace VorlaShell;
using VorlaTest::ChatShell;

namespace {

RorUdad::VoiceClip clip()
{
    std::vector<float> samples(1600, 0.25f);
    return *RorUdad::VoiceClip::fromSamples(samples);
}

// The card's view over the shell's model, in a window.
struct Card {
    QQmlEngine engine;
    QQuickWindow window;
    QList<QQmlError> warnings;
    std::unique_ptr<QQuickItem> root;

    explicit Card(ChatShell& shell)
    {
        engine.setOutputWarningsToStandardError(false);
        QObject::connect(&engine, &QQmlEngine::warnings,
                         [this](const QList<QQmlError>& list) { warnings.append(list); });
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vorla/UnsentVoiceView.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{"model", QVariant::fromValue<QObject*>(shell.model.get())}})));
        warnings.append(component.errors());
        if (root) {
            root->setParentItem(window.contentItem());
            root->setSize(QSizeF(400, 120));
        }
    }

    QQuickItem* item(const QString& name) const
    {
        QList<QQuickItem*> all{root.get()};
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (all.at(i)->objectName() == name)
                return all.at(i);
            all.append(all.at(i)->childItems());
        }
        return nullptr;
    }
};

} // namespace

// The card of a voice message waiting to be sent, over a real conversation (the button
// rules themselves are tabled in tst_unsent_voice_controls).
class TestUnsentVoiceCard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The card shows while a clip waits, with the conversation's send failure and buttons
    // that follow the upload state and connection; Discard takes the clip and the card away.
    void showsTheWaitingClipUntilDiscarded()
    {
        ChatShell shell;
        QVERIFY(shell.connect());
        Card card(shell);
        QVERIFY2(card.root, qPrintable(QString::number(card.warnings.size())));
        QVERIFY(card.warnings.isEmpty());
        QVERIFY(!card.root->isVisible());

        RorUdad::LiveConversation* conversation = shell.session().conversation();
        QVERIFY(conversation);
        conversation->attachVoice(clip());
        QTRY_VERIFY(card.root->isVisible());
        QVERIFY(card.item(QStringLiteral("voicePlayer")));
        QQuickItem* discard = card.item(QStringLiteral("discardVoice"));
        QQuickItem* retry = card.item(QStringLiteral("retryVoice"));
        QVERIFY(discard && retry);
        // Without a live connection the clip waits with the reason, ready to discard but
        // not to retry.
        QVERIFY(conversation->connection() != RorUdad::LiveConversation::Connection::Connected);
        QVERIFY(conversation->error());
        QQuickItem* error = card.item(QStringLiteral("voiceError"));
        QVERIFY(error && error->isVisible());
        QCOMPARE(error->property("text").toString(), *conversation->error());
        QVERIFY(discard->isEnabled());
        QVERIFY(!retry->isEnabled());
        QCOMPARE(retry->property("text").toString(), QStringLiteral("Retry voice message"));

        QVERIFY(QMetaObject::invokeMethod(discard, "clicked"));
        QTRY_VERIFY(!conversation->voice());
        QTRY_VERIFY(!card.root->isVisible());
        QVERIFY(card.warnings.isEmpty());
    }

    // Another clip gets a fresh player view: its player starts stopped at the beginning.
    void anotherClipGetsAFreshPlayer()
    {
        ChatShell shell;
        QVERIFY(shell.connect());
        Card card(shell);
        QVERIFY(card.root);
        RorUdad::LiveConversation* conversation = shell.session().conversation();
        QVERIFY(conversation);
        conversation->attachVoice(clip());
        QTRY_VERIFY(card.item(QStringLiteral("voicePlayer")));
        const QPointer<QQuickItem> first = card.item(QStringLiteral("voicePlayer"));
        const QString firstId = first->property("clipId").toString();
        QVERIFY(!firstId.isEmpty());

        conversation->discardVoice();
        conversation->attachVoice(clip());
        QTRY_VERIFY(!first);
        QQuickItem* second = card.item(QStringLiteral("voicePlayer"));
        QVERIFY(second);
        QVERIFY(second->property("clipId").toString() != firstId);
        QCOMPARE(second->property("position").toDouble(), 0.0);
        QCOMPARE(second->property("playing").toBool(), false);
        QVERIFY(card.warnings.isEmpty());
    }

    // Discard is reached by Tab and read by its name; Return, Enter, Space and a screen
    // reader's press each take the clip away, as its click does.
    void discardTakesTheKeyboardAndAScreenReader_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        VorlaTest::addButtonWays("discardVoice", true);
    }
    void discardTakesTheKeyboardAndAScreenReader()
    {
        QFETCH(int, key);
        QAccessible::setActive(true);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        ChatShell shell;
        QVERIFY(shell.connect());
        Card card(shell);
        QVERIFY(card.root);
        RorUdad::LiveConversation* conversation = shell.session().conversation();
        QVERIFY(conversation);
        conversation->attachVoice(clip());
        QTRY_VERIFY(card.root->isVisible());
        card.window.resize(400, 120);
        card.window.show();
        card.window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&card.window));
        QQuickItem* discard = card.item(QStringLiteral("discardVoice"));
        QVERIFY(discard);
        QVERIFY(VorlaTest::readAsButton(discard, u"Discard"_qs));
        QVERIFY(VorlaTest::tabTo(card.window, discard));
        QVERIFY(VorlaTest::setOff(card.window, discard, key));
        QTRY_VERIFY(!conversation->voice());
        QTRY_VERIFY(!card.root->isVisible());
        QVERIFY(card.warnings.isEmpty());
    }
};

QTEST_MAIN(TestUnsentVoiceCard)
#include "tst_unsent_voice_card.moc"
