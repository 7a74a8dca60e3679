// The program's version, named in the header of every program and on the
// usage screen.
#pragma once

#include <string_view>

/// The version text.
inline constexpr std::string_view kVersion = "1.0";
