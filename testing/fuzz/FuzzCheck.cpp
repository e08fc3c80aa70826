#include "testing/fuzz/FuzzCheck.h"

#include <cstdio>
#include <cstdlib>

namespace tollvane::fuzz {

void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz: broken invariant: %s\n", what);
        std::abort();
    }
}

} // namespace tollvane::fuzz
