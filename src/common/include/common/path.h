// The parts of a path that the file names of pictures and programs are
// judged by.
#pragma once

#include <cstddef>
#include <string_view>

/// The last extension of `name`'s last component, dot included; empty when
/// it has none or its only dot leads the name (".nfo" is a name).
inline std::string_view PathExtension(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return base.substr(dot);
}
