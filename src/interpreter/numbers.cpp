// Parameter numbers: how a sequence's parameter text is read as a number.
#include <cmath>
#include <cstdint>

#include "common/failure.h"
#include "interpreter/interpreter.h"

namespace {

constexpr std::size_t kNumberLookAt = 255;  // bytes looked at after the lead
constexpr int kSignificantDigits = 18;

[[noreturn]] void NumberFailMismatch() {
  Fail(FailureCode::kTypeMismatch, FailureSite::kInterpreter);
}

// "%" asks for a 16-bit integer, "&" for a 32-bit one.
void NumberCheckSuffix(char suffix, double value, bool integral) {
  if (suffix == '%') {
    if (!integral || value < -32768.0 || value > 32767.0) NumberFailMismatch();
  } else if (suffix == '&') {
    if (!integral || value < -2147483648.0 || value > 2147483647.0) NumberFailMismatch();
  }
}

bool NumberSkipped(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

double NumberOctal(std::string_view text) {
  std::size_t i = 1;  // past the "&"
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  double value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '7') {
    value = value * 8 + (text[i] - '0');
    ++i;
  }
  if (negative) value = -value;
  const char next = i < text.size() ? text[i] : '\0';
  NumberCheckSuffix(next, value, true);
  // Octal constants name 16-bit patterns unless marked as long by "&".
  if (value >= 32768 && value <= 65535 && next != '&') value -= 65536;
  return value;
}

double NumberDecimal(std::string_view text) {
  std::size_t i = 0;
  auto skip = [&] {
    while (i < text.size() && NumberSkipped(text[i])) ++i;
  };
  skip();
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::int64_t mantissa = 0;
  int significant = 0;
  int exponent = 0;  // power of ten applied to the mantissa
  bool digits = false;
  bool point = false;
  for (;;) {
    skip();
    if (i >= text.size()) break;
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      ++i;
      continue;
    }
    if (c < '0' || c > '9') break;
    digits = true;
    ++i;
    if (significant == 0 && c == '0') {
      if (point) --exponent;
      continue;
    }
    if (significant < kSignificantDigits) {
      mantissa = mantissa * 10 + (c - '0');
      ++significant;
      if (point) --exponent;
    } else if (!point) {
      ++exponent;  // past the counted digits, a digit only scales
    }
  }
  double value = static_cast<double>(mantissa);
  if (exponent > 0) {
    value *= std::pow(10.0, exponent);
  } else if (exponent < 0) {
    value /= std::pow(10.0, -exponent);
  }
  if (negative) value = -value;
  const char next = i < text.size() ? text[i] : '\0';
  NumberCheckSuffix(next, value, digits && !point);
  return value;
}

}  // namespace

double NumberValue(std::string_view text) {
  // Most parameters are a few plain digits: the same value, sooner.
  if (!text.empty() && text.size() <= 9) {
    int value = 0;
    std::size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + (text[i++] - '0');
    }
    if (i == text.size()) return value;
  }
  std::size_t lead = 0;
  while (lead < text.size() && (text[lead] == ' ' || text[lead] == '\t' || text[lead] == '\n')) {
    ++lead;
  }
  text.remove_prefix(lead);
  if (text.size() > kNumberLookAt) text = text.substr(0, kNumberLookAt);
  if (!text.empty() && text.front() == '&') return NumberOctal(text);
  return NumberDecimal(text);
}

int NearestInt(double x) {
  // Parameters are mostly whole numbers already: no rounding to do.
  if (x >= -32768.0 && x <= 32767.0) {
    const int whole = static_cast<int>(x);
    if (whole == x) return whole;
  }
  const double rounded = std::nearbyint(x);  // the default mode: halves to even
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) {
    Fail(FailureCode::kOverflow, FailureSite::kInterpreter);
  }
  return static_cast<int>(rounded);
}
