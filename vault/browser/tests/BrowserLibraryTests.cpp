#include "vault/browser/BrowserLibrary.h"

#include <gtest/gtest.h>

namespace tollvane {
} // namespace tollvane
