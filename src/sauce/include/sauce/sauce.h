// The SAUCE record: the 128-byte description that art tools append to a
// picture (title, author, group, date, width, flags, font), with an optional
// block of 64-byte comment lines just before it.
//
// The record is outside input: every text taken from it keeps only the bytes
// 32-126 and 128-255 (others become blanks), so that no field can end a
// comment line of the generated program or steer a terminal. A record that
// is short, damaged or lies is ignored where it cannot be trusted; parsing
// never fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// Bytes of the record itself, at the very end of the file.
inline constexpr std::size_t kSauceRecordSize = 128;

/// The most bytes a record and its comment block take: 255 comment lines.
inline constexpr std::size_t kSauceTailMax = kSauceRecordSize + 5 + 64 * 255;

/// The data types of a record that name a kind of picture: character data
/// (whose file type says which), BinaryText (its file type half the width)
/// and XBin.
inline constexpr int kSauceCharacter = 1;
inline constexpr int kSauceBinaryText = 5;
inline constexpr int kSauceXbin = 6;

/// File types of character data that name a BBS format.
inline constexpr int kSaucePcboard = 4;
inline constexpr int kSauceAvatar = 5;

/// What a file's SAUCE record says, every text already made safe.
struct SauceRecord {
  bool present = false;               ///< true when the file ends with a record
  std::size_t size = 0;               ///< bytes of record and comment block at the end; 0 = none
  std::string title;                  ///< 35 bytes at most; "" = not named
  std::string author;                 ///< 20 bytes at most; "" = not named
  std::string group;                  ///< 20 bytes at most; "" = not named
  std::string date;                   ///< "CCYY-MM-DD", or "" when missing or not a date
  int dataType = 0;                   ///< 0-255; 1 character data, 5 BinaryText, 6 XBin
  /// 0-255; with character data 0 ASCII, 1 ANSi, 2 ANSiMation, 4 PCBoard, 5 Avatar;
  /// with BinaryText half the width
  int fileType = 0;
  int width = 0;  ///< columns the picture was drawn for (BinaryText's too); 0 = not given
  bool ice = false;                   ///< iCE colours: blink bit means bright background
  std::string font;                   ///< 22 bytes at most; "" = not named
  std::vector<std::string> comments;  ///< the comment lines, when the block is sound
};

/// Reads the record from `end`, the last bytes of a file: the whole file or
/// at least its last kSauceTailMax bytes. Returns an absent record when the
/// file does not end with one.
SauceRecord SauceRead(std::string_view end);

/// Where in `end`, the last bytes of an input read so far, a record or its
/// comment block could begin, whatever follows: the first "SAUCE00" or
/// "COMNT", or the start of one cut off by the end of `end`; end.size()
/// when none. The bytes before it are picture however the input goes on.
std::size_t SauceTailStart(std::string_view end);

/// The header comment naming the picture's makers, such as
/// `' "Night City" by Someone / Some Group, 1996-08-01`; "" when the record
/// names no title, author, group or date.
std::string SauceCredit(const SauceRecord& record);

/// The reason text of the note for a width other than the console's
/// `columns`, such as "the picture was drawn for 160 columns and is converted
/// on 80"; "" for that width or when no width is given.
std::string SauceWidthNote(const SauceRecord& record, int columns = 80);

/// The text rows the record's font name stands for: 50 for "IBM VGA50", 43
/// for "IBM EGA43" (each alone or with a code page after a blank, such as
/// "IBM VGA50 437"); 0 for any other font or none.
int SauceFontRows(const SauceRecord& record);

/// The fields of one file's record as a small table of lines, headed by
/// `name`; one line saying so when the file has none. The name and every
/// text are shown by ShownName (common/shown.h), so that none can steer the
/// terminal: a byte 128-255 that is not part of UTF-8 as \xHH.
/// The record's texts are code page 437: with `utf8` they are shown as their
/// characters in UTF-8, else with every byte past ASCII as \xHH.
std::string SauceInfo(std::string_view name, const SauceRecord& record, bool utf8);
