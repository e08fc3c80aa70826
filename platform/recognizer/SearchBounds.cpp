#include "platform/recognizer/SearchBounds.h"

#include <sphinxbase/ngram_model.h>

namespace tollvane {

std::string loadedSearch(ps_decoder_t* decoder)
{
    std::string name;
    if (ps_search_iter_t* it = ps_search_iter(decoder)) {
        if (const char* first = ps_search_iter_val(it))
            name = first;
        ps_search_iter_free(it);
    }
    return name;
}

bool addBoundedSearch(
    cmd_ln_t* config, ps_decoder_t* decoder, const std::string& full, const char* name, SearchBound bound)
{
    if (full.empty())
        return false;
    ngram_model_t* set = ps_get_lm(decoder, full.c_str());
    ngram_model_t* lm = set ? ngram_model_set_lookup(set, "default") : nullptr;
    if (!lm)
        return false;
    const long models = cmd_ln_int32_r(config, "-maxhmmpf");
    const long words = cmd_ln_int32_r(config, "-maxwpf");
    cmd_ln_set_int32_r(config, "-maxhmmpf", bound.modelsPerFrame);
    cmd_ln_set_int32_r(config, "-maxwpf", bound.wordsPerFrame);
    const bool made = ps_set_lm(decoder, name, lm) == 0;
    cmd_ln_set_int32_r(config, "-maxhmmpf", models);
    cmd_ln_set_int32_r(config, "-maxwpf", words);
    ps_set_search(decoder, full.c_str());
    return made;
}

} // namespace tollvane
