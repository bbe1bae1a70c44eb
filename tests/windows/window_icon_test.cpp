// The default window icon read from the executable's icon resource 32512 (window_icon_test.rc).

#include <windows.h>

#include "lib/window_icon.h"

#include <gtest/gtest.h>

#include <array>

namespace shell {
namespace {

// Reads the four bytes of the pixel in column x, row y, with no bounds check, so callers confirm
// the buffer's size first.
std::array<std::uint8_t, 4> pixel(const fw::Icon& icon, std::uint32_t x, std::uint32_t y) {
    // Rows follow one another without padding, four bytes a pixel: at width 32, pixel (0, 31)
    // starts at byte 31 * 32 * 4 = 3968.
    const std::size_t at = (static_cast<std::size_t>(y) * icon.width + x) * 4;
    return {icon.bytes[at], icon.bytes[at + 1], icon.bytes[at + 2], icon.bytes[at + 3]};
}

TEST(WindowIcon, ResourceIconIsReadTopDownAsRgba) {
    const std::optional<fw::Icon> icon = load_default_window_icon({});
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->encoding, fw::Icon::Encoding::Rgba);
    EXPECT_EQ(icon->width,
              static_cast<std::uint32_t>(large_icon_size(GetSystemMetrics(SM_CXICON))));
    EXPECT_EQ(icon->height,
              static_cast<std::uint32_t>(large_icon_size(GetSystemMetrics(SM_CYICON))));
    // Ends the test on a mismatch, because pixel() below would index past a shorter buffer.
    ASSERT_EQ(icon->bytes.size(), static_cast<std::size_t>(icon->width) * icon->height * 4);
    using Rgba = std::array<std::uint8_t, 4>;
    // Rows stored bottom-up, or bytes left in BGRA order, would each alone give {0, 0, 255, 255}
    // here.
    EXPECT_EQ(pixel(*icon, 0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(*icon, icon->width - 1, icon->height / 4), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(*icon, 0, icon->height - 1), (Rgba{0, 0, 255, 255}));
}

}  // namespace
}  // namespace shell
