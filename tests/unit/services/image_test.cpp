#include "services/image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/page_calls.h"

namespace {

using fw::Json;

std::string fixture(const char* name) { return std::string(SERVICES_FIXTURES) + "/" + name; }

std::vector<std::uint8_t> read_fixture(const char* name) {
    std::ifstream in(fixture(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ImageDecode, DecodesPngAndJpegToRgba) {
    auto png = services::decode_image(read_fixture("two_pixels.png"));
    ASSERT_TRUE(png.ok()) << png.error();
    EXPECT_EQ(png->width, 2u);
    EXPECT_EQ(png->height, 1u);
    EXPECT_EQ(png->rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 128}));

    auto jpeg = services::decode_image(read_fixture("green.jpg"));
    ASSERT_TRUE(jpeg.ok()) << jpeg.error();
    EXPECT_EQ(jpeg->width, 4u);
    EXPECT_EQ(jpeg->height, 2u);
    ASSERT_EQ(jpeg->rgba.size(), 4u * 2 * 4);
    for (std::size_t i = 0; i < jpeg->rgba.size(); i += 4) {
        EXPECT_LT(jpeg->rgba[i], 16);  // lossy: close to pure green
        EXPECT_GT(jpeg->rgba[i + 1], 239);
        EXPECT_LT(jpeg->rgba[i + 2], 16);
        EXPECT_EQ(jpeg->rgba[i + 3], 255);
    }
}

TEST(ImageDecode, RefusesDamagedOversizedAndUnknownImages) {
    std::vector<std::uint8_t> cut_png = read_fixture("two_pixels.png");
    cut_png.resize(40);
    std::vector<std::uint8_t> cut_jpeg = read_fixture("green.jpg");
    cut_jpeg.resize(20);
    const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
        {cut_png, "cannot decode the PNG image: "},
        {cut_jpeg, "cannot decode the JPEG image: "},
        {read_fixture("huge_header.png"), "the image is too large: 100000x100000 pixels"},
        {{'G', 'I', 'F', '8', '9', 'a'},
         "unsupported image format: only PNG and JPEG images can be decoded"},
        {{}, "unsupported image format: only PNG and JPEG images can be decoded"},
    };
    for (const auto& [bytes, text] : cases) {
        auto image = services::decode_image(bytes);
        ASSERT_FALSE(image.ok()) << text;
        EXPECT_TRUE(image.error().starts_with(text)) << image.error();
    }
}

class ImageServiceTest : public ::testing::Test {
  protected:
    test_support::PageCalls m_calls{fw::Context{}};
    std::shared_ptr<services::ResourceTable> m_table = std::make_shared<services::ResourceTable>();
    services::ImageService m_images{m_table};
    services::ResourcesService m_resources{m_table};
};

TEST_F(ImageServiceTest, HoldsImagesUntilTheResourceIsClosed) {
    auto made = m_calls.call(m_images, "new",
                             {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 1}, {"height", 2}});
    ASSERT_TRUE(made.ok()) << made.error();
    auto from_file = m_calls.call(m_images, "from_path", {{"path", fixture("two_pixels.png")}});
    ASSERT_TRUE(from_file.ok()) << from_file.error();
    auto from_bytes = m_calls.call(m_images, "from_bytes", {{"bytes", read_fixture("green.jpg")}});
    ASSERT_TRUE(from_bytes.ok()) << from_bytes.error();
    EXPECT_NE(*made, *from_file);

    EXPECT_EQ(*m_calls.call(m_images, "size", {{"rid", *made}}),
              (Json{{"width", 1}, {"height", 2}}));
    EXPECT_EQ(*m_calls.call(m_images, "rgba", {{"rid", *made}}), (Json{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(*m_calls.call(m_images, "size", {{"rid", *from_file}}),
              (Json{{"width", 2}, {"height", 1}}));
    EXPECT_EQ(*m_calls.call(m_images, "size", {{"rid", *from_bytes}}),
              (Json{{"width", 4}, {"height", 2}}));

    ASSERT_TRUE(m_calls.call(m_resources, "close", {{"rid", *made}}).ok());
    const std::string rid = made->dump();
    EXPECT_EQ(m_calls.call(m_images, "size", {{"rid", *made}}).error(),
              "no image with resource id " + rid);
    EXPECT_EQ(m_calls.call(m_resources, "close", {{"rid", *made}}).error(),
              "no resource with id " + rid);
    EXPECT_TRUE(m_calls.call(m_images, "rgba", {{"rid", *from_file}}).ok());
}

TEST_F(ImageServiceTest, RefusesBadArguments) {
    const std::tuple<const char*, Json, std::string> cases[] = {
        {"new",
         {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
         "\"rgba\" holds 3 bytes, 1x1 pixels need 4"},
        {"new",
         {{"rgba", Json::array()}, {"width", 0}, {"height", 1}},
         "an image needs a width and a height of at least 1"},
        {"new",
         {{"rgba", {256, 0, 0, 0}}, {"width", 1}, {"height", 1}},
         "invalid argument \"rgba\": expected an array of bytes"},
        {"new",
         {{"rgba", {1, 2, 3, 4}}, {"width", -1}, {"height", 1}},
         "invalid argument \"width\": expected a whole number from 0 to 67108864"},
        {"new",
         {{"rgba", Json::array()}, {"width", 65536}, {"height", 65536}},
         "the image is too large"},
        {"from_bytes",
         {{"bytes", "iVBORw0KGgo="}},
         "invalid argument \"bytes\": expected an array of bytes"},
        {"from_path",
         {{"path", fixture("missing.png")}},
         "cannot read \"" + fixture("missing.png") + "\": No such file or directory"},
        {"from_path",
         {{"path", fixture("")}},
         "cannot read \"" + fixture("") + "\": Is a directory"},
        {"size",
         {{"rid", "1"}},
         "invalid argument \"rid\": expected a whole number from 0 to 4294967295"},
        {"size", {{"rid", 99}}, "no image with resource id 99"},
        {"encode", Json::object(), "Command plugin:image|encode not found"},
    };
    for (const auto& [op, args, text] : cases) {
        auto answer = m_calls.call(m_images, op, args);
        ASSERT_FALSE(answer.ok()) << op << " " << args.dump();
        EXPECT_EQ(answer.error(), text);
    }
}

}  // namespace
