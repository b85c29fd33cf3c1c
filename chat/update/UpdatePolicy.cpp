/*
 * Decides how a found update is handled; either reason to show it outranks the download state.
 */
#include "update/UpdatePolicy.h"

namespace RorUdad::UpdatePolicy {

Action action(bool userInitiated, bool critical, bool downloaded)
{
    if (userInitiated || critical)
        return Action::Show;
    return downloaded ? Action::InstallOnQuit : Action::DownloadQuietly;
}

} // namespace RorUdad::UpdatePolicy
