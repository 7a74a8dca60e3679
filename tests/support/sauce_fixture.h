// SAUCE records made byte by byte for the tests, field by field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// The fields of a record to make; texts are stored as given, padded with
/// blanks (or cut) to their field's size.
struct SauceFields {
  std::string title;
  std::string author;
  std::string group;
  std::string date = "19960801";
  std::uint32_t fileSize = 0;
  int dataType = 1;  // character
  int fileType = 1;  // ANSi
  int width = 80;
  int flags = 0;
  int comments = 0;  // the count the record claims
  std::string font;
};

/// The 128 bytes of a record with these fields.
std::string SauceBytes(const SauceFields& fields);

/// "COMNT" and each line padded with blanks (or cut) to 64 bytes.
std::string SauceCommentBlock(const std::vector<std::string>& lines);
