// An approval setting that decodes survives its own encoding unchanged.

#include "approvals/ApprovalWire.h"
#include "json/JsonReader.h"

#include <cstddef>
#include <cstdint>

using namespace VorlaCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The array borrows the fuzzer's buffer without copying it, so it must not outlive this call.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto response = decodeBody<ApprovalModeResponse>(bytes);
    if (!response)
        return 0;
    // The second decode starts from the JSON object itself, with no text in between.
    const auto again = ApprovalModeResponse::fromJson(response->toJson());
    if (!again || !(*again == *response))
        __builtin_trap();
    return 0;
}
