// Fuzz entry for the model container: the length-prefixed JSON index and every record it names, read the way the
// model loader reads them. Each input is one container file.
#include "packages/KlavonKit/KlavonContainer/KlavonContainer.h"

#include <cstdint>

using namespace klavon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto container = KlavonContainer::fromData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!container)
        return 0;
    for (const KlavonTensorInfo& info : container.value()->tensors()) {
        switch (info.kind) {
        case KlavonTensorKind::fiveValue:
            (void)container.value()->fiveValueRecord(info.name);
            break;
        case KlavonTensorKind::int6:
            (void)container.value()->int6Table(info.name);
            break;
        case KlavonTensorKind::float16:
            (void)container.value()->float16Bits(info.name);
            (void)container.value()->floats(info.name);
            break;
        }
    }
    (void)container.value()->fiveValueTensors();
    return 0;
}
