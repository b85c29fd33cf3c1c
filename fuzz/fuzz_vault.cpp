// Vault requests, items and item lists reach their decoders unchecked, and a request that
// decodes reaches the model's check, its host and title, and the link stripping of its
// chat message. None of them may crash, and what the check lets through must read as the
// plain https origin it claims to be.

#include "text/StrictText.h"
#include "vault/BrowserVaultModel.h"
#include "vault/VaultWire.h"
#include "json/JsonReader.h"

#include <cstddef>
#include <cstdint>

using namespace VorlaCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    (void)decodeBody<VaultItem>(bytes);
    (void)decodeBody<std::optional<BrowserVaultModel::Listing>>(bytes);

    const auto request = decodeBody<VaultRequest>(bytes);
    if (!request)
        return 0;

    const QString host = request->originHost();
    const QString title = vaultRequestTitle(*request);
    if (!title.endsWith(host))
        __builtin_trap();
    if (BrowserVaultModel::checkVaultRequest(*request, request->id)) {
        if (!request->origin.startsWith(u"https://") || host.isEmpty() || request->revision <= 0)
            __builtin_trap();
        // A checked origin's host is plain ASCII, so a look-alike shows as such.
        for (const QChar c : host) {
            if (c.unicode() > 0x7f)
                __builtin_trap();
        }
    }

    // The reason stands in for the message text that carries the link.
    const QString id = uuidText(request->id);
    const QString stripped = strippingVaultLink(request->reason, id);
    if (stripped.contains(QStringLiteral("/vault/requests/") + id) ||
        stripped != stripped.trimmed() || strippingVaultLink(stripped, id) != stripped)
        __builtin_trap();
    return 0;
}
