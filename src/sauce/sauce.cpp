#include "sauce/sauce.h"

#include <algorithm>
#include <utility>

#include "common/cp437.h"
#include "common/shown.h"
#include "common/text.h"

namespace {

// Offsets of the record's fields, from its first byte.
constexpr std::size_t kSauceTitle = 7;       // 35 bytes
constexpr std::size_t kSauceAuthor = 42;     // 20 bytes
constexpr std::size_t kSauceGroup = 62;      // 20 bytes
constexpr std::size_t kSauceDate = 82;       // 8 bytes, CCYYMMDD
constexpr std::size_t kSauceDataType = 94;   // 1 byte
constexpr std::size_t kSauceFileType = 95;   // 1 byte
constexpr std::size_t kSauceTInfo1 = 96;     // 2 bytes, little-endian
constexpr std::size_t kSauceComments = 104;  // 1 byte: comment lines
constexpr std::size_t kSauceFlags = 105;     // 1 byte
constexpr std::size_t kSauceFont = 106;      // 22 bytes

constexpr std::size_t kSauceCommentLine = 64;
constexpr std::string_view kSauceCommentId = "COMNT";


int SauceByte(std::string_view record, std::size_t at) {
  return static_cast<unsigned char>(record[at]);
}

// "CCYY-MM-DD" from eight digits with a month and a day that exist on some
// calendar; "" for blanks, NULs, "????????" and the like.
std::string SauceDate(std::string_view raw) {
  for (char c : raw) {
    if (c < '0' || c > '9') return "";
  }
  const int month = (raw[4] - '0') * 10 + (raw[5] - '0');
  const int day = (raw[6] - '0') * 10 + (raw[7] - '0');
  if (month < 1 || month > 12 || day < 1 || day > 31) return "";
  std::string date(raw.substr(0, 4));
  date += '-';
  date += raw.substr(4, 2);
  date += '-';
  date += raw.substr(6, 2);
  return date;
}

// File types of character data whose first number is a width in columns:
// ASCII, ANSi, ANSiMation, PCBoard, Avatar, TundraDraw (not RIP, HTML or
// source text, where it is pixels or nothing).
bool SauceHasWidth(int dataType, int fileType) {
  return dataType == kSauceCharacter &&
         (fileType <= 2 || fileType == kSaucePcboard || fileType == kSauceAvatar || fileType == 8);
}

// The flags byte carries iCE only for ASCII, ANSi, ANSiMation and BinaryText.
bool SauceHasIce(int dataType, int fileType) {
  return (dataType == kSauceCharacter && fileType <= 2) || dataType == kSauceBinaryText;
}

// A text of the record as --info shows it: its bytes are code page 437, so
// as their characters in UTF-8 where the terminal takes UTF-8, else every
// byte past ASCII as \xHH; controls escaped either way.
void SauceAppendText(std::string& table, std::string_view value, bool utf8) {
  if (utf8) {
    ShownAppend(table, Cp437ToUtf8(value));
    return;
  }
  // A byte at a time, so that no run of bytes past ASCII reads as UTF-8: a
  // lone one is always shown as \xHH.
  for (const char c : value) ShownAppend(table, std::string_view(&c, 1));
}

void SauceAddField(std::string& table, std::string_view label, std::string_view value,
                   bool utf8) {
  table += "  ";
  table += label;
  table.append(10 - label.size(), ' ');
  if (value.empty()) {
    table += '-';
  } else {
    SauceAppendText(table, value, utf8);
  }
  table += '\n';
}

}  // namespace

std::size_t SauceTailStart(std::string_view end) {
  constexpr std::string_view kRecordId = "SAUCE00";
  std::size_t start = std::min(end.find(kRecordId), end.find(kSauceCommentId));
  // A mark cut off by the end: the last bytes begin one.
  for (std::size_t at = end.size() > kRecordId.size() ? end.size() - kRecordId.size() + 1 : 0;
       at < end.size() && at < start; ++at) {
    const std::string_view rest = end.substr(at);
    if (kRecordId.substr(0, rest.size()) == rest ||
        kSauceCommentId.substr(0, rest.size()) == rest) {
      start = at;
    }
  }
  return std::min(start, end.size());
}

