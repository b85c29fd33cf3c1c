#include "app/StandInChildren.h"

namespace VorlaShell {

void StandInWebChat::load(VorlaCore::APIClient&, Done done)
{
    if (done)
        done();
}

void StandInWebChat::dismissOverlay(std::function<void(bool)> done)
{
    if (done)
        done(false);
}

void StandInGoogleSignIn::signIn(QWindow*, Done done)
{
    if (done)
        done(std::unexpected(Error{cancelledCode}));
}

} // namespace VorlaShell
