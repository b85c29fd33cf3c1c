// App and workspace-file answers come from the service: every type decodes the same input
// without crashing, and the derived values hold their rules.

#include "workspace/WorkspaceTypes.h"
#include "json/JsonReader.h"

#include <cstddef>
#include <cstdint>

using namespace VorlaCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)decodeBody<AppCatalog>(bytes);
    (void)decodeBody<CatalogEntry>(bytes);
    (void)decodeBody<AppConnectionRequest>(bytes);
    (void)decodeBody<AppAuthorization>(bytes);
    (void)decodeBody<AppCredentialForm>(bytes);
    (void)decodeBody<WorkspaceFilePreview>(bytes);
    (void)decodeBody<ChatAttachmentPreview>(bytes);
    // An input that does not decode as accounts simply skips this block, and the file check below
    // still runs.
    if (const auto accounts = decodeBody<AppAccounts>(bytes)) {
        for (const AppAccount& account : accounts->items) {
            // A label that is present must be shown unchanged. What stands in for an empty label
            // is left open here.
            if (!account.label.isEmpty() && account.displayTitle() != account.label)
                __builtin_trap();
        }
    }
    if (const auto files = decodeBody<WorkspaceFiles>(bytes)) {
        for (const WorkspaceFile& file : files->entries) {
            (void)file.isImage();
            // The rule is tested in one direction only: an accepted name must be non-empty and
            // free of slashes, so accepting a/b would trap. Names that are refused are not
            // examined further.
            if (WorkspaceLimits::isValidFileName(file.name) &&
                (file.name.isEmpty() || file.name.contains(u'/')))
                __builtin_trap();
        }
    }
    return 0;
}
