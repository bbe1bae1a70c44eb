#include "services/image_decode.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <string>

#include "services/framework_names.h"

namespace services {
namespace {

Error too_large(std::uint64_t width, std::uint64_t height) {
    return error("the image is too large: " + std::to_string(width) + "x" + std::to_string(height) +
                 " pixels");
}

Result<RgbaImage> decode_png(const std::vector<std::uint8_t>& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return error(std::string("cannot decode the PNG image: ") + image.message);
    if (std::uint64_t{image.width} * image.height > MAX_IMAGE_PIXELS) {
        png_image_free(&image);
        return too_large(image.width, image.height);
    }
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr))
        return error(std::string("cannot decode the PNG image: ") + image.message);
    return out;
}

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to the
// decoding function with the message.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool oversized;
};

void jpeg_error_exit_cb(j_common_ptr info) {
    auto* err = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

void jpeg_quiet_cb(j_common_ptr /*info*/) {}

// Everything that changes after setjmp lives in the caller's frame, so the jump leaves it intact.
// Fills `out` or returns false with the message in `err`.
bool decode_jpeg_into(const std::vector<std::uint8_t>& bytes, jpeg_decompress_struct& info,
                      JpegError& err, RgbaImage& out) {
    if (setjmp(err.jump)) return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (std::uint64_t{info.image_width} * info.image_height > MAX_IMAGE_PIXELS) {
        err.oversized = true;
        return false;
    }
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    out.width = info.output_width;
    out.height = info.output_height;
    out.rgba.resize(std::size_t{out.width} * out.height * 4);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.rgba.data() + std::size_t{info.output_scanline} * out.width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

Result<RgbaImage> decode_jpeg(const std::vector<std::uint8_t>& bytes) {
    jpeg_decompress_struct info{};
    JpegError err{};
    info.err = jpeg_std_error(&err.manager);
    err.manager.error_exit = jpeg_error_exit_cb;
    err.manager.output_message = jpeg_quiet_cb;
    RgbaImage out;
    const bool decoded = decode_jpeg_into(bytes, info, err, out);
    const std::uint64_t width = info.image_width, height = info.image_height;
    jpeg_destroy_decompress(&info);
    if (decoded) return out;
    if (err.oversized) return too_large(width, height);
    return error(std::string("cannot decode the JPEG image: ") + err.message);
}

}  // namespace

Result<RgbaImage> decode_image(const std::vector<std::uint8_t>& bytes) {
    static constexpr std::uint8_t PNG_MAGIC[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr std::uint8_t JPEG_MAGIC[] = {0xFF, 0xD8, 0xFF};
    auto starts_with = [&](const auto& magic) {
        return bytes.size() >= sizeof magic &&
               std::equal(std::begin(magic), std::end(magic), bytes.begin());
    };
    if (starts_with(PNG_MAGIC)) return decode_png(bytes);
    if (starts_with(JPEG_MAGIC)) return decode_jpeg(bytes);
    return error("unsupported image format: only PNG and JPEG images can be decoded");
}

}  // namespace services
