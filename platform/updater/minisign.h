#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "framework/result.h"

namespace updater {

// A Minisign public key: the "Ed" key of a key file.
struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

enum class MinisignAlgorithm {
    Legacy,     // "Ed": the signature covers the bytes themselves
    Prehashed,  // "ED": the signature covers the BLAKE2b-512 hash of the bytes
};

// A parsed Minisign signature file.
struct MinisignSignature {
    MinisignAlgorithm algorithm = MinisignAlgorithm::Prehashed;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// Parses the text of a public key file (untrusted comment line, key line).
fw::Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);
// Parses the text of a signature file (untrusted comment, signature, trusted comment, global
// signature).
fw::Result<MinisignSignature> parse_minisign_signature(std::string_view file_text);

// The key id as Minisign prints it: 16 upper-case hex digits of the little-endian number.
std::string minisign_key_id_text(const std::array<std::uint8_t, 8>& key_id);

// Verifies the signature over `data`: the key ids must match, the signature must cover the bytes
// (or their hash), and the global signature must cover the signature and the trusted comment.
fw::Result<void> verify_minisign(std::span<const std::uint8_t> data,
                                 const MinisignSignature& signature, const MinisignPublicKey& key);

// `signature_b64` and `pubkey_b64` are base64 encodings of the whole signature and key file texts,
// as the feed and the settings carry them.
fw::Result<void> verify_minisign(std::span<const std::uint8_t> data, std::string_view signature_b64,
                                 std::string_view pubkey_b64);

// Standard base64 (with padding) decoding; nothing for text that is not exactly that.
fw::Result<std::string> decode_base64(std::string_view text);
// Standard base64 with padding, as the edition's pubkey and the feed's signatures carry key and
// signature files.
std::string encode_base64(std::string_view bytes);

}  // namespace updater
