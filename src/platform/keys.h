#pragma once
// The key codes of a PC keyboard as readKey gives them. An extended key arrives as
// ExtendedKey followed by its scan code.

#include <cstdint>

namespace tervane::key {

inline constexpr std::uint8_t ExtendedKey = 0x00;
inline constexpr std::uint8_t Backspace = 0x08;
inline constexpr std::uint8_t Tab = 0x09;
inline constexpr std::uint8_t Enter = 0x0D;
inline constexpr std::uint8_t Esc = 0x1B;
inline constexpr std::uint8_t Space = 0x20;

// Scan codes, after ExtendedKey.
inline constexpr std::uint8_t F1 = 0x3B;  // F1 to F10 are 0x3B to 0x44
inline constexpr std::uint8_t F10 = 0x44;
inline constexpr std::uint8_t Home = 0x47;
inline constexpr std::uint8_t Up = 0x48;
inline constexpr std::uint8_t PageUp = 0x49;
inline constexpr std::uint8_t Left = 0x4B;
inline constexpr std::uint8_t Right = 0x4D;
inline constexpr std::uint8_t End = 0x4F;
inline constexpr std::uint8_t Down = 0x50;
inline constexpr std::uint8_t PageDown = 0x51;
inline constexpr std::uint8_t Insert = 0x52;
inline constexpr std::uint8_t Delete = 0x53;

}  // namespace tervane::key
