// The fields of a plain struct, found without naming them: how many it has,
// and each one in turn, so that a test can visit every field of a state
// part, also one added after the test was written.
#pragma once

#include <cstddef>
#include <utility>

namespace fields_detail {

// Converts to anything: a braced list of N of them initializes an aggregate
// of at least N fields.
struct AnyField {
  template <class T>
  operator T() const;
};

template <class T, class... A>
constexpr std::size_t Count() {
  if constexpr (requires { T{A{}..., AnyField{}}; }) {
    return Count<T, A..., AnyField>();
  } else {
    return sizeof...(A);
  }
}

}  // namespace fields_detail

/// The number of fields of the aggregate `T` (no base classes, no C arrays).
template <class T>
constexpr std::size_t FieldCount() {
  return fields_detail::Count<T>();
}

/// Calls visit(index, field) for every field of `value`, in order.
template <class T, class Visit>
void ForEachField(T& value, Visit&& visit) {
  constexpr std::size_t n = FieldCount<std::remove_const_t<T>>();
  static_assert(n >= 1 && n <= 16, "ForEachField knows structs of 1 to 16 fields");
  const auto each = [&](auto&... field) {
    std::size_t index = 0;
    (visit(index++, field), ...);
  };
  if constexpr (n == 1) {
    auto& [a] = value;
    each(a);
  } else if constexpr (n == 2) {
    auto& [a, b] = value;
    each(a, b);
  } else if constexpr (n == 3) {
    auto& [a, b, c] = value;
    each(a, b, c);
  } else if constexpr (n == 4) {
    auto& [a, b, c, d] = value;
    each(a, b, c, d);
  } else if constexpr (n == 5) {
    auto& [a, b, c, d, e] = value;
    each(a, b, c, d, e);
  } else if constexpr (n == 6) {
    auto& [a, b, c, d, e, f] = value;
    each(a, b, c, d, e, f);
  } else if constexpr (n == 7) {
    auto& [a, b, c, d, e, f, g] = value;
    each(a, b, c, d, e, f, g);
  } else if constexpr (n == 8) {
    auto& [a, b, c, d, e, f, g, h] = value;
    each(a, b, c, d, e, f, g, h);
  } else if constexpr (n == 9) {
    auto& [a, b, c, d, e, f, g, h, i] = value;
    each(a, b, c, d, e, f, g, h, i);
  } else if constexpr (n == 10) {
    auto& [a, b, c, d, e, f, g, h, i, j] = value;
    each(a, b, c, d, e, f, g, h, i, j);
  } else if constexpr (n == 11) {
    auto& [a, b, c, d, e, f, g, h, i, j, k] = value;
    each(a, b, c, d, e, f, g, h, i, j, k);
  } else if constexpr (n == 12) {
    auto& [a, b, c, d, e, f, g, h, i, j, k, l] = value;
    each(a, b, c, d, e, f, g, h, i, j, k, l);
  } else if constexpr (n == 13) {
    auto& [a, b, c, d, e, f, g, h, i, j, k, l, m] = value;
    each(a, b, c, d, e, f, g, h, i, j, k, l, m);
  } else if constexpr (n == 14) {
    auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, o] = value;
    each(a, b, c, d, e, f, g, h, i, j, k, l, m, o);
  } else if constexpr (n == 15) {
    auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, o, p] = value;
    each(a, b, c, d, e, f, g, h, i, j, k, l, m, o, p);
  } else {
    auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, o, p, q] = value;
    each(a, b, c, d, e, f, g, h, i, j, k, l, m, o, p, q);
  }
}
