#include "QuickItems.h"
#include "SceneGraphDrain.h"
#include "ShellModelFixture.h"

#include "appearance/Fonts.h"
#include "model/Onboarding.h"
#include "model/PanelSettings.h"
#include "onboarding/IntroSequence.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace VorlaShell;
using Step = Onboarding::Step;

using VorlaTest::findItem;

namespace {

// A tour past its intro on the fixture's panel model, and a view of it in a window.
struct View {
    VorlaTest::ShellModelFixture f;
    Onboarding* tour = nullptr;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    QStringList errors;

    explicit View(const QString& file, bool reduceMotion = false)
    {
        // The desktop bound the usual open key.
        f.model->setOpenTrigger(u"Ctrl+Alt+Space"_qs);
        f.model->startOnboarding();
        tour = f.model->onboarding();
        QQmlComponent component(&engine, QUrl(u"qrc:/Vorla/"_qs + file));
        QVariantMap properties{{u"onboarding"_qs, QVariant::fromValue<QObject*>(tour)},
                               {u"reduceMotion"_qs, reduceMotion}};
        // The canvas's intro reads the panel model; the card does not.
        if (file != u"OnboardingCard.qml"_qs)
            properties.insert(u"notchModel"_qs, QVariant::fromValue<QObject*>(f.model.get()));
        root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
        for (const QQmlError& e : component.errors())
            errors << e.toString();
        if (!root)
            return;
        window.resize(1280, 800);
        root->setParentItem(window.contentItem());
        root->setSize(root->size().isEmpty() ? QSizeF(1280, 800) : root->size());
        window.show();
        window.requestActivate();
    }
    QQuickItem* item(const char* name) const
    {
        return findItem(root.get(), QString::fromLatin1(name));
    }
    QString text(const char* name) const { return item(name)->property("text").toString(); }
    QList<double> dotWidths() const
    {
        QList<double> widths;
        for (int i = 0; i < 5; ++i)
            widths << item(("dot" + QByteArray::number(i)).constData())->width();
        return widths;
    }
};

} // namespace

