// Avatar: AVT/0's clear, repeat and ^V commands, and the AVT/0+ commands
// in common use (area fills, pattern repeats); the rest are passed over.
#pragma once

#include "decode.h"

/// The rules of Avatar art, which its row of the formats' table names.
extern const FormatRules kAvatarRules;