SauceRecord SauceRead(std::string_view end) {
  SauceRecord record;
  if (end.size() < kSauceRecordSize) return record;
  const std::string_view raw = end.substr(end.size() - kSauceRecordSize);
  if (raw.substr(0, 7) != "SAUCE00") return record;
  record.present = true;
  record.size = kSauceRecordSize;
  record.title = TextPrintable(raw.substr(kSauceTitle, 35));
  record.author = TextPrintable(raw.substr(kSauceAuthor, 20));
  record.group = TextPrintable(raw.substr(kSauceGroup, 20));
  record.date = SauceDate(raw.substr(kSauceDate, 8));
  record.dataType = SauceByte(raw, kSauceDataType);
  record.fileType = SauceByte(raw, kSauceFileType);
  const int tInfo1 = SauceByte(raw, kSauceTInfo1) | SauceByte(raw, kSauceTInfo1 + 1) << 8;
  if (SauceHasWidth(record.dataType, record.fileType)) record.width = tInfo1;
  // BinaryText keeps half its width in the file type; where that is 0,
  // some tools wrote the width into the first number instead.
  if (record.dataType == kSauceBinaryText) {
    record.width = record.fileType != 0 ? 2 * record.fileType : tInfo1;
  }
  record.ice =
      SauceHasIce(record.dataType, record.fileType) && (SauceByte(raw, kSauceFlags) & 1) != 0;
  record.font = TextPrintable(raw.substr(kSauceFont, 22));

  // The block is trusted only where the count says and its mark stands;
  // otherwise the bytes before the record are left to the picture.
  const std::size_t lines = static_cast<std::size_t>(SauceByte(raw, kSauceComments));
  const std::size_t block = kSauceCommentId.size() + lines * kSauceCommentLine;
  if (lines > 0 && block <= end.size() - kSauceRecordSize) {
    const std::string_view bytes = end.substr(end.size() - kSauceRecordSize - block, block);
    if (bytes.substr(0, kSauceCommentId.size()) == kSauceCommentId) {
      record.size += block;
      for (std::size_t i = 0; i < lines; ++i) {
        record.comments.push_back(TextPrintable(
            bytes.substr(kSauceCommentId.size() + i * kSauceCommentLine, kSauceCommentLine)));
      }
    }
  }
  return record;
}

std::string SauceCredit(const SauceRecord& record) {
  std::string names = record.author;
  if (!names.empty() && !record.group.empty()) names += " / ";
  names += record.group;
  std::string line;
  if (!record.title.empty()) {
    line = "\"" + record.title + "\"";
    if (!names.empty()) line += " by " + names;
  } else if (!names.empty()) {
    line = "By " + names;
  } else if (!record.date.empty()) {
    return "' Dated " + record.date;
  } else {
    return "";
  }
  if (!record.date.empty()) line += ", " + record.date;
  return "' " + line;
}

std::string SauceWidthNote(const SauceRecord& record, int columns) {
  if (record.width == 0 || record.width == columns) return "";
  return "the picture was drawn for " + std::to_string(record.width) +
         " columns and is converted on " + std::to_string(columns);
}

int SauceFontRows(const SauceRecord& record) {
  const std::string_view font = record.font;
  for (const auto& [name, rows] : {std::pair<std::string_view, int>{"IBM VGA50", 50},
                                   std::pair<std::string_view, int>{"IBM EGA43", 43}}) {
    if (font.substr(0, name.size()) == name && (font.size() == name.size() || font[name.size()] == ' ')) {
      return rows;
    }
  }
  return 0;
}

std::string SauceInfo(std::string_view name, const SauceRecord& record, bool utf8) {
  std::string table = ShownName(name);
  if (!record.present) return table + ": no SAUCE record\n";
  table += '\n';
  SauceAddField(table, "title", record.title, utf8);
  SauceAddField(table, "author", record.author, utf8);
  SauceAddField(table, "group", record.group, utf8);
  SauceAddField(table, "date", record.date, utf8);
  SauceAddField(table, "width", record.width == 0 ? "" : std::to_string(record.width), utf8);
  SauceAddField(table, "iCE", record.ice ? "yes" : "no", utf8);
  SauceAddField(table, "font", record.font, utf8);
  SauceAddField(table, "comments",
                record.comments.empty() ? "" : std::to_string(record.comments.size()), utf8);
  for (const std::string& comment : record.comments) {
    if (!comment.empty()) {
      table.append(12, ' ');
      SauceAppendText(table, comment, utf8);
    }
    table += '\n';
  }
  return table;
}
