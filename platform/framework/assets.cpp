/*
 * Finds an embedded file by its exact path and unpacks its Brotli data into a new buffer. get()
 * scans the table in order and passes the first match to decompress(), which gives bytes back only
 * when the whole input is one complete stream. Nothing is cached, so every hit is unpacked again
 * with a decoder state of its own.
 */
#include "assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace fw {

namespace {

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> input) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;

    constexpr std::size_t CHUNK = 4096;
    std::vector<std::uint8_t> out;
    std::array<std::uint8_t, CHUNK> buffer;
    std::size_t consumed = 0;
    for (;;) {
        // Offers at most one chunk, starting at the first byte not yet consumed: 10000 bytes go in
        // as 4096, 4096 and 1808 when each chunk is fully taken.
        std::size_t available_in = std::min(CHUNK, input.size() - consumed);
        const std::uint8_t* next_in = input.data() + consumed;
        const std::uint8_t* chunk_start = next_in;
        std::size_t available_out = buffer.size();
        std::uint8_t* next_out = buffer.data();
        BrotliDecoderResult result = BrotliDecoderDecompressStream(
            state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        consumed += static_cast<std::size_t>(next_in - chunk_start);
        out.insert(out.end(), buffer.data(), next_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                if (consumed != input.size()) return std::nullopt;  // trailing garbage
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                // Without this test the loop would keep offering zero bytes forever.
                if (consumed == input.size()) return std::nullopt;  // the data ends early
                break;
            case BROTLI_DECODER_RESULT_ERROR:
                return std::nullopt;
        }
    }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> Assets::get(std::string_view path) const {
    for (const AssetEntry& entry : m_entries) {
        if (entry.path == path) return decompress(entry.brotli);
    }
    return std::nullopt;
}

}  // namespace fw
