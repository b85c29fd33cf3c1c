#include "FakeDesktop.h"

namespace VorlaTest {

void FakeActiveWindow::activateForeign(quint32 window)
{
    active = window;
    activeIsForeign = true;
}

void FakeActiveWindow::activateOwn(quint32 window)
{
    active = window;
    activeIsForeign = false;
}

std::optional<quint32> FakeActiveWindow::current() const
{
    if (active == 0)
        return std::nullopt;
    return active;
}

std::optional<quint32> FakeActiveWindow::foreign() const
{
    if (!activeIsForeign || active == 0)
        return std::nullopt;
    return active;
}

void FakeActiveWindow::activate(quint32 window)
{
    activations.append(window);
    activateForeign(window);
}

} // namespace VorlaTest
