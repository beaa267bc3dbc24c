#pragma once
// Texts on the screen are code page 866 bytes; a TextView is a read-only run of them.

#include <cstdint>
#include <span>

namespace tervane {

using TextView = std::span<const std::uint8_t>;

}  // namespace tervane
