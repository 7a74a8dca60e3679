#include "pace.h"

#include <cmath>
#include <cstdio>
#include <string>


namespace {

// Seconds between two waits at the least: about one tick of TIMER.
constexpr double kPaceStep = 0.05;

// The input's offset now: where the interpreter stands in the run it is
// given, or the bytes handed out so far.
std::uint64_t PaceOffset(const Writer& w) {
  const WriterPace& p = w.pace;
  if (p.text == nullptr) return p.base;
  return p.base + static_cast<std::uint64_t>(p.text->data() - p.start);
}

// Milliseconds as BASIC reads a number: "12.345", "0.05", "3".
std::string PaceSeconds(std::int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// The wait for the bytes up to `offset`, on a line of its own, when it is
// due: the first always (it sets the clock's start), then once the input
// has come kPaceStep seconds further.
void PaceWait(Writer& w, std::uint64_t offset, bool last) {
  WriterPace& p = w.pace;
  const double rate = w.options.baud / 10.0;
  // The first wait starts the clock: it stands for the input's start.
  const std::int64_t at =
      p.waits == 0 ? 0 : std::llround(static_cast<double>(offset) / rate * 1000.0);
  if (p.waits > 0 && (at - p.lastMs) < std::llround(kPaceStep * 1000) && !(last && at > p.lastMs)) {
    return;
  }
  std::string line;
  if (w.pace.baseRules->delayWaits) {
    // _DELAY counts from where the last one ended: the steps between the
    // times, whose sum is the last time.
    line = "IF Z% = 0 THEN _DELAY " + PaceSeconds(at - p.lastMs) + ": Z% = -(INKEY$ <> \"\")";
  } else {
    // The clock's start T0! is set by the first wait, and again after CHAIN
    // (which clears the variables) from the time this wait stands for.
    const std::string label = w.rules->numbered
                                  ? std::to_string((w.writer.classic.lines + 1) * 10)
                                  : "W" + std::to_string(p.waits + 1);
    const std::string t = PaceSeconds(at);
    line = std::string(w.rules->numbered ? "" : label + ": ") + "T0! = T0! - (T0! = 0) * (TIMER - " +
           t + "): E! = TIMER - T0!: E! = E! - 86400 * (E! < 0): IF Z% = 0 AND E! < " + t +
           " THEN Z% = -(INKEY$ <> \"\"): IF Z% = 0 THEN GOTO " + label;
  }
  p.lastMs = at;
  ++p.waits;
  p.baseRules->writeLine(w, line);
}

void PacePlace(Writer& w, std::string_view head, std::string_view body, std::string_view tail) {
  PaceWait(w, PaceOffset(w), false);
  w.pace.baseRules->place(w, head, body, tail);
}

void PacePlaceShort(Writer& w, const WriterShort& s) {
  PaceWait(w, PaceOffset(w), false);
  w.pace.baseRules->placeShort(w, s);
}

void PacePlacePrint(Writer& w) {
  PaceWait(w, PaceOffset(w), false);
  w.pace.baseRules->placePrint(w);
}

// The last wait: for the whole input.
void PaceEnd(Writer& w) {
  PaceWait(w, w.pace.base, true);
  if (w.pace.baseRules->end != nullptr) w.pace.baseRules->end(w);
}

}  // namespace

FormRules PaceRules(const FormRules& base) {
  FormRules rules = base;
  // The offsets follow the input in order.
  rules.threads = false;
  rules.place = PacePlace;
  rules.placeShort = PacePlaceShort;
  rules.placePrint = PacePlacePrint;
  rules.end = PaceEnd;
  return rules;
}
