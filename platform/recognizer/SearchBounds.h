#pragma once
#include <string>

#include <pocketsphinx.h>

namespace tollvane {

// The most models and words the recognizer's search keeps alive a frame (-1: no bound). A bound cuts the search's
// cost where its words matter less than keeping up; on speech it can change them, so full decodes go unbounded.
struct SearchBound {
    int modelsPerFrame;
    int wordsPerFrame;
};

// A stretch without voice (an echo's residue, room noise): the search finds no word that fits and would keep tens
// of thousands of models alive a frame, at about twice the cost of a second of speech.
inline constexpr SearchBound kQuietSearch {4000, -1};

// A live preview, which the chunk's own decode replaces: half the processor time of the full search on speech.
// On whole utterances of the word-error-rate sentences it gives the same words; streamed, with the channel estimate
// of the utterances before, about two words in a hundred more are wrong.
inline constexpr SearchBound kPreviewSearch {2000, 5};

// A preview's decoder scores the acoustic model on every second frame and reuses the scores between ("-ds"): a
// sixth less processor time again, with the same words on the word-error-rate sentences. It is a decoder's setting
// from its loading, so previews of whole buffers get a decoder of their own.
inline constexpr int kPreviewFrameStep = 2;

// The name of the search a decoder has just after it loaded (its only one); empty when it has none. Read by
// iterating the searches, as ps_get_search leaves its iterator allocated when it finds the current one.
std::string loadedSearch(ps_decoder_t* decoder);

// Adds to `decoder` a search `name` over the language model of its search `full`, with `bound`. A search reads its
// pruning from the configuration as it is made, so the bound is set around its making and taken back; `full` stays
// the decoder's search. False when the decoder has no such model or the search could not be made.
bool addBoundedSearch(
    cmd_ln_t* config, ps_decoder_t* decoder, const std::string& full, const char* name, SearchBound bound);

} // namespace tollvane
