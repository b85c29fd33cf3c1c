#pragma once

#include <QFlags>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace VorlaShell {

// The modifier keys and locks as the desktop reports them. Backends report every one that is
// on, locks included, so that the code above them alone decides which ones count.
enum class Modifier : quint8 {
    Shift = 0x01,
    Control = 0x02,
    Alt = 0x04,
    Super = 0x08,
    CapsLock = 0x10,
    NumLock = 0x20,
};
Q_DECLARE_FLAGS(Modifiers, Modifier)
Q_DECLARE_OPERATORS_FOR_FLAGS(Modifiers)

enum class Key { Space, Escape };

struct KeyChord {
    Key key = Key::Space;
    Modifiers modifiers;

    bool operator==(const KeyChord&) const = default;
};

// The chord that opens the chat from any program. Every text that names it, and the
// desktop's portal when asked for it, read it from here.
inline constexpr KeyChord openChatChord{Key::Space, Modifier::Control | Modifier::Alt};
// The modifiers held together to talk; no other key belongs to the chord.
inline constexpr Modifiers holdToTalkChord = Modifier::Control | Modifier::Super;

// The keys of `chord` as the member reads them, modifiers first ("Ctrl", "Alt", "Space");
// locks are not named.
QStringList keyNames(KeyChord chord);
// Its keys joined with "+": "Ctrl+Alt+Space".
QString chordName(KeyChord chord);
// As the GlobalShortcuts portal takes a preferred trigger: "CTRL+ALT+space".
QString portalTrigger(KeyChord chord);
// A chord of modifiers alone, as the portal takes it: "CTRL+LOGO".
QString portalTrigger(Modifiers modifiers);
// A chord of modifiers alone as the member reads it: "Ctrl", "Super"; joined with "+":
// "Ctrl+Super"; and in words, as a sentence says it: "Control and Super".
QStringList keyNames(Modifiers modifiers);
QString chordName(Modifiers modifiers);
QString spokenChordName(Modifiers modifiers);
// The hold as the texts name it: the desktop's name for the trigger it bound to the hold, or
// where it names none, the chord itself ("Ctrl+Super").
QString holdName(const QString& desktopTrigger);

} // namespace VorlaShell
