// Fuzz entry for ggml Whisper model files: any bytes are written as a file and opened. A file is either refused
// with a ModelError or opens with every tensor inside the mapping.
#include "packages/WhisperRunner/WhisperModelFile.h"
#include "testing/fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

using tollvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/tollvane-whisper-fuzz-" + std::to_string(getpid()) + ".bin";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    if (size)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
    try {
        const auto model = whisper::WhisperModelFile::open(path);
        for (const auto& [name, tensor] : model->tensors()) {
            require(tensor.bytes <= size, "a tensor is larger than the file");
            require(tensor.data != nullptr || tensor.bytes == 0, "a tensor without data");
        }
        require(model->melFilters().size()
                == std::size_t(model->hparams().nMels) * std::size_t(std::max(model->fftBins(), 0)),
            "the filter bank does not have its stated shape");
    } catch (const whisper::ModelError&) {
        // Refused with a message: what a damaged file must get.
    }
    return 0;
}
