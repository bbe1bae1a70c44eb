/*
 * Parses Minisign public keys and signatures and checks data against them with libsodium. The text
 * is split into lines, the base64 lines are decoded, and their bytes are copied by fixed offsets
 * into structures that hold no views of the input. Verification first compares key ids, then
 * checks the signature over the data or its hash, and last the global signature over the trusted
 * comment. The overload taking base64 strings unwraps both files and runs the same path. Each
 * failure returns its own error text, and success needs both signatures to verify.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace updater {
namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

// sodium_init returns 0 the first time and 1 when already initialised, so only a negative value is
// a failure.
fw::Result<void> ensure_sodium() {
    // sodium_init is safe to call more than once and from several threads.
    if (sodium_init() < 0) return fw::error("libsodium could not be initialised");
    return fw::ok();
}

// Splits into lines, accepting "\n" or "\r\n" endings and a final line break.
std::vector<std::string_view> split_lines(std::string_view text) {
    // The views point into the caller's text, which must outlive them. "a\r\nb\n" gives "a" and
    // "b": the last line break leaves nothing to split, so it adds no empty line.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    // Blank lines after the content are tolerated, as editors add them.
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

fw::Result<std::vector<std::uint8_t>> decode_bytes(std::string_view text) {
    // Three bytes for each full group of four characters, plus three for a partial group. 56
    // characters reserve 45 bytes; the real length replaces that after decoding.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t len = 0;
    const char* end = nullptr;
    // Given an end pointer, the decoder stops at the first foreign character and can still report
    // success. Comparing that pointer with the end of the text rejects trailing characters, such
    // as a space after the base64.
    if (text.empty() ||
        sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return fw::error("not valid base64");
    out.resize(len);
    return out;
}

// The destination's size sets how many bytes are read, so callers must check the source length
// first.
template <std::size_t N>
void copy_to(std::array<std::uint8_t, N>& dest, const std::uint8_t* src) {
    std::memcpy(dest.data(), src, N);
}

}  // namespace

fw::Result<std::string> decode_base64(std::string_view text) {
    auto bytes = decode_bytes(text);
    if (!bytes) return std::move(bytes).take_error();
    return std::string(bytes->begin(), bytes->end());
}

std::string encode_base64(std::string_view bytes) {
    // The encoded length includes a terminating NUL: 3 bytes give 5, and the string returned has 4
    // characters.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

std::string minisign_key_id_text(const std::array<std::uint8_t, 8>& key_id) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    // The id is printed from its last byte to its first, as a little-endian number: bytes 01 02 03
    // 04 05 06 07 08 read "0807060504030201".
    for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) {
        out += HEX[*it >> 4];
        out += HEX[*it & 0xf];
    }
    return out;
}

fw::Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
    auto lines = split_lines(file_text);
    if (lines.size() != 2)
        return fw::error("The public key must have two lines: a comment and the key.");
    if (!lines[0].starts_with(UNTRUSTED_PREFIX))
        return fw::error("The public key's first line must start with \"untrusted comment: \".");
    auto bytes = decode_bytes(lines[1]);
    if (!bytes) return fw::error("The public key line is not valid base64.");
    // 42 is 2 algorithm bytes, 8 of key id and 32 of key, which gives the offsets 2 and 10 below.
    // The exact length keeps those copies inside the buffer.
    if (bytes->size() != 42) return fw::error("The public key line has the wrong length.");
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return fw::error("The public key is not an Ed25519 Minisign key.");
    MinisignPublicKey key;
    copy_to(key.key_id, bytes->data() + 2);
    copy_to(key.key, bytes->data() + 10);
    return key;
}

fw::Result<MinisignSignature> parse_minisign_signature(std::string_view file_text) {
    auto lines = split_lines(file_text);
    if (lines.size() != 4)
        return fw::error(
            "The signature must have four lines: a comment, the signature, a trusted comment and "
            "the global "
            "signature.");
    if (!lines[0].starts_with(UNTRUSTED_PREFIX))
        return fw::error("The signature's first line must start with \"untrusted comment: \".");
    if (!lines[2].starts_with(TRUSTED_PREFIX))
        return fw::error("The signature's third line must start with \"trusted comment: \".");

    auto sig = decode_bytes(lines[1]);
    if (!sig) return fw::error("The signature line is not valid base64.");
    // 2 algorithm bytes, 8 of key id and 64 of signature make 74.
    if (sig->size() != 74) return fw::error("The signature line has the wrong length.");
    MinisignSignature out;
    // The two algorithms differ only in the case of the second letter. Other values are refused,
    // so a signature that is returned has its algorithm set.
    if ((*sig)[0] == 'E' && (*sig)[1] == 'd')
        out.algorithm = MinisignAlgorithm::Legacy;
    else if ((*sig)[0] == 'E' && (*sig)[1] == 'D')
        out.algorithm = MinisignAlgorithm::Prehashed;
    else
        return fw::error("The signature uses an unknown algorithm.");
    copy_to(out.key_id, sig->data() + 2);
    copy_to(out.signature, sig->data() + 10);

    // The prefix is dropped because the global signature covers only the text after it.
    out.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));

    auto global = decode_bytes(lines[3]);
    if (!global) return fw::error("The global signature line is not valid base64.");
    if (global->size() != 64) return fw::error("The global signature line has the wrong length.");
    copy_to(out.global_signature, global->data());
    return out;
}

fw::Result<void> verify_minisign(std::span<const std::uint8_t> data,
                                 const MinisignSignature& signature, const MinisignPublicKey& key) {
    FW_TRY(ensure_sodium());
    // Comparing ids tells a wrong key apart from changed data in the error; the signature checks
    // below still decide whether the data is accepted.
    if (signature.key_id != key.key_id)
        return fw::error("The signature was made with another key (key id " +
                         minisign_key_id_text(signature.key_id) + ", expected " +
                         minisign_key_id_text(key.key_id) + ").");

    bool good = false;
    if (signature.algorithm == MinisignAlgorithm::Prehashed) {
        // Here the signed message is the 64-byte BLAKE2b hash of the data, without a key; the
        // legacy form signs the data itself.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
        good = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                           key.key.data()) == 0;
    } else {
        good = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(),
                                           key.key.data()) == 0;
    }
    if (!good) return fw::error("The signature does not match the data.");

    // The global signature's message is the 64 signature bytes followed by the comment, so a
    // 10-character comment makes 74 bytes. This ties the comment to this one signature, and a
    // comment moved from another fails.
    std::vector<std::uint8_t> global_message(signature.signature.begin(),
                                             signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                          signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                    global_message.size(), key.key.data()) != 0)
        return fw::error("The global signature over the trusted comment does not verify.");
    return fw::ok();
}

fw::Result<void> verify_minisign(std::span<const std::uint8_t> data, std::string_view signature_b64,
                                 std::string_view pubkey_b64) {
    FW_TRY(ensure_sodium());
    // Base64 is undone twice: here for the whole key file, then in the parser for the key line
    // inside it. The signature goes the same way.
    auto key_text = decode_base64(pubkey_b64);
    if (!key_text) return fw::error("The public key is not valid base64.");
    auto key = FW_TRY(parse_minisign_public_key(*key_text));
    auto sig_text = decode_base64(signature_b64);
    if (!sig_text) return fw::error("The signature is not valid base64.");
    auto signature = FW_TRY(parse_minisign_signature(*sig_text));
    return verify_minisign(data, signature, key);
}

}  // namespace updater
