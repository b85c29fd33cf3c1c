#include "updates/OffUpdateFramework.h"

#include "platform/Installation.h"

#include <utility>

namespace VorlaShell {

OffUpdateFramework::OffUpdateFramework(QString reason) : m_reason(std::move(reason)) {}

QString OffUpdateFramework::configuredReason()
{
    return Installation::packageBuild() ? debianPackageReason : noFeedReason;
}

UpdateFrameworkFactory OffUpdateFramework::factory(QString reason)
{
    return [reason = std::move(reason)](UpdateUserDriver&) -> std::unique_ptr<UpdateFramework> {
        return std::make_unique<OffUpdateFramework>(reason);
    };
}

std::expected<void, UpdateError> OffUpdateFramework::start()
{
    return std::unexpected(UpdateError{m_reason});
}

} // namespace VorlaShell