class TestOnboardingCard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QAccessible::setActive(true); }
    void cleanupTestCase() { VorlaTest::drainSceneGraph(); }
    void init() { QTest::failOnWarning(QRegularExpression(u"qrc:/Vorla/"_qs)); }

    // Each step's title, instruction, button and progress; a completion shows the success text.
    void texts_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QList<double>>("dots");
        QTest::addColumn<QString>("progress");
        QTest::newRow("open") << 0 << QList<double>{18, 6, 6, 6, 6} << u"Step 1 of 5"_qs;
        QTest::newRow("move") << 2 << QList<double>{6, 6, 18, 6, 6} << u"Step 3 of 5"_qs;
        QTest::newRow("ready") << 4 << QList<double>{6, 6, 6, 6, 18} << u"Step 5 of 5"_qs;
    }
    void texts()
    {
        QFETCH(int, step);
        QFETCH(QList<double>, dots);
        QFETCH(QString, progress);
        // Reduce motion: step changes land at once.
        View v(u"OnboardingCard.qml"_qs, true);
        QVERIFY2(v.root, qPrintable(v.errors.join(u'\n')));
        v.tour->setIntroDone(true);
        for (int i = 0; i < step; ++i)
            v.tour->next();
        const StepCopy& copy = Onboarding::copy(Step(step));
        QCOMPARE(v.text("title"), copy.title);
        QCOMPARE(v.text("instruction"), copy.body);
        QCOMPARE(v.text("primaryButton"), copy.button);
        QCOMPARE(v.text("skipButton"), u"Skip tour"_qs);
        QCOMPARE(v.dotWidths(), dots);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(v.item("progress"));
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name), progress);
        // Dots past the current one are ink at 18 %.
        const QColor last = v.item("dot4")->property("color").value<QColor>();
        QCOMPARE(last.alphaF() < 0.2, step < 4);
    }

    // The instruction ends above the primary button whatever the step says: the usual texts
    // in their 130-point frame, a longer note of the desktop's in a frame that grows for the
    // whole step, so its success text moves nothing. The card's glass changes none of it.
    void theInstructionStaysClearOfTheButtons_data()
    {
        QTest::addColumn<bool>("everywhere");
        QTest::addColumn<QString>("hold");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("grows");
        for (const bool dark : {false, true}) {
            const char* glass = dark ? "dark" : "light";
            QTest::addRow("usual, %s", glass) << true << QString() << dark << false;
            QTest::addRow("only over X11 apps, %s", glass) << false << QString() << dark << true;
            QTest::addRow("the desktop's own trigger, over X11 apps, %s", glass)
                << false << u"Ctrl+Shift+Meta+F12"_qs << dark << true;
        }
    }

    void theInstructionStaysClearOfTheButtons()
    {
        QFETCH(bool, everywhere);
        QFETCH(QString, hold);
        QFETCH(bool, dark);
        QFETCH(bool, grows);
        registerFonts();
        View v(u"OnboardingCard.qml"_qs, true);
        QVERIFY(v.root);
        v.root->setProperty("dark", dark);
        v.f.model->setHoldWorksEverywhere(everywhere);
        v.f.model->setHoldTrigger(hold);
        v.tour->setIntroDone(true);
        v.tour->next();
        QCOMPARE(v.tour->step(), Step::Talk);
        QQuickItem* instruction = v.item("instruction");
        QQuickItem* primary = v.item("primaryButton");
        QQuickItem* texts = v.item("texts");
        QTRY_COMPARE(instruction->property("text").toString(), v.tour->body());
        QTRY_VERIFY(instruction->opacity() == 1);
        const auto bottom = [&] {
            return instruction->mapRectToItem(v.root.get(), instruction->boundingRect()).bottom();
        };
        const auto primaryTop = [&] { return primary->mapToItem(v.root.get(), QPointF()).y(); };
        // Once the column has laid out the new text.
        QTRY_VERIFY2(bottom() <= primaryTop(),
                     qPrintable(QStringLiteral("the text ends at %1, the button starts at %2")
                                    .arg(bottom())
                                    .arg(primaryTop())));
        const qreal top = primaryTop();
        QCOMPARE(texts->height() > 130, grows);

        // The success text leaves the button where it is.
        v.tour->succeed(Step::Talk);
        QTRY_COMPARE(instruction->property("text").toString(),
                     Onboarding::copy(Step::Talk).success);
        QTest::qWait(50);
        QCOMPARE(primaryTop(), top);
    }

    void successText()
    {
        View v(u"OnboardingCard.qml"_qs, true);
        QVERIFY(v.root);
        v.tour->setIntroDone(true);
        v.tour->succeed(Step::Open);
        QCOMPARE(v.text("instruction"), Onboarding::copy(Step::Open).success);
    }

    // Return is the primary button and Escape "Skip tour"; after the finish neither acts.
    void keys_data()
    {
        QTest::addColumn<int>("atStep");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("stepAfter");
        QTest::addColumn<bool>("finished");
        QTest::newRow("return moves on") << 0 << int(Qt::Key_Return) << 1 << false;
        QTest::newRow("return signs in") << 4 << int(Qt::Key_Return) << 4 << true;
        QTest::newRow("escape skips") << 1 << int(Qt::Key_Escape) << 1 << true;
    }
    void keys()
    {
        QFETCH(int, atStep);
        QFETCH(int, key);
        QFETCH(int, stepAfter);
        QFETCH(bool, finished);
        View v(u"OnboardingCard.qml"_qs, true);
        QVERIFY(v.root);
        QVERIFY(QTest::qWaitForWindowActive(&v.window));
        QPointer<Onboarding> tour = v.tour;
        tour->setIntroDone(true);
        for (int i = 0; i < atStep; ++i)
            tour->next();
        QTest::keyClick(&v.window, Qt::Key(key));
        // A finished tour may already be gone with its window.
        if (tour)
            QCOMPARE(int(tour->step()), stepAfter);
        QCOMPARE(v.f.settings.boolean(VorlaShell::onboardingSeenKey) == true, finished);
        QCOMPARE(v.f.log.opens.size(), finished ? 1 : 0);
        QCOMPARE(v.f.model->onboarding() == nullptr, finished);
        if (finished) {
            // The fading card takes no more keys.
            QTest::keyClick(&v.window, Qt::Key_Return);
            QTest::keyClick(&v.window, Qt::Key_Escape);
            QCOMPARE(v.f.log.opens.size(), 1);
        }
    }

    // The card's keyboard starts on the primary button and Tab walks to "Skip tour" and round
    // again; Space, Return, Enter or a screen reader's press acts on the focused button. With
    // no button focused Return is the primary action; Escape skips wherever the focus is.
    void keyboardFocus_data()
    {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("key"); // 0: the screen reader's press
        QTest::addColumn<int>("stepAfter");
        QTest::addColumn<bool>("finished");
        QTest::newRow("space on the primary button") << 0 << int(Qt::Key_Space) << 1 << false;
        QTest::newRow("press on the primary button") << 0 << 0 << 1 << false;
        QTest::newRow("space on skip") << 1 << int(Qt::Key_Space) << 0 << true;
        QTest::newRow("press on skip") << 1 << 0 << 0 << true;
        QTest::newRow("return on skip skips") << 1 << int(Qt::Key_Return) << 0 << true;
        QTest::newRow("enter on skip skips") << 1 << int(Qt::Key_Enter) << 0 << true;
        QTest::newRow("return on the primary button moves on")
            << 0 << int(Qt::Key_Return) << 1 << false;
        // -1 tabs: the focus on the card itself, on no button.
        QTest::newRow("return on no button moves on") << -1 << int(Qt::Key_Return) << 1 << false;
        QTest::newRow("escape on the primary button skips")
            << 0 << int(Qt::Key_Escape) << 0 << true;
        QTest::newRow("tab goes round") << 2 << int(Qt::Key_Space) << 1 << false;
    }
    void keyboardFocus()
    {
        QFETCH(int, tabs);
        QFETCH(int, key);
        QFETCH(int, stepAfter);
        QFETCH(bool, finished);
        View v(u"OnboardingCard.qml"_qs, true);
        QVERIFY(v.root);
        QVERIFY(QTest::qWaitForWindowActive(&v.window));
        QPointer<Onboarding> tour = v.tour;
        tour->setIntroDone(true);
        // Offscreen has no accessibility bridge: the controls join the tree when told that
        // accessibility is on, as a screen reader's start tells them.
        QAccessible::setActive(true);
        const QList<QQuickItem*> buttons{v.item("primaryButton"), v.item("skipButton")};
        const QStringList names{Onboarding::copy(Step::Open).button, u"Skip tour"_qs};
        for (int i = 0; i < 2; ++i) {
            QAccessibleInterface* element = QAccessible::queryAccessibleInterface(buttons[i]);
            QVERIFY(element);
            QCOMPARE(element->role(), QAccessible::Button);
            QCOMPARE(element->text(QAccessible::Name), names[i]);
            QVERIFY(element->state().focusable);
        }
        QTRY_VERIFY(buttons[0]->hasActiveFocus());
        if (tabs < 0) {
            v.root->forceActiveFocus();
            QVERIFY(!buttons[0]->hasActiveFocus() && !buttons[1]->hasActiveFocus());
            QTest::keyClick(&v.window, Qt::Key(key));
            QCOMPARE(int(tour->step()), stepAfter);
            return;
        }
        for (int i = 0; i < tabs; ++i)
            QTest::keyClick(&v.window, Qt::Key_Tab);
        QQuickItem* focused = buttons[tabs % 2];
        QVERIFY(focused->hasActiveFocus());
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(focused);
        QVERIFY(element->state().focused);
        if (key)
            QTest::keyClick(&v.window, Qt::Key(key));
        else
            element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        if (tour)
            QCOMPARE(int(tour->step()), stepAfter);
        QCOMPARE(v.f.model->onboarding() == nullptr, finished);
        QCOMPARE(v.f.log.opens.size(), finished ? 1 : 0);
        if (finished) {
            // The fading card takes no more presses.
            for (QQuickItem* button : buttons)
                QAccessible::queryAccessibleInterface(button)->actionInterface()->doAction(
                    QAccessibleActionInterface::pressAction());
            QCOMPARE(v.f.log.opens.size(), 1);
        }
    }

    void buttons()
    {
        View v(u"OnboardingCard.qml"_qs, true);
        QVERIFY(v.root);
        v.tour->setIntroDone(true);
        QVERIFY(QMetaObject::invokeMethod(v.item("primaryButton"), "clicked"));
        QCOMPARE(v.tour->step(), Step::Talk);
        QVERIFY(QMetaObject::invokeMethod(v.item("skipButton"), "clicked"));
        QCOMPARE(v.f.model->onboarding(), nullptr);
        QVERIFY(v.f.settings.boolean(VorlaShell::onboardingSeenKey) == true);
    }

    // The whole canvas loads; the intro runs on the test clock; the tagline is one label.
    void canvas()
    {
        View v(u"OnboardingCanvas.qml"_qs, false);
        QVERIFY2(v.root, qPrintable(v.errors.join(u'\n')));
        auto* intro = v.root->findChild<IntroSequence*>(u"intro"_qs);
        QVERIFY(intro);
        QVERIFY(intro->started());
        QVERIFY(intro->dravIn());
        QVERIFY(v.item("markLayer")->isVisible());
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(v.item("markLayer"));
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name), u"Let\u2019s make you shine at work."_qs);
        QVERIFY(!v.item("card")->isVisible());
        v.f.clock.advance(std::chrono::milliseconds(5050));
        QVERIFY(v.tour->introDone());
        QVERIFY(v.item("card")->isVisible());
        // The keyboard is on the card's primary button once the card shows.
        QVERIFY(QTest::qWaitForWindowActive(&v.window));
        QTRY_VERIFY(v.item("primaryButton")->hasActiveFocus());
        QCOMPARE(v.f.model->replyCueStarted().has_value(), true);
        v.f.clock.advance(std::chrono::milliseconds(700));
        QVERIFY(!v.item("markLayer")->isVisible());
    }
};

QTEST_MAIN(TestOnboardingCard)
#include "tst_onboarding_card.moc"
