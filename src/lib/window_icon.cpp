/*
 * Loads the default window icon in one of two ways, chosen at compile time. On Windows the
 * executable's icon resource is loaded at the system's large-icon size and converted to RGBA
 * pixels; elsewhere the given PNG bytes are passed on undecoded.
 */
#include "window_icon.h"

#ifdef _WIN32
#include <windows.h>

#include <vector>
#endif

namespace shell {

// For example 48 stays 48, while 0 and negative values become 32.
int large_icon_size(int reported) { return reported < 1 ? 32 : reported; }

#ifdef _WIN32

namespace {

constexpr int ICON_RESOURCE = 32512;

// Reads the colour bitmap of an icon as top-down RGBA pixels.
std::optional<fw::Icon> icon_pixels(HICON icon) {
    ICONINFO info{};
    // GetIconInfo creates new bitmaps that the caller owns, so both are deleted below, the mask
    // even when there is no colour bitmap.
    if (!GetIconInfo(icon, &info)) return std::nullopt;
    std::optional<fw::Icon> result;
    if (info.hbmColor) {  // monochrome icons are not supported
        BITMAP bitmap{};
        if (GetObjectW(info.hbmColor, sizeof bitmap, &bitmap)) {
            BITMAPINFO bmi{};
            bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
            bmi.bmiHeader.biWidth = bitmap.bmWidth;
            // A negative height asks GetDIBits for rows from the top down; a positive one would
            // give the image upside down.
            bmi.bmiHeader.biHeight = -bitmap.bmHeight;
            bmi.bmiHeader.biPlanes = 1;
            bmi.bmiHeader.biBitCount = 32;
            bmi.bmiHeader.biCompression = BI_RGB;
            // Four bytes a pixel: a 32 by 32 icon takes 4096 bytes.
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(bitmap.bmWidth) *
                                             bitmap.bmHeight * 4);
            HDC dc = GetDC(nullptr);
            if (GetDIBits(dc, info.hbmColor, 0, bitmap.bmHeight, pixels.data(), &bmi,
                          DIB_RGB_COLORS)) {
                // GDI delivers blue, green, red, alpha; swapping the first and third byte of each
                // pixel gives RGBA.
                for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
                    std::swap(pixels[i], pixels[i + 2]);
                result = fw::Icon{fw::Icon::Encoding::Rgba, std::move(pixels),
                                  static_cast<std::uint32_t>(bitmap.bmWidth),
                                  static_cast<std::uint32_t>(bitmap.bmHeight)};
            }
            ReleaseDC(nullptr, dc);
        }
        DeleteObject(info.hbmColor);
    }
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return result;
}

}  // namespace

std::optional<fw::Icon> load_default_window_icon(std::span<const std::uint8_t> /*png*/) {
    const int width = large_icon_size(GetSystemMetrics(SM_CXICON));
    const int height = large_icon_size(GetSystemMetrics(SM_CYICON));
    HICON icon =
        static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(ICON_RESOURCE),
                                      IMAGE_ICON, width, height, LR_DEFAULTCOLOR));
    if (!icon) return std::nullopt;
    std::optional<fw::Icon> result = icon_pixels(icon);
    // The icon was loaded without LR_SHARED, so it has to be destroyed here; icon_pixels has
    // copied the pixels by then.
    DestroyIcon(icon);
    return result;
}

#else

std::optional<fw::Icon> load_default_window_icon(std::span<const std::uint8_t> png) {
    if (png.empty()) return std::nullopt;
    // The size stays 0 by 0 because the PNG is not decoded here.
    return fw::Icon{fw::Icon::Encoding::Png, {png.begin(), png.end()}, 0, 0};
}

#endif

}  // namespace shell
