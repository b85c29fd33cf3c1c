/*
 * Loads the shell's QML views from their resources and checks what they draw, what they store and
 * how they answer mouse, keyboard and screen reader, along with the texts and links of AboutInfo.
 * Views holds the settings, an engine that follows them and the views it made, so a press in a
 * view ends in the same settings the test reads, and a change there comes back to the view through
 * its bindings. ShownView lends a view a window where focus or accessibility matters, and
 * OpenedLinks catches the addresses opened. Declaration order counts: what borrows a view must be
 * declared after the Views that owns it.
 */
#include "ButtonKeys.h"
#include "ShellModelFixture.h"

#include "about/AboutInfo.h"
#include "appearance/AppearanceKey.h"
#include "appearance/AppearanceSettings.h"
#include "appearance/Fonts.h"
#include "appearance/ViewPalette.h"
#include "chatview/ChatViewRules.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QFontMetricsF>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace VorlaShell;

namespace {

// A session as the full-app view sees it: only whether it has a conversation.
class FakeSession final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* conversation READ conversation NOTIFY conversationChanged)
public:
    QObject* conversation() const { return m_conversation; }
    // Stores a borrowed pointer and emits even when the value is the same. The caller keeps the
    // conversation alive for as long as it is set here; null means signed out.
    void setConversation(QObject* conversation)
    {
        m_conversation = conversation;
        emit conversationChanged();
    }
signals:
    void conversationChanged();

private:
    QObject* m_conversation = nullptr;
};

// An engine that records every warning, and the views it made.
struct Views {
    // The order of these members matters. The appearance is built on the shell's settings, and
    // destruction runs backwards, so the views go before the engine and the engine before the
    // settings it follows.
    VorlaTest::ShellModelFixture shell;
    AppearanceSettings appearance{shell.settings};
    QQmlEngine engine;
    QList<QQmlError> warnings;
    std::vector<std::unique_ptr<QObject>> made;

    Views()
    {
        // The engine is tied to the settings before a view is loaded, so the first colours a view
        // reads already belong to the stored glass.
        ViewPalette::follow(engine, shell.settings);
        engine.setOutputWarningsToStandardError(true);
        // The handler keeps a pointer to this object, so a Views must stay where it was built: a
        // moved or copied one would leave the engine reporting to the old address.
        QObject::connect(&engine, &QQmlEngine::warnings,
                         [this](const QList<QQmlError>& list) { warnings += list; });
    }
    // The views are destroyed here, while the engine, the warning list and the settings their
    // bindings use are still alive.
    ~Views() { made.clear(); }

    // Creates a view with its properties set before its bindings first run, which required
    // properties need. The result belongs to the made list, so callers must not delete it. It is
    // null when creation fails, and also when the root object is not an item.
    QQuickItem* load(const QString& file, const QVariantMap& properties)
    {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vorla/") + file));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        // The component is local, so its errors are printed before it goes; otherwise a failed
        // load would show up in the test as nothing but a null pointer.
        for (const QQmlError& error : component.errors())
            qWarning().noquote() << error.toString();
        if (!object)
            return nullptr;
        auto* item = qobject_cast<QQuickItem*>(object.get());
        made.push_back(std::move(object));
        return item;
    }

    // QML needs a pointer it can write through, and this const method sees its member as const,
    // hence the cast. The view then edits the very object that the test reads.
    QVariantMap withAppearance() const
    {
        return {{QStringLiteral("appearance"),
                 QVariant::fromValue(const_cast<AppearanceSettings*>(&appearance))}};
    }
};

// By object name, through the visual tree too: a repeater's delegates are not QObject
// children of the view.
template <typename T = QQuickItem>
T* child(QObject* root, const QString& name)
{
    // The QObject tree is tried first, since it also holds objects that are not items. Below that
    // the search walks the visual children and starts afresh at each, so a delegate's own QObject
    // children are reached as well.
    if (auto* found = root->findChild<T*>(name))
        return found;
    if (auto* item = qobject_cast<QQuickItem*>(root)) {
        for (QQuickItem* c : item->childItems()) {
            // A match in name with the wrong type does not end the search: the loop goes on into
            // that item's children. Null comes back when nothing fits.
            if (c->objectName() == name)
                if (auto* typed = qobject_cast<T*>(c))
                    return typed;
            if (auto* found = child<T>(c, name))
                return found;
        }
    }
    return nullptr;
}

// Reads an attached property such as "Accessible.selected". The object's own QML context is needed
// to resolve the type name through its imports. A name that can't be resolved reads as an invalid
// QVariant, which toBool() turns into false.
QVariant attached(QObject* object, const char* name)
{
    return QQmlProperty(object, QString::fromLatin1(name), qmlContext(object)).read();
}

// Emits the button's signal directly, with no mouse event and no focus, so it also works on a view
// that is in no window. A failed check here returns from this helper alone: the test is marked as
// failed, but its next lines still run.
void press(QObject* button)
{
    QVERIFY(button);
    QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
}

