#include "packages/GGUFRuntime/Runtime.h"
#include "testing/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>

// Any bytes as a model file: refused with an Error, or read with every tensor inside the bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const std::byte*>(data);
    try {
        const auto file = gguf::GgufFile::parse(bytes, size);
        for (const auto& t : file->tensors())
            tollvane::fuzz::require(t.data >= bytes && t.bytes <= size && t.data - bytes <= std::ptrdiff_t(size - t.bytes), "tensor inside the bytes");
        try {
            const auto model = gguf::Model::fromFile(file);
            (void)model->vocabulary().tokenize("Hello <|im_end|>", true, true);
        } catch (const gguf::Error&) {
        }
    } catch (const gguf::Error&) {
    }
    return 0;
}
