#pragma once

#include <memory>

#include "services/image_decode.h"
#include "services/resources.h"

namespace services {

class ImageResource final : public Resource {
  public:
    explicit ImageResource(RgbaImage image) : image(std::move(image)) {}
    const RgbaImage image;
};

// Images held for pages: made from RGBA pixels ("new" {rgba, width, height}), from encoded bytes
// ("from_bytes" {bytes}) or from a file ("from_path" {path}), each answering the resource id; read
// back with "size" {rid} ({width, height}) and "rgba" {rid} (the pixels). Freed through
// "resources".
class ImageService final : public fw::PageService {
  public:
    explicit ImageService(std::shared_ptr<ResourceTable> table) : m_table(std::move(table)) {}
    std::string_view name() const override { return "image"; }
    void call(const fw::AppHandle& app, const fw::PageCall& call, fw::Reply reply) override;

  private:
    fw::Result<fw::Json> answer(const fw::PageCall& call);

    std::shared_ptr<ResourceTable> m_table;
};

// Files larger than this are not read as images.
inline constexpr std::uintmax_t MAX_IMAGE_FILE_BYTES = std::uintmax_t{64} << 20;

}  // namespace services