// Takes the addresses the views open instead of the desktop's handlers, while it lives.
class OpenedLinks final : public QObject {
    Q_OBJECT
public:
    OpenedLinks()
    {
        for (const char* scheme : schemes)
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    // QDesktopServices keeps a plain pointer to its handler, so each scheme is released before
    // this object is gone.
    ~OpenedLinks() override
    {
        for (const char* scheme : schemes)
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> opened;
public slots:
    // Must remain an invokable slot taking one QUrl: the handler is registered by name, as the
    // text "open", and the compiler would not notice a renamed method.
    void open(const QUrl& url) { opened.append(url); }

private:
    // Handlers are set per scheme. An address of a scheme that is not listed here would still go
    // to the desktop.
    static constexpr const char* schemes[] = {"https", "http", "mailto"};
};

// A view shown in an active window of its own, with the accessibility tree on while it lives.
// Offscreen has no accessibility bridge: the view's controls join the tree when told that
// accessibility is on, as a screen reader's start tells them.
struct ShownView {
    QQuickWindow window;
    explicit ShownView(QQuickItem* view)
    {
        QAccessible::setActive(true);
        // The window takes the size the view asks for, so nothing is cut off and a click at an
        // item's scene position falls inside the window.
        window.resize(QSizeF(view->implicitWidth(), view->implicitHeight()).toSize());
        view->setParentItem(window.contentItem());
        window.show();
        // Activation is asynchronous. A test has to wait for the window to become active before it
        // sends keys, or there may be no focus to receive them.
        window.requestActivate();
    }
    ~ShownView()
    {
        // The view belongs to Views, not to this window, so it is taken out before the window
        // goes. The children are listed once beforehand because detaching an item changes the
        // content item's own list.
        const QList<QQuickItem*> children = window.contentItem()->childItems();
        for (QQuickItem* child : children)
            child->setParentItem(nullptr);
        QAccessible::setActive(false);
    }
};

} // namespace

class TestAppearanceViews : public QObject {
    Q_OBJECT
private slots:
    void viewsLoadCleanly_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("about") << "AboutView.qml";
        QTest::newRow("picker") << "AppearancePicker.qml";
        QTest::newRow("appearance window") << "AppearanceSettingsView.qml";
        QTest::newRow("backdrop") << "NotchBackdrop.qml";
        QTest::newRow("full app") << "FullAppView.qml";
        QTest::newRow("drag handle") << "PanelDragHandle.qml";
    }

