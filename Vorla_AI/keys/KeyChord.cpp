#include "keys/KeyChord.h"

#include <array>
#include <utility>

namespace VorlaShell {

namespace {

struct Names {
    Modifier modifier;
    const char* shown;
    const char* portal;
};

// In the order a chord names them.
constexpr std::array<Names, 4> modifierNames{{
    {Modifier::Control, "Ctrl", "CTRL"},
    {Modifier::Alt, "Alt", "ALT"},
    {Modifier::Shift, "Shift", "SHIFT"},
    {Modifier::Super, "Super", "LOGO"},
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

QStringList keyNames(KeyChord chord)
{
    QStringList names;
    for (const Names& name : modifierNames) {
        if (chord.modifiers.testFlag(name.modifier))
            names << QString::fromLatin1(name.shown);
    }
    names << keyName(chord.key);
    return names;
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
