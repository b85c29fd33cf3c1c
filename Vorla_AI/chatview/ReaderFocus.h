#pragma once

namespace VorlaShell {

// Qt WebEngine 6.4 carries a screen reader's focus into its page (AT-SPI's grab_focus on one of
// the page's nodes, which a reader sends as it moves to a control) but leaves the keyboard where
// it was: a panel button kept the typed keys while the reader said that the composer had the
// focus. Once this is installed, a node of a page that reports the focus takes the keyboard into
// the page's view, unless the view already has it, is parked or is not shown. A focus on the
// page as a whole (which the page reports as it gives the keys away) moves nothing. Qt's own
// controls report their focus only once they have the keyboard.
void followPageFocus();

} // namespace VorlaShell