    void viewsLoadCleanly()
    {
        QFETCH(QString, file);
        Views v;
        FakeSession session;
        // Holds what the six views need between them; the loop below picks out the part that suits
        // the loaded one.
        QVariantMap properties = v.withAppearance();
        properties[QStringLiteral("model")] = QVariant::fromValue(v.shell.model.get());
        properties[QStringLiteral("session")] = QVariant::fromValue(&session);
        properties[QStringLiteral("background")] = QStringLiteral("dusk");
        properties[QStringLiteral("glass")] = QStringLiteral("light");
        properties[QStringLiteral("label")] = QStringLiteral("Move Vorla");
        // Each view takes only the properties it declares.
        QQmlComponent component(&v.engine, QUrl(QStringLiteral("qrc:/Vorla/") + file));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        QVariantMap own;
        // Creation is split in two: after beginCreate the object exists and can be asked for its
        // properties, but its bindings have not run. Initial values have to go in before
        // completeCreate, or the bindings would first run without them.
        std::unique_ptr<QObject> probe(component.beginCreate(v.engine.rootContext()));
        QVERIFY(probe);
        for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
            if (probe->metaObject()->indexOfProperty(qPrintable(it.key())) >= 0)
                own.insert(it.key(), it.value());
        }
        component.setInitialProperties(probe.get(), own);
        component.completeCreate();
        QVERIFY2(component.errors().isEmpty(), qPrintable(component.errorString()));
        QVERIFY(qobject_cast<QQuickItem*>(probe.get()));
        // Lets work that the view queued while loading run, so warnings raised by it are counted
        // too.
        QCoreApplication::processEvents();
        // value(0) gives an empty error when the list is empty, so building the message is
        // harmless when there was no warning.
        QVERIFY2(v.warnings.isEmpty(), qPrintable(v.warnings.value(0).toString()));
    }

    // A swatch sets the theme and the glass that suits it; the desktop keeps the glass.
    void swatchChoosesThemeAndGlass_data()
    {
        QTest::addColumn<QString>("glassBefore");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("glassAfter");
        // In the first three rows the glass starts as the opposite of what the theme brings, so a
        // swatch that left it alone would fail. The desktop is tried from both glasses for the
        // contrary reason: either one has to survive.
        QTest::newRow("night turns the glass dark") << "light"
                                                    << "night"
                                                    << "dark";
        QTest::newRow("morning turns it light") << "dark"
                                                << "morning"
                                                << "light";
        QTest::newRow("dusk turns it light") << "dark"
                                             << "dusk"
                                             << "light";
        QTest::newRow("desktop keeps dark glass") << "dark"
                                                  << "desktop"
                                                  << "dark";
        QTest::newRow("desktop keeps light glass") << "light"
                                                   << "desktop"
                                                   << "light";
    }

    void swatchChoosesThemeAndGlass()
    {
        QFETCH(QString, glassBefore);
        QFETCH(QString, chosen);
        QFETCH(QString, glassAfter);
        Views v;
        v.appearance.setGlass(glassBefore);
        QQuickItem* picker = v.load(QStringLiteral("AppearancePicker.qml"), v.withAppearance());
        QVERIFY(picker);
        press(child<QObject>(picker, QStringLiteral("swatch-") + chosen));
        // Compared as an optional, so a press that stored nothing fails as a missing value instead
        // of passing for some text.
        QCOMPARE(v.shell.settings.string(AppearanceKey::background), std::optional(chosen));
        QCOMPARE(v.shell.settings.string(AppearanceKey::glass).value_or(QString()), glassAfter);
    }

    // The stored theme's swatch carries the check mark and the selected trait; a stored text
    // that names no theme selects morning.
    void storedThemeIsSelected_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("selected");
        QTest::newRow("dusk") << "dusk"
                              << "dusk";
        QTest::newRow("unknown reads as morning") << "noon"
                                                  << "morning";
    }

    void storedThemeIsSelected()
    {
        QFETCH(QString, stored);
        QFETCH(QString, selected);
        Views v;
        // Written straight to the settings under the raw key, so that a name like "noon", which is
        // no theme, gets into the store.
        v.shell.settings.setString(AppearanceKey::background, stored);
        QQuickItem* picker = v.load(QStringLiteral("AppearancePicker.qml"), v.withAppearance());
        QVERIFY(picker);
        // Nothing has resized the picker and it is in no window, so 304 is the width it gives
        // itself.
        QCOMPARE(picker->width(), 304.0);
        // The loop covers the unselected swatches as well: a second check mark or selected trait
        // fails just as a missing one does.
        for (const QString& theme : AppearanceSettings::backgrounds()) {
            QObject* swatch = child<QObject>(picker, QStringLiteral("swatch-") + theme);
            QVERIFY(swatch);
            const bool isSelected = theme == selected;
            QCOMPARE(attached(swatch, "Accessible.selected").toBool(), isSelected);
            QCOMPARE(child<QQuickItem>(swatch, QStringLiteral("checkmark"))->isVisible(),
                     isSelected);
            QCOMPARE(attached(swatch, "Accessible.name").toString(),
                     AppearanceSettings::title(theme) + QStringLiteral(" background"));
        }
    }

    // The swatches and the glass's segments are check boxes, and the stored theme's and
    // glass's are checked, however they were chosen: a press on the chosen one keeps it. Tab
    // walks the swatches in their order, then the segments; Space presses the focused one.
    void choicesAreCheckedButtons_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("how");
        // Two groups by four ways make eight rows, with names such as "swatch: space".
        for (const char* group : {"swatch", "glass"}) {
            for (const char* how : {"space", "click", "press", "toggle"})
                QTest::addRow("%s: %s", group, how) << group << how;
        }
    }

    void choicesAreCheckedButtons()
    {
        QFETCH(QString, group);
        QFETCH(QString, how);
        const bool swatches = group == u"swatch";
        const QStringList choices =
            swatches ? AppearanceSettings::backgrounds() : QStringList{u"light"_qs, u"dark"_qs};
        // The choice made elsewhere differs from the one pressed in both groups; otherwise the
        // last check could not tell a check that followed from one that stayed.
        const QString chosen = swatches ? u"night"_qs : u"dark"_qs;
        const QString elsewhere = swatches ? u"dusk"_qs : u"light"_qs;
        Views v;
        const auto stored = [&] {
            return swatches ? v.appearance.background() : v.appearance.glass();
        };
        QQuickItem* picker =
            v.load(QStringLiteral("AppearanceSettingsView.qml"), v.withAppearance());
        QVERIFY(picker);
        ShownView shown(picker);
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        // Looks the control up by name on each call, for instance "swatch-night" or "glass-dark",
        // so the state read is the current one.
        const auto element = [&](const QString& choice) {
            return QAccessible::queryAccessibleInterface(
                child<QObject>(picker, group + u'-' + choice));
        };
        // With a screen reader running, a control tells it its own check: the controls'
        // must agree with their accessible state (offscreen shows only the latter).
        const auto checkedChoices = [&] {
            // Gives the names of the checked choices in order. If a control and its accessible
            // state disagree, the list holds a sentence in place of the names: it equals no
            // expected choice, so the comparison fails and prints the reason.
            QStringList checked;
            for (const QString& choice : choices) {
                QObject* control = child<QObject>(picker, group + u'-' + choice);
                const QAccessible::State state = element(choice)->state();
                if (!state.checkable || !control->property("checkable").toBool())
                    return QStringList{u"not checkable: "_qs + choice};
                if (state.checked != control->property("checked").toBool())
                    return QStringList{u"two checks: "_qs + choice};
                if (state.checked)
                    checked << choice;
            }
            return checked;
        };
        QCOMPARE(checkedChoices(), QStringList{stored()});

        QStringList order;
        // Four swatches and two segments make six stops. A step that leaves nothing focused is
        // noted as an empty name, so the comparison shows where the walk broke off instead of the
        // loop following a null pointer.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(&shown.window, Qt::Key_Tab);
            QQuickItem* focused = shown.window.activeFocusItem();
            order << (focused ? focused->objectName() : QString());
        }
        QCOMPARE(order, (QStringList{u"swatch-morning"_qs, u"swatch-dusk"_qs, u"swatch-night"_qs,
                                     u"swatch-desktop"_qs, u"glass-light"_qs, u"glass-dark"_qs}));

        // Twice: the second press leaves it chosen and checked.
        auto* control = child<QQuickItem>(picker, group + u'-' + chosen);
        for (int i = 0; i < 2; ++i) {
            if (how == u"space") {
                // The Tab walk above left the focus on the last segment, so the control under test
                // has to be given it before Space can press it.
                control->forceActiveFocus(Qt::TabFocusReason);
                QTest::keyClick(&shown.window, Qt::Key_Space);
            } else if (how == u"click") {
                // The click lands half-way across the control and 10 below its top edge, mapped
                // from the control's coordinates to those of the window.
                QTest::mouseClick(&shown.window, Qt::LeftButton, {},
                                  control->mapToScene(QPointF(control->width() / 2, 10)).toPoint());
            } else {
                // Press and toggle are separate accessible actions, yet both must act as a choice:
                // on the second round a real toggle would clear the check.
                element(chosen)->actionInterface()->doAction(
                    how == u"press" ? QAccessibleActionInterface::pressAction()
                                    : QAccessibleActionInterface::toggleAction());
            }
            QCOMPARE(stored(), chosen);
            QCOMPARE(checkedChoices(), QStringList{chosen});
        }
        // Chosen elsewhere, the check follows.
        if (swatches)
            v.appearance.setBackground(elsewhere);
        else
            v.appearance.setGlass(elsewhere);
        // The presses must not have cut the check loose from the settings. A control that kept a
        // check of its own would still be listed here beside the new one.
        QCOMPARE(checkedChoices(), QStringList{elsewhere});
        QCOMPARE(element(elsewhere)->role(), QAccessible::CheckBox);
    }

    // The About window's links are links to a screen reader and Tab walks them in their
    // order; Return, Space or the reader's press opens the focused one.
    void aboutLinksTakeTheKeyboard_data()
    {
        QTest::addColumn<int>("key"); // 0: the screen reader's press
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("enter") << int(Qt::Key_Enter);
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("screen reader's press") << 0;
        QTest::newRow("click") << VorlaTest::clickWay;
    }

    void aboutLinksTakeTheKeyboard()
    {
        QFETCH(int, key);
        Views v;
        // In place before a link can be set off, so that no address gets out to a browser or mail
        // program.
        OpenedLinks links;
        QQuickItem* about = v.load(QStringLiteral("AboutView.qml"), {});
        QVERIFY(about);
        // Made without arguments, like the information the view falls back on when it is given
        // none, so both should name the same three addresses.
        const AboutInfo info;
        ShownView shown(about);
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        const QList<std::pair<QString, QUrl>> expected{{u"Website"_qs, info.website()},
                                                       {u"Support"_qs, info.support()},
                                                       {u"Status"_qs, info.status()}};
        // Grows by one address a round and is compared whole, so a link that opens twice, or opens
        // its neighbour's address, fails at once.
        QList<QUrl> opened;
        for (const auto& [title, url] : expected) {
            // The focus is moved by Tab alone and never forced, so arriving at each link in turn
            // is itself the check of the order.
            QTest::keyClick(&shown.window, Qt::Key_Tab);
            QQuickItem* link = child(about, u"link-"_qs + title);
            QVERIFY(link);
            QVERIFY2(link->hasActiveFocus(), qPrintable(title));
            QAccessibleInterface* element = QAccessible::queryAccessibleInterface(link);
            QVERIFY(element);
            QCOMPARE(element->role(), QAccessible::Link);
            QCOMPARE(element->text(QAccessible::Name), title);
            QVERIFY(element->state().focusable);
            QVERIFY(element->state().focused);
            // The row's value selects the way: a key code is typed, 0 is the screen reader's press
            // and clickWay is a mouse click.
            QVERIFY(VorlaTest::setOff(shown.window, link, key));
            opened << url;
            QCOMPARE(links.opened, opened);
        }
        // Tab goes round to the first link again.
        QTest::keyClick(&shown.window, Qt::Key_Tab);
        QVERIFY(child(about, u"link-Website"_qs)->hasActiveFocus());
    }

    // An engine's views draw with the glass of the settings it follows and redraw when that
    // glass changes; an engine that follows none draws on the light glass. The palettes of
    // both glasses stay what they are whatever the member chose.
    void paletteFollowsItsEnginesSettings()
    {
        Views v;
        // Not handed to ViewPalette::follow, so the glass chosen through the other engine's
        // settings must not reach it.
        QQmlEngine unfollowed;
        // Builds a small object whose four colours are bindings. ink and hairline belong to the
        // current glass, while lightInk and tint ask for a glass by name. The caller owns the
        // object, which must go before its engine does.
        const auto make = [](QQmlEngine& engine) {
            QQmlComponent component(&engine);
            component.setData("import QtQuick\nimport Vorla 1.0\nQtObject {\n"
                              "    property color ink: Style.ink\n"
                              "    property color hairline: Style.hairline\n"
                              "    property color lightInk: Style.lightGlass.ink\n"
                              "    property color tint: Style.forGlass(\"dark\").glassTint\n"
                              "}\n",
                              QUrl());
            std::unique_ptr<QObject> object(component.create());
            for (const QQmlError& error : component.errors())
                qWarning().noquote() << error.toString();
            return object;
        };
        const auto colour = [](const std::unique_ptr<QObject>& object, const char* name) {
            return object->property(name).value<QColor>();
        };
        const std::unique_ptr<QObject> followed = make(v.engine);
        const std::unique_ptr<QObject> other = make(unfollowed);
        QVERIFY(followed && other);
        QCOMPARE(colour(followed, "ink"), NotchPalette(false).ink());

        // The object is not made again after this: the new colours have to reach it through its
        // bindings.
        v.appearance.setGlass(QStringLiteral("dark"));
        QCOMPARE(colour(followed, "ink"), NotchPalette(true).ink());
        QCOMPARE(colour(followed, "hairline"), NotchPalette(true).hairline());
        QCOMPARE(colour(followed, "lightInk"), NotchPalette(false).ink());
        QCOMPARE(colour(other, "ink"), NotchPalette(false).ink());
        // Asked for by name, the dark glass's tint, 0x0E141B at an opacity of 0.38, is the same on
        // an engine that draws on light glass.
        QCOMPARE(colour(other, "tint"),
                 QColor::fromRgbF(0x0E / 255.0, 0x14 / 255.0, 0x1B / 255.0, 0.38));

        v.appearance.setGlass(QStringLiteral("light"));
        QCOMPARE(colour(followed, "ink"), NotchPalette(false).ink());

        // The palettes the views were handed stay the palette's own: collected garbage takes
        // none of them.
        v.engine.collectGarbage();
        // The QML collector disposes of objects through deleteLater. Delivering those deletions
        // now means that a palette wrongly collected is gone before the next lines ask for it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(ViewPalette::of(v.engine).forGlass(QStringLiteral("dark"))->ink(),
                 NotchPalette(true).ink());
        const std::unique_ptr<QObject> again = make(v.engine);
        QVERIFY(again);
        QCOMPARE(colour(again, "tint"),
                 QColor::fromRgbF(0x0E / 255.0, 0x14 / 255.0, 0x1B / 255.0, 0.38));
    }

    // The glass control sets the glass alone; every view over the same settings follows.
    void glassSegmentSetsOnlyTheGlass()
    {
        Views v;
        // Dusk is a theme whose swatch brings light glass, so ending with dusk and dark glass
        // shows that the segment changed the glass without touching the theme.
        v.appearance.setBackground(QStringLiteral("dusk"));
        // Plays the part of another view: it shares nothing with the pressed one but the settings,
        // so the change has to travel through them to be seen here.
        AppearanceSettings other(v.shell.settings);
        QQuickItem* picker = v.load(QStringLiteral("AppearancePicker.qml"), v.withAppearance());
        QVERIFY(picker);
        // Attached after the setup above, so the single signal counted below comes from the press.
        QSignalSpy glassChanges(&other, &AppearanceSettings::glassChanged);
        press(child<QObject>(picker, QStringLiteral("glass-dark")));
        QCOMPARE(other.glass(), QStringLiteral("dark"));
        QCOMPARE(other.background(), QStringLiteral("dusk"));
        QCOMPARE(glassChanges.size(), 1);
        QVERIFY(other.dark());
        QCOMPARE(other.colorScheme(), QStringLiteral("dark"));
        QCOMPARE(other.palette(), NotchPalette(true));
    }

    // Signed out the full-app view shows the backdrop and the chat, without the capsule; with
    // a conversation the capsule floats 42 below the top and 44 from the right, 48 tall, and
    // holds the chat actions of the window, with the settings: the appearance popover opens
    // and the icons take the glass's palette.
    void fullAppCapsuleFollowsTheConversation()
    {
        Views v;
        FakeSession session;
        QVariantMap properties = v.withAppearance();
        properties[QStringLiteral("model")] = QVariant::fromValue(v.shell.model.get());
        properties[QStringLiteral("session")] = QVariant::fromValue(&session);
        properties[QStringLiteral("settings")] = QVariant::fromValue(&v.shell.settings);
        QQuickItem* view = v.load(QStringLiteral("FullAppView.qml"), properties);
        QVERIFY(view);
        // Nothing lays the view out here, so the size is set by hand. The positions checked below
        // are worked out from 1000 by 700.
        view->setSize(QSizeF(1000, 700));
        // A popover opens only in a window.
        QQuickWindow window;
        window.resize(1000, 700);
        view->setParentItem(window.contentItem());
        window.show();

        auto* surfaceLoader = child<QQuickItem>(view, QStringLiteral("chatSurface"));
        QVERIFY(surfaceLoader);
        // The named item is a loader, and the chat surface is the item it loaded. Its frame leaves
        // 8 at the left, right and bottom and 24 at the top: 1000 - 16 is 984 and 700 - 32 is 668.
        auto* surface = qvariant_cast<QQuickItem*>(surfaceLoader->property("item"));
        QVERIFY(surface);
        QCOMPARE(surface->property("inWindow").toBool(), true);
        QCOMPARE(qvariant_cast<QObject*>(surface->property("model")), v.shell.model.get());
        QCOMPARE(surfaceLoader->position(), QPointF(8, 24));
        QCOMPARE(surfaceLoader->size(), QSizeF(984, 668));
        // Signed out, the surface shows the sign-in area.
        QVERIFY(child<QQuickItem>(surface, QStringLiteral("signInView")));

        auto* capsule = child<QQuickItem>(view, QStringLiteral("actionsCapsule"));
        QVERIFY(capsule);
        QVERIFY(!capsule->isVisible());

        // Connecting gives the model's session a conversation, which the fake session then passes
        // on. The capsule is checked straight after, with no event loop between, so its visibility
        // has to follow the change signal directly.
        QVERIFY(v.shell.connect());
        session.setConversation(v.shell.model->session().conversation());
        QVERIFY(capsule->isVisible());
        QCOMPARE(capsule->y(), 42.0);
        // The right edge is checked and not x, since the capsule's width depends on its actions:
        // here the edge lies at 956.
        QCOMPARE(capsule->x() + capsule->width(), 1000.0 - 44);
        QCOMPARE(capsule->height(), 48.0);
        auto* actions = qvariant_cast<QQuickItem*>(
            child<QQuickItem>(capsule, QStringLiteral("chatActions"))->property("item"));
        QVERIFY(actions);
        QCOMPARE(actions->property("inWindow").toBool(), true);
        QCOMPARE(capsule->property("color").value<QColor>(), NotchPalette(false).surface());
        // The window's controls with a conversation: size switch, appearance, About.
        const auto control = [&](ChatViewRules::Control c) {
            // The controls are named after the number of their enum value, so a name changes when
            // the enum is reordered, and the lookup changes with it.
            return child<QQuickItem>(actions, QStringLiteral("chatAction%1").arg(int(c)));
        };
        // This first lookup retries because the controls may be made a little later than their
        // loader's item; those after it are expected at once.
        QTRY_VERIFY(control(ChatViewRules::Control::Size));
        QVERIFY(control(ChatViewRules::Control::Appearance));
        QVERIFY(control(ChatViewRules::Control::About));
        QVERIFY(!control(ChatViewRules::Control::Close));
        // Three controls of 28 with two gaps of 8 make 100, so the capsule is 116 wide and starts
        // at 956 - 116 = 840. The chat surface ends at 8 + 984 = 992, which makes the banner's
        // inset below 992 - 840 + 8 = 160.
        QCOMPARE(capsule->width(), actions->implicitWidth() + 16);
        QCOMPARE(actions->implicitWidth(), 3 * 28.0 + 2 * 8);
        // The chat's update banner ends 8 before the capsule.
        QCOMPARE(surface->property("bannerTrailingInset").toReal(), 992.0 - capsule->x() + 8);

        // The icons follow the glass.
        const auto iconColour = [&] {
            // The colour is read from the button's content item. Without one the lambda gives an
            // invalid colour, which fails the comparison instead of crashing.
            const auto* symbol = qvariant_cast<QQuickItem*>(
                control(ChatViewRules::Control::About)->property("contentItem"));
            return symbol ? symbol->property("color").value<QColor>() : QColor();
        };
        QCOMPARE(iconColour(), NotchPalette(false).secondaryInk());
        v.appearance.setGlass(QStringLiteral("dark"));
        QTRY_COMPARE(iconColour(), NotchPalette(true).secondaryInk());
        QCOMPARE(capsule->property("color").value<QColor>(), NotchPalette(true).surface());

        // The appearance control opens the popover with the picker, which edits the settings.
        press(control(ChatViewRules::Control::Appearance));
        // Searched with findChild and not child(), because a popup is a QObject and not an item,
        // so it has no place among the visual children.
        auto* popover = actions->findChild<QObject*>(QStringLiteral("appearancePopover"));
        QVERIFY(popover);
        QTRY_VERIFY(popover->property("opened").toBool());
        QObject* picker = nullptr;
        // The assignment sits inside the retried condition, so the pointer found by the successful
        // try is the one pressed next. The picker may appear only some time after the popover
        // opens.
        QTRY_VERIFY((picker = actions->findChild<QObject*>(QStringLiteral("appearancePicker"))));
        press(child<QObject>(picker, QStringLiteral("swatch-dusk")));
        QCOMPARE(v.shell.settings.string(AppearanceKey::background),
                 std::optional(QStringLiteral("dusk")));

        // Signing out has to undo both effects: the capsule hides, and the banner gets back the
        // full width, with an inset of 0.
        session.setConversation(nullptr);
        QVERIFY(!capsule->isVisible());
        QCOMPARE(surface->property("bannerTrailingInset").toReal(), 0.0);
        QVERIFY2(v.warnings.isEmpty(), qPrintable(v.warnings.value(0).toString()));
        view->setParentItem(nullptr);
    }

    // The backdrop's layers by theme, glass and reduced transparency.
    void backdropLayers_data()
    {
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("glass");
        QTest::addColumn<bool>("reduceTransparency");
        QTest::addColumn<bool>("wash");
        QTest::addColumn<double>("washOpacity");
        QTest::addColumn<QColor>("tint");
        // Both tints are the same with and without reduced transparency; it is the wash's opacity
        // that changes, from 0.72 to 1.
        const QColor darkTint = QColor::fromRgbF(0x0E / 255.0, 0x14 / 255.0, 0x1B / 255.0, 0.38);
        const QColor lightTint = QColor::fromRgbF(1, 1, 1, 0.26);
        QTest::newRow("morning light") << "morning"
                                       << "light" << false << true << 0.72 << lightTint;
        QTest::newRow("night dark, reduced") << "night"
                                             << "dark" << true << true << 1.0 << darkTint;
        // With the desktop as background the wash is hidden, but its opacity still follows reduced
        // transparency, so the two are separate columns.
        QTest::newRow("desktop dark") << "desktop"
                                      << "dark" << false << false << 0.72 << darkTint;
        QTest::newRow("desktop light, reduced") << "desktop"
                                                << "light" << true << false << 1.0 << lightTint;
    }

    void backdropLayers()
    {
        QFETCH(QString, background);
        QFETCH(QString, glass);
        QFETCH(bool, reduceTransparency);
        QFETCH(bool, wash);
        QFETCH(double, washOpacity);
        QFETCH(QColor, tint);
        Views v;
        QQuickItem* backdrop = v.load(QStringLiteral("NotchBackdrop.qml"),
                                      {{QStringLiteral("background"), background},
                                       {QStringLiteral("glass"), glass},
                                       {QStringLiteral("reduceTransparency"), reduceTransparency}});
        QVERIFY(backdrop);
        QCOMPARE(child(backdrop, QStringLiteral("wash"))->isVisible(), wash);
        QCOMPARE(child(backdrop, QStringLiteral("wash"))->opacity(), washOpacity);
        QCOMPARE(child(backdrop, QStringLiteral("solidGlass"))->isVisible(), reduceTransparency);
        // No glass is made at all while transparency is reduced.
        QCOMPARE(child(backdrop, QStringLiteral("desktopGlass")) != nullptr, !reduceTransparency);
        const QColor drawn =
            child(backdrop, QStringLiteral("tint"))->property("color").value<QColor>();
        // rgb() leaves the opacity out, so that is compared on its own, with a tolerance of 0.01
        // for rounding.
        QCOMPARE(drawn.rgb(), tint.rgb());
        QVERIFY(qAbs(drawn.alphaF() - tint.alphaF()) < 0.01);
    }

    // About: the version line's fallbacks, the keys and the links; the copyright wraps.
    void aboutShowsTheBuildAndWraps()
    {
        Views v;
        // The version is the number 2 and not a text, so it counts as absent and gives way to
        // 0.1.0, while the environment, a text, is used. The build number is missing and becomes
        // 1.
        AboutInfo info(
            QJsonObject{{QStringLiteral("CFBundleShortVersionString"), 2},
                        {QStringLiteral("VorlaEnvironment"), QStringLiteral("production")}},
            nullptr);
        QQuickItem* about = v.load(QStringLiteral("AboutView.qml"), {});
        QVERIFY(about);
        // Set after the view was loaded, so the version line has to follow a later change.
        // setProperty gives false for a property the view does not declare, hence the check.
        QVERIFY(about->setProperty("info", QVariant::fromValue(&info)));
        QCOMPARE(child(about, QStringLiteral("versionLine"))->property("text").toString(),
                 QStringLiteral("Version 0.1.0 (1) · production"));
        // It names the open key only where one is bound.
        QCOMPARE(child(about, QStringLiteral("controlsHint"))->property("text").toString(),
                 QStringLiteral("Hold Ctrl+Super to talk. Release to send."));
        // The same view gains the sentence about opening once a key is named; with none it begins
        // with the hold.
        QVERIFY(about->setProperty("openTrigger", QStringLiteral("Ctrl+Alt+Space")));
        QCOMPARE(
            child(about, QStringLiteral("controlsHint"))->property("text").toString(),
            QStringLiteral("Ctrl+Alt+Space to open. Hold Ctrl+Super to talk. Release to send."));
        // Where the hold reaches Vorla only from X11 apps, it says so and names the other way.
        QVERIFY(about->setProperty("holdEverywhere", false));
        QCOMPARE(child(about, QStringLiteral("controlsHint"))->property("text").toString(),
                 u"Ctrl+Alt+Space to open. Hold Ctrl+Super to talk. Release to send. On this "
                 "desktop holding works only while Vorla or another X11 app is in front; from any "
                 "other app, use “Record / send voice message” in the Vorla mark’s menu."_qs);
        QVERIFY(about->setProperty("holdEverywhere", true));
        for (const char* link : {"link-Website", "link-Support", "link-Status"})
            QVERIFY2(child(about, QString::fromLatin1(link)), link);

        QQuickItem* copyright = child(about, QStringLiteral("copyright"));
        about->setWidth(360);
        // The line count depends on the fonts of the machine, so the narrow layout is compared
        // with the wide one and not with a fixed number. Not being truncated shows that the text
        // wrapped and was not cut short.
        const int wide = copyright->property("lineCount").toInt();
        about->setWidth(140);
        QVERIFY(copyright->property("lineCount").toInt() > wide);
        QVERIFY(!copyright->property("truncated").toBool());
    }

    // The keys' reminder wraps inside the 32-point margins of the About window, centred, however
    // long the desktop's name of the open key is.
    void aboutKeysStayInsideTheMargins_data()
    {
        QTest::addColumn<QString>("openTrigger");
        QTest::newRow("none bound") << QString();
        QTest::newRow("the chord") << "Ctrl+Alt+Space";
        QTest::newRow("a desktop's long name")
            << "Press Shift+Control+Alt+Super+Space together on the keyboard";
        // Has no spaces, so wrapping between words alone might not keep it inside the column.
        QTest::newRow("one long word") << "Shift+Control+Alt+Super+Hyper+Meta+XF86AudioPlay";
        // The desktop's words are shown as they stand, never read as markup.
        QTest::newRow("a name that looks like markup") << "<b>Ctrl</b>+<i>Space</i>";
    }
    void aboutKeysStayInsideTheMargins()
    {
        QFETCH(QString, openTrigger);
        // Done before the view is loaded, so the layout and the font measurement further down can
        // use the same registered fonts.
        registerFonts();
        Views v;
        QQuickItem* about = v.load(QStringLiteral("AboutView.qml"), {{"openTrigger", openTrigger}});
        QVERIFY(about);
        // The About window's size.
        about->setSize(QSizeF(360, 440));
        auto* hint = child(about, QStringLiteral("controlsHint"));
        QVERIFY(hint);
        QCOMPARE(hint->property("text").toString(), AboutInfo().controlsHint(openTrigger));
        // The space between the margins is 296 wide and 376 high, so the hint may reach from x =
        // 32 to x = 328.
        const QRectF column(32, 32, 360 - 64, 440 - 64);
        // The hint's position is relative to its parent, so its box is mapped into the view before
        // it is compared with the margins.
        const QRectF box = hint->mapRectToItem(about, QRectF(0, 0, hint->width(), hint->height()));
        QVERIFY2(column.contains(box),
                 qPrintable(QStringLiteral("%1 wide at %2").arg(box.width()).arg(box.x())));
        // An item can lie inside the margins while its text runs past its edge, so the width
        // actually drawn is checked as well.
        const double drawn = hint->property("contentWidth").toDouble();
        QVERIFY2(drawn <= box.width(), qPrintable(QString::number(drawn)));
        QCOMPARE(hint->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter));
        QVERIFY(!hint->property("truncated").toBool());
        // Wider than the column on one line, it takes more lines.
        const double oneLine = QFontMetricsF(hint->property("font").value<QFont>())
                                   .horizontalAdvance(hint->property("text").toString());
        // Holds in both directions: a text wider than 296 on one line must wrap, and one that fits
        // must stay on a single line.
        QCOMPARE(hint->property("lineCount").toInt() > 1, oneLine > column.width());
        // Makes sure that the rows with a key really test wrapping: were their text to fit on one
        // line, the check above would pass without any.
        if (!openTrigger.isEmpty())
            QVERIFY(hint->property("lineCount").toInt() > 1);
        // Unwrapped, the line is as wide as its text: every character is drawn as it stands.
        hint->setWidth(5000);
        // Read as markup, the tags of the last row would vanish and the drawn line would be
        // clearly narrower than the measured text. The tolerance of 1 covers rounding between the
        // two measurements.
        QTRY_COMPARE(hint->property("lineCount").toInt(), 1);
        QVERIFY2(qAbs(hint->property("contentWidth").toDouble() - oneLine) < 1,
                 qPrintable(QStringLiteral("%1 drawn, %2 in the text")
                                .arg(hint->property("contentWidth").toDouble())
                                .arg(oneLine)));
    }

    void aboutInfo_data()
    {
        QTest::addColumn<QJsonObject>("info");
        QTest::addColumn<QString>("versionLine");
        QTest::addColumn<QString>("website");
        QTest::addColumn<QString>("support");
        QTest::addColumn<QString>("status");
        const QString website = AboutInfo::defaultWebsite;
        const QString support = AboutInfo::defaultSupport;
        const QString status = AboutInfo::defaultStatus;
        QTest::newRow("nothing: the fallbacks")
            << QJsonObject() << "Version 0.1.0 (1) · staging" << website << support << status;
        // Numbers and booleans are not turned into text: 1.2 does not become version "1.2", nor
        // true an environment.
        QTest::newRow("numbers count as absent")
            << QJsonObject{{"CFBundleShortVersionString", 1.2},
                           {"CFBundleVersion", 7},
                           {"VorlaEnvironment", true},
                           {"VorlaWebsiteURL", 3}}
            << "Version 0.1.0 (1) · staging" << website << support << status;
        QTest::newRow("configured") << QJsonObject{{"CFBundleShortVersionString", "1.4.2"},
                                                   {"CFBundleVersion", "88"},
                                                   {"VorlaEnvironment", "production"},
                                                   {"VorlaWebsiteURL", "https://example.com/vorla"},
                                                   {"VorlaSupportURL", "mailto:help@example.com"},
                                                   {"VorlaStatusURL", "https://status.example.com"}}
                                    << "Version 1.4.2 (88) · production"
                                    << "https://example.com/vorla"
                                    << "mailto:help@example.com"
                                    << "https://status.example.com";
        // Each refused link falls back to its own default. The support entry is an ordinary https
        // address, but support takes a mail address, so it is refused like the other two.
        QTest::newRow("links of another kind are never opened")
            << QJsonObject{{"VorlaWebsiteURL", "file:///etc/passwd"},
                           {"VorlaSupportURL", "https://example.com"},
                           {"VorlaStatusURL", "javascript:alert(1)"}}
            << "Version 0.1.0 (1) · staging" << website << support << status;
    }

    void aboutInfo()
    {
        QFETCH(QJsonObject, info);
        QFETCH(QString, versionLine);
        QFETCH(QString, website);
        QFETCH(QString, support);
        QFETCH(QString, status);
        const AboutInfo about(info, nullptr);
        QCOMPARE(about.versionLine(), versionLine);
        QCOMPARE(about.website().toString(), website);
        QCOMPARE(about.support().toString(), support);
        QCOMPARE(about.status().toString(), status);
    }

    // The compiled-in keys hold the three links.
    void compiledInLinks()
    {
        const AboutInfo about;
        // The kind of link is checked and not the address, so the addresses can change without
        // this test; a key that is missing or malformed would leave the scheme empty.
        QCOMPARE(about.website().scheme(), QStringLiteral("https"));
        QCOMPARE(about.support().scheme(), QStringLiteral("mailto"));
        QCOMPARE(about.status().scheme(), QStringLiteral("https"));
    }
};

// QTEST_MAIN creates the application object that windows, fonts and QML need before the first test
// runs. The moc output follows it because the three QObject classes are defined in this source
// file.
QTEST_MAIN(TestAppearanceViews)
#include "tst_appearance_views.moc"
