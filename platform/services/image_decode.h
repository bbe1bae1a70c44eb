#pragma once

// Decoding of the encoded images pages hand over: PNG (libpng) and JPEG (libjpeg-turbo), told apart
// by their leading bytes.

#include <cstdint>
#include <vector>

#include "framework/result.h"

namespace services {

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

// Images of more pixels than this are refused before their pixels are decoded.
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = std::uint64_t{1} << 26;

fw::Result<RgbaImage> decode_image(const std::vector<std::uint8_t>& bytes);

}  // namespace services
