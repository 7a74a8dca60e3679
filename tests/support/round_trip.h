// The round-trip property: the program a conversion writes, played with a
// BASIC runtime's semantics, draws the picture the converter drew.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/options.h"
#include "console/console.h"
#include "support/player.h"
#include "writer/classic_state.h"

/// The outcome of one conversion checked by playing its program.
struct RoundTrip {
  bool converted = false;  ///< the run ended without a run-time failure
  std::string failure;     ///< the run-time failure's message, when not converted
  std::string mismatch;    ///< "" when the property holds (or the run failed)
  std::string program;     ///< the whole generated program; its first part when chained
  /// A chained program's parts, the first included, and their names.
  std::vector<std::string> parts;
  std::vector<std::string> names;
};

/// The name the first part of a chained program takes in the round trip.
inline constexpr std::string_view kRoundTripName = "PICTURE.BAS";

/// Converts `input` in memory with the given switches and, when the run ends
/// without a failure, plays the program and compares: every cell's character;
/// with COLOR allowed every attribute too, also of cells drawn before the
/// first COLOR; and the cursor (physical row and column). The lines must be packed as
/// the switch says: one statement each with /L, else as many as stay under
/// 78 characters, no line ended early, and no line end after the last.
/// In --classic the lines are packed by the same rule, but keep within the
/// classic limits (ProgramFormFault) and leave no line empty.
RoundTrip CheckRoundTrip(std::string_view input, bool allowMultiple, bool allowColor,
                         ProgramForm form = ProgramForm::kDefault);

/// CheckRoundTrip of a program that may be chained, in parts of `budget`
/// bytes (0: the form's own), the first named kRoundTripName: the parts are
/// played in turn, each part's lines packed and numbered as a program's.
RoundTrip CheckChainedRoundTrip(std::string_view input, bool allowMultiple, bool allowColor,
                                ProgramForm form, std::size_t budget);

/// CheckChainedRoundTrip with all of `options`; with `chainForgetsColour`
/// played as on a runtime whose CHAIN keeps no colour.
RoundTrip CheckChainedRoundTrip(std::string_view input, const Options& options,
                                std::size_t budget, bool chainForgetsColour = false);
/// CheckRoundTrip with all of `options` (the format, the width, QB64's forms
/// and the rest) for bytes with no name.
RoundTrip CheckOptionsRoundTrip(std::string_view input, const Options& options);

/// CheckRoundTrip of a whole file's bytes, its SAUCE record read and `ice`
/// and `qb64` given as on the command line. The played program must also
/// turn blinking off exactly when the conversion is iCE, set the record's
/// title exactly with `qb64`, and draw with the very statements (from the
/// line after its setup lines on) of the same picture converted without iCE
/// or QB64 forms.
RoundTrip CheckSauceRoundTrip(std::string_view file, bool allowMultiple, bool allowColor, int ice,
                              bool qb64);

/// Plays `program` and compares the console it leaves with `converter` by
/// the rules above, and checks the lines' packing for the switch. "" when
/// they agree, else what differs first.
std::string CompareProgram(const ScreenState& converter, std::string_view program,
                           bool allowMultiple, bool allowColor,
                           ProgramForm form = ProgramForm::kDefault, const PlayerFiles& files = {},
                           bool chainForgetsColour = false);

/// Where a played program breaks the limits of its classic form, "" when it
/// keeps them: every line within 255 bytes with its number and CR LF, no
/// control byte or DEL in a literal, a CR LF after the last line of every
/// part, no line numbers in --classic, and 10, 20, 30, ... on every line of
/// every part in --gw.
std::string ProgramFormFault(const PlayedProgram& played, ProgramForm form);
