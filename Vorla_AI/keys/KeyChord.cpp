#include "keys/KeyChord.h"

#include <array>
#include <utility>

namespace VorlaShell {

namespace {

struct Names {
    Modifier modifier;
    const char* shown;
    const char* portal;
    const char* spoken;
};

// In the order a chord names them.
constexpr std::array<Names, 4> modifierNames{{
    {Modifier::Control, "Ctrl", "CTRL", "Control"},
    {Modifier::Alt, "Alt", "ALT", "Alt"},
    {Modifier::Shift, "Shift", "SHIFT", "Shift"},
    {Modifier::Super, "Super", "LOGO", "Super"},
}};

QString keyName(Key key)
{
    switch (key) {
    case Key::Space:
        return QStringLiteral("Space");
    case Key::Escape:
        return QStringLiteral("Esc");
    }
    std::unreachable();
}

// The key as an XKB key-symbol name, which is how the portal names keys.
QString keySymbolName(Key key)
{
    switch (key) {
    case Key::Space:
        return QStringLiteral("space");
    case Key::Escape:
        return QStringLiteral("Escape");
    }
    std::unreachable();
}

} // namespace

QStringList keyNames(Modifiers modifiers)
{
    QStringList names;
    for (const Names& name : modifierNames) {
        if (modifiers.testFlag(name.modifier))
            names << QString::fromLatin1(name.shown);
    }
    return names;
}

QStringList keyNames(KeyChord chord)
{
    return keyNames(chord.modifiers) << keyName(chord.key);
}

QString chordName(Modifiers modifiers)
{
    return keyNames(modifiers).join(u'+');
}

QString spokenChordName(Modifiers modifiers)
{
    QStringList names;
    for (const Names& name : modifierNames) {
        if (modifiers.testFlag(name.modifier))
            names << QString::fromLatin1(name.spoken);
    }
    if (names.size() < 2)
        return names.join(QString());
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

QString holdName(const QString& desktopTrigger)
{
    return desktopTrigger.isEmpty() ? chordName(holdToTalkChord) : desktopTrigger;
}

QString chordName(KeyChord chord)
{
    return keyNames(chord).join(u'+');
}

QString portalTrigger(KeyChord chord)
{
    const QString modifiers = portalTrigger(chord.modifiers);
    const QString key = keySymbolName(chord.key);
    return modifiers.isEmpty() ? key : modifiers + u'+' + key;
}

QString portalTrigger(Modifiers modifiers)
{
    QStringList names;
    for (const Names& name : modifierNames) {
        if (modifiers.testFlag(name.modifier))
            names << QString::fromLatin1(name.portal);
    }
    return names.join(u'+');
}

} // namespace VorlaShell
