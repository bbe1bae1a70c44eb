#include "framework/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>

namespace {

std::vector<std::uint8_t> compress(const std::string& text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(
        BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(Assets, LooksUpTheExactPathAndDecompresses) {
    // Larger than one 4096-byte step of the decoder.
    std::string page = "<!DOCTYPE html>";
    // Gives 20905 bytes (15 + 2000 * 7 tag characters + 6890 digits), so the decoder needs more
    // than five steps.
    for (int i = 0; i < 2000; ++i) page += "<p>" + std::to_string(i) + "</p>";
    const auto stored = compress(page);
    const fw::AssetEntry entries[] = {{"/index.html", stored}};
    const fw::Assets assets(entries);

    auto found = assets.get("/index.html");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(as_text(*found), page);
    for (const char* path : {"index.html", "/index.htm", "/index.html ", "/INDEX.HTML", ""})
        EXPECT_FALSE(assets.get(path).has_value()) << path;
}

TEST(Assets, CorruptOrTruncatedDataYieldsNothing) {
    const auto good = compress(std::string(10000, 'x') + "tail");
    std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    std::vector<std::uint8_t> corrupt = good;
    corrupt[0] ^= 0xff;
    corrupt[1] ^= 0xff;
    std::vector<std::uint8_t> trailing = good;
    // The stream itself is whole here; the one byte left over after its end must be enough to
    // refuse it.
    trailing.push_back(0);
    std::vector<std::uint8_t> empty;

    for (const std::vector<std::uint8_t>* bytes : {&truncated, &corrupt, &trailing, &empty}) {
        const fw::AssetEntry entries[] = {{"/index.html", *bytes}};
        EXPECT_FALSE(fw::Assets(entries).get("/index.html").has_value());
    }
}

}  // namespace
