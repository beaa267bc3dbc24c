/*
 * Converts whole texts at run time, character by character, on top of the compile-time table and
 * decoder.
 */
#include "platform/cp866.h"

namespace tervane {

namespace {

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Three bytes are enough: the callers pass glyphs from the table, and those all lie below
    // 0x10000.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string cp866ToUtf8(TextView text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (std::uint8_t b : text) appendUtf8(out, cp866ToUnicode(b));
  return out;
}

std::string utf8ToCp866(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = cp866_detail::decodeUtf8(text, i);
    if (!c) {
      // A failed decode leaves i where it was, so this step is what keeps the loop moving.
      ++i;  // a stray byte of a malformed sequence
      out += '?';
      continue;
    }
    const auto b = unicodeToCp866(*c);
    out += b ? static_cast<char>(*b) : '?';
  }
  return out;
}

}  // namespace tervane
