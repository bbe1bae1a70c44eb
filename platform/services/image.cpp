#include "services/image.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "services/args.h"
#include "services/framework_names.h"

namespace services {
namespace {

Result<RgbaImage> from_rgba(const Json& args) {
    const std::uint64_t width = FW_TRY(uint_arg(args, "width", MAX_IMAGE_PIXELS));
    const std::uint64_t height = FW_TRY(uint_arg(args, "height", MAX_IMAGE_PIXELS));
    if (width == 0 || height == 0)
        return error("an image needs a width and a height of at least 1");
    if (width * height > MAX_IMAGE_PIXELS) return error("the image is too large");
    std::vector<std::uint8_t> rgba = FW_TRY(bytes_arg(args, "rgba"));
    if (rgba.size() != width * height * 4)
        return error("\"rgba\" holds " + std::to_string(rgba.size()) + " bytes, " +
                     std::to_string(width) + "x" + std::to_string(height) + " pixels need " +
                     std::to_string(width * height * 4));
    return RgbaImage{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                     std::move(rgba)};
}

Result<std::vector<std::uint8_t>> read_image_file(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return error("cannot read \"" + path + "\": " + ec.message());
    if (size > MAX_IMAGE_FILE_BYTES)
        return error("cannot read \"" + path + "\": the file is too large");
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) return error("cannot read \"" + path + "\"");
    return bytes;
}

}  // namespace

Result<Json> ImageService::answer(const PageCall& call) {
    const std::string& op = call.operation;
    std::optional<RgbaImage> made;
    if (op == "new") {
        made = FW_TRY(from_rgba(call.args));
    } else if (op == "from_bytes") {
        made = FW_TRY(decode_image(FW_TRY(bytes_arg(call.args, "bytes"))));
    } else if (op == "from_path") {
        made = FW_TRY(decode_image(FW_TRY(read_image_file(FW_TRY(string_arg(call.args, "path"))))));
    } else if (op == "size" || op == "rgba") {
        std::shared_ptr<ImageResource> held =
            FW_TRY(find_resource<ImageResource>(*m_table, call.args, "image"));
        if (op == "rgba") return bytes_json(held->image.rgba);
        return Json{{"width", held->image.width}, {"height", held->image.height}};
    } else {
        return unknown_operation(name(), op);
    }
    return Json(m_table->add(std::make_shared<ImageResource>(std::move(*made))));
}

void ImageService::call(const AppHandle& /*app*/, const PageCall& call, Reply reply) {
    reply(answer(call));
}

}  // namespace services
