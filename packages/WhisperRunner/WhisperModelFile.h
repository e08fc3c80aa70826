#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "packages/WhisperRunner/WordList.h"

namespace arraykit {
class MappedFile;
}

namespace whisper {

// A model file that cannot be used: the message names the file and what is wrong with it.
class ModelError : public std::runtime_error {
public:
    explicit ModelError(const std::string& message)
        : std::runtime_error(message)
    {
    }
};

enum class TensorType : std::uint8_t { f32, f16, q4_0, q5_0, q5_1, q8_0 };
const char* tensorTypeName(TensorType type);

// One tensor as stored: its shape outermost axis first (the file lists it innermost first), and its bytes
// inside the mapping.
struct TensorView {
    std::string name;
    TensorType type = TensorType::f32;
    std::vector<std::int64_t> shape;
    const std::byte* data = nullptr;
    std::size_t bytes = 0;
};

struct HyperParameters {
    std::int32_t nVocab = 0, nAudioCtx = 0, nAudioState = 0, nAudioHead = 0, nAudioLayer = 0;
    std::int32_t nTextCtx = 0, nTextState = 0, nTextHead = 0, nTextLayer = 0, nMels = 0, ftype = 0;
};

// A ggml Whisper model file mapped read-only: the magic, the hyper-parameters, the mel filter bank, the
// vocabulary's byte strings and every tensor by name. Every size and offset is checked (without overflow)
// against the file before it is read, and every tensor the model needs must be there with its shape; a
// file that fails any check is refused with a ModelError. Immutable once opened; any thread may read it.
class WhisperModelFile {
public:
    static std::shared_ptr<const WhisperModelFile> open(const std::string& path);

    const HyperParameters& hparams() const { return m_hparams; }
    std::int32_t fftBins() const { return m_fftBins; }
    const std::vector<float>& melFilters() const { return m_melFilters; } // [nMels x fftBins]
    const WordList& words() const { return m_words; } // raw bytes of each text token, in the mapping
    const TensorView& tensor(const std::string& name) const; // throws ModelError when absent
    const std::map<std::string, TensorView>& tensors() const { return m_tensors; }
    const std::string& path() const { return m_path; }

private:
    WhisperModelFile() = default;
    void parse();
    void checkTensors() const;

    std::string m_path;
    std::shared_ptr<const arraykit::MappedFile> m_file;
    HyperParameters m_hparams;
    std::int32_t m_fftBins = 0;
    std::vector<float> m_melFilters;
    WordList m_words;
    std::map<std::string, TensorView> m_tensors;
};

} // namespace whisper
