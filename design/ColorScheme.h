#pragma once

namespace tollvane {

// The appearance a view renders in.
enum class ColorScheme { light, dark };

} // namespace tollvane
