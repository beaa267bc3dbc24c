#pragma once
// Code page 866, the PC's Cyrillic character set, both ways with Unicode.
//
// The program's texts are written in UTF-8 in the source and become code page 866 at
// compile time: "Ошибка"_866 is a constant of code page 866 bytes, and a character that
// has no code page 866 form stops the build.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace tervane {

namespace cp866_detail {

// Unicode form of each code page 866 byte as the PC shows it, glyphs below 0x20 included.
inline constexpr std::array<char32_t, 256> Glyphs = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 80
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 88
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 90
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 98
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // A0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // E0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // E8
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  // F8
};

// Control characters and DEL also stand for themselves, so that "\r\n" in a text is CR LF.
constexpr std::optional<std::uint8_t> fromUnicode(char32_t c) {
  if (c < 0x20 || c == 0x7F) return static_cast<std::uint8_t>(c);
  for (std::size_t i = 0; i < Glyphs.size(); ++i) {
    if (Glyphs[i] == c) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

// Decodes the UTF-8 sequence at s[i], advancing i; nullopt for a malformed sequence.
constexpr std::optional<char32_t> decodeUtf8(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  int extra = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    c = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    c = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (i + extra >= s.size()) return std::nullopt;
  for (int k = 1; k <= extra; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  i += extra + 1;
  return c;
}

template <std::size_t N>
struct Utf8Source {
  char chars[N]{};
  consteval Utf8Source(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) chars[i] = s[i];
  }
  constexpr std::string_view view() const { return {chars, N - 1}; }
};

template <Utf8Source S>
consteval std::size_t characterCount() {
  std::size_t count = 0;
  for (std::size_t i = 0; i < S.view().size(); ++count) {
    if (!decodeUtf8(S.view(), i)) throw "malformed UTF-8 in a text";
  }
  return count;
}

}  // namespace cp866_detail

// A code page 866 text made at compile time.
template <std::size_t N>
struct Cp866Text {
  std::array<std::uint8_t, N> bytes{};
  constexpr std::size_t size() const { return N; }
  constexpr operator TextView() const { return TextView(bytes.data(), N); }
};

namespace cp866_detail {

template <Utf8Source S>
consteval auto encode() {
  Cp866Text<characterCount<S>()> text;
  std::size_t i = 0;
  for (auto& out : text.bytes) {
    const auto c = decodeUtf8(S.view(), i);
    const auto b = fromUnicode(*c);
    if (!b) throw "a character of this text has no code page 866 form";
    out = *b;
  }
  return text;
}

// One constant per text, so that a view of a literal never outlives its bytes.
template <Utf8Source S>
inline constexpr auto Constant = encode<S>();

}  // namespace cp866_detail

template <cp866_detail::Utf8Source S>
consteval const Cp866Text<cp866_detail::characterCount<S>()>& operator""_866() {
  return cp866_detail::Constant<S>;
}

// The Unicode character that the PC shows for a code page 866 byte.
constexpr char32_t cp866ToUnicode(std::uint8_t b) { return cp866_detail::Glyphs[b]; }

// The code page 866 byte of a Unicode character, if it has one.
constexpr std::optional<std::uint8_t> unicodeToCp866(char32_t c) {
  return cp866_detail::fromUnicode(c);
}

// UTF-8 for a code page 866 text, as it looks on the PC screen.
std::string cp866ToUtf8(TextView text);

// Code page 866 for outside UTF-8 text (a device path, a system message); characters
// without a code page 866 form become "?".
std::string utf8ToCp866(std::string_view text);

}  // namespace tervane
