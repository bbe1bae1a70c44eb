/*
 * Checks Minisign verification against fixture files, then the separate rule that ties a
 * signature's trusted comment to the release a feed names. Signatures and keys are passed as
 * base64 of a whole Minisign file, whose own lines hold base64 again, so the helpers decode,
 * change one line or byte, and encode both layers anew. Each refusal is matched by its full
 * message, which shows at what stage the input was turned down. The release check does not verify
 * anything by itself and relies on verify_minisign being called as well.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "support/minisign_fixtures.h"
#include "updater/updater.h"

namespace {

using namespace updater_test;
using updater::decode_base64;
using updater::verify_minisign;

// The key id as text, eight bytes in 16 hex digits. The "another key" message further down spells
// out the same id, so a new key1 fixture means changing both.
constexpr const char* KEY1_ID = "A473F61FA4D08D6E";

// Replaces line `index` (from 0) of a file text.
std::string with_line(const std::string& text, std::size_t index, const std::string& line) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl - start));
        start = nl == std::string::npos ? text.size() : nl + 1;
    }
    lines.at(index) = line;
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// Returns one line without its newline, counting from 0. The text must hold at least `index`
// newlines. A last line without a newline is returned up to the end of the text.
std::string line(const std::string& text, std::size_t index) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
}

// The signature line's bytes with `change` applied, re-encoded.
std::string signature_with(const std::function<void(std::string&)>& change) {
    auto text = read_text("prehashed.minisig");
    auto bytes = decode_base64(line(text, 1)).value();
    // The decoded line is 74 bytes: two for the algorithm, eight for the key id and 64 for the
    // signature. A change to byte 1 therefore hits the algorithm, and one to byte 20 the signature
    // itself.
    change(bytes);
    return base64(with_line(text, 1, base64(bytes)));
}

// The two fixtures cover both signing modes: a legacy signature is made over the data itself, a
// pre-hashed one over its BLAKE2b hash.
TEST(Minisign, AcceptsGoodSignatures) {
    auto package = read_bytes("package.bin");
    auto pubkey = fixture_base64("key1.pub");
    for (const char* sig : {"prehashed.minisig", "legacy.minisig"}) {
        SCOPED_TRACE(sig);
        auto result = verify_minisign(package, fixture_base64(sig), pubkey);
        EXPECT_TRUE(result.ok()) << result.error();
    }
    // Line ends written by another platform's editor.
    std::string crlf;
    // Every line end becomes CR LF before the file is encoded again, so the parser has to drop the
    // CR from comments and base64 lines alike.
    for (char c : read_text("prehashed.minisig"))
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    auto result = verify_minisign(package, base64(crlf), pubkey);
    EXPECT_TRUE(result.ok()) << result.error();
}

TEST(Minisign, ParsesWhatMinisignWrites) {
    auto legacy = updater::parse_minisign_signature(read_text("legacy.minisig"));
    ASSERT_TRUE(legacy.ok()) << legacy.error();
    EXPECT_EQ(legacy->algorithm, updater::MinisignAlgorithm::Legacy);
    EXPECT_EQ(updater::minisign_key_id_text(legacy->key_id), KEY1_ID);
    // The parsed comment comes without its "trusted comment: " prefix. The global signature covers
    // this text, while the first, untrusted comment is covered by no signature.
    EXPECT_EQ(legacy->trusted_comment, "test package, legacy");

    auto prehashed = updater::parse_minisign_signature(read_text("prehashed.minisig"));
    ASSERT_TRUE(prehashed.ok()) << prehashed.error();
    EXPECT_EQ(prehashed->algorithm, updater::MinisignAlgorithm::Prehashed);
    EXPECT_EQ(prehashed->trusted_comment, "test package, pre-hashed");

    auto key = updater::parse_minisign_public_key(read_text("key1.pub"));
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(updater::minisign_key_id_text(key->key_id), KEY1_ID);
}

// Filled by position, and four of the fields are plain strings, so a swapped signature and key
// would still compile. The package is a file name, while the signature and key are the content
// itself.
struct BadCase {
    const char* name;
    std::string package;    // fixture name of the data
    std::string signature;  // base64 as the feed carries it
    std::string pubkey;     // base64 as the settings carry it
    std::string message;
};

TEST(Minisign, RefusesEveryKindOfBadInput) {
    auto good_sig = fixture_base64("prehashed.minisig");
    auto key1 = fixture_base64("key1.pub");
    // The decoded texts serve the cases that alter a single line, the base64 forms above those
    // that damage the outer encoding.
    auto sig_text = read_text("prehashed.minisig");
    auto key_text = read_text("key1.pub");
    // Most length cases keep the base64 valid so that they get past decoding: 52 characters of the
    // key line give 39 bytes where 42 are needed, and 63 bytes stand in for a 64-byte global
    // signature. "RX" in place of the usual "RW" turns the algorithm bytes "Ed" into "Et" and
    // leaves the length alone. The flipped bit also upsets the global signature, which covers the
    // first one, so its message shows that the data is checked first.
    const BadCase cases[] = {
        {"another key", "package.bin", fixture_base64("other-key.minisig"), key1,
         "The signature was made with another key (key id 41889BE271E567A7, expected "
         "A473F61FA4D08D6E)."},
        {"changed byte, pre-hashed", "package-changed.bin", good_sig, key1,
         "The signature does not match the data."},
        {"changed byte, legacy", "package-changed.bin", fixture_base64("legacy.minisig"), key1,
         "The signature does not match the data."},
        {"changed trusted comment", "package.bin", fixture_base64("changed-comment.minisig"), key1,
         "The global signature over the trusted comment does not verify."},
        {"truncated signature base64", "package.bin", good_sig.substr(0, good_sig.size() - 1), key1,
         "The signature is not valid base64."},
        {"garbage signature base64", "package.bin", "not*base64!", key1,
         "The signature is not valid base64."},
        {"empty signature", "package.bin", "", key1, "The signature is not valid base64."},
        {"truncated signature file", "package.bin",
         base64(sig_text.substr(0, sig_text.size() - 30)), key1,
         "The global signature line is not valid base64."},
        {"signature file cut after two lines", "package.bin",
         base64(sig_text.substr(0, sig_text.find("trusted comment: "))), key1,
         "The signature must have four lines: a comment, the signature, a trusted comment and the "
         "global signature."},
        {"no untrusted comment", "package.bin", base64(with_line(sig_text, 0, "comment: x")), key1,
         "The signature's first line must start with \"untrusted comment: \"."},
        {"no trusted comment prefix", "package.bin", base64(with_line(sig_text, 2, "comment: x")),
         key1, "The signature's third line must start with \"trusted comment: \"."},
        {"garbage signature line", "package.bin", base64(with_line(sig_text, 1, "%%%")), key1,
         "The signature line is not valid base64."},
        {"short signature line", "package.bin",
         signature_with([](std::string& b) { b.pop_back(); }), key1,
         "The signature line has the wrong length."},
        {"unknown algorithm", "package.bin", signature_with([](std::string& b) { b[1] = 'x'; }),
         key1, "The signature uses an unknown algorithm."},
        {"flipped signature bit", "package.bin", signature_with([](std::string& b) { b[20] ^= 1; }),
         key1, "The signature does not match the data."},
        {"short global signature", "package.bin",
         base64(with_line(sig_text, 3, base64(std::string(63, 'x')))), key1,
         "The global signature line has the wrong length."},
        {"garbage public key base64", "package.bin", good_sig, "****",
         "The public key is not valid base64."},
        {"truncated public key base64", "package.bin", good_sig, key1.substr(0, key1.size() - 2),
         "The public key is not valid base64."},
        {"public key without comment", "package.bin", good_sig, base64(line(key_text, 1)),
         "The public key must have two lines: a comment and the key."},
        {"public key comment prefix", "package.bin", good_sig,
         base64(with_line(key_text, 0, "comment")),
         "The public key's first line must start with \"untrusted comment: \"."},
        {"public key line garbage", "package.bin", good_sig, base64(with_line(key_text, 1, "@@@@")),
         "The public key line is not valid base64."},
        {"public key line short", "package.bin", good_sig,
         base64(with_line(key_text, 1, line(key_text, 1).substr(0, 52))),
         "The public key line has the wrong length."},
        {"public key of another algorithm", "package.bin", good_sig,
         base64(with_line(key_text, 1, "RX" + line(key_text, 1).substr(2))),
         "The public key is not an Ed25519 Minisign key."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = verify_minisign(read_bytes(c.package), c.signature, c.pubkey);
        // error() is read only after this check, and a case that is wrongly accepted ends the test
        // here, so the cases after it do not run.
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.message);
    }
}

// The release command signs with the comment "<product> <version>": a signature of that form binds
// the package to that release, so a feed cannot offer it as another version or another product's.
// Other comments (minisign's own, hand-made ones) name no release and keep the plain signature
// rule.
TEST(SignedRelease, ACommentOfTheReleaseFormMustNameTheFeedsRelease) {
    const std::string text = read_text("prehashed.minisig");
    // A comment has the release form when its last word is a full version and a product name
    // stands before it, so "Velmora release 2024" and a bare "1.0.1" name no release. In "Velmora
    // Beta 1.0.5" the product is "Velmora Beta". Product and version are compared exactly: letter
    // case counts, and so does build metadata, which is why 1.0.5 does not match 1.0.5+build.2.
    const struct {
        std::string comment;
        std::string version;
        std::string error;  // empty: passes
    } cases[] = {
        {"Velmora 1.0.5", "1.0.5", ""},
        {"Velmora 1.0.1", "1.0.5", "the signature is for Velmora 1.0.1, the feed names 1.0.5"},
        {"Velmora 1.0.5-rc.1", "1.0.5",
         "the signature is for Velmora 1.0.5-rc.1, the feed names 1.0.5"},
        {"Velmora 1.0.5", "1.0.5+build.2",
         "the signature is for Velmora 1.0.5, the feed names 1.0.5+build.2"},
        {"Tollan 1.0.5", "1.0.5", "the signature is for Tollan 1.0.5, not for Velmora"},
        {"velmora 1.0.5", "1.0.5", "the signature is for velmora 1.0.5, not for Velmora"},
        {"Velmora Beta 1.0.5", "1.0.5", "the signature is for Velmora Beta 1.0.5, not for Velmora"},
        {"timestamp:1700000000\tfile:velmora_1.0.1_amd64.deb\thashed", "1.0.5", ""},
        {"update test", "1.0.5", ""},
        {"Velmora release 2024", "1.0.5", ""},
        {"1.0.1", "1.0.5", ""},
        {"", "1.0.5", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comment);
        // Replacing the comment leaves the global signature no longer matching it. The cases that
        // pass show that check_signed_release only reads the comment and leaves the signature
        // unchecked.
        const std::string signature = base64(with_line(text, 2, "trusted comment: " + c.comment));
        const fw::Result<void> checked =
            updater::check_signed_release(signature, "Velmora", c.version);
        if (c.error.empty())
            EXPECT_TRUE(checked.ok()) << checked.error();
        else
            EXPECT_EQ(checked.error(), c.error);
    }
    // Text that is no signature names no release; verification refuses it on its own.
    EXPECT_TRUE(updater::check_signed_release("not base64!", "Velmora", "1.0.5").ok());
    // The input above fails to decode, while this one decodes but lacks the four lines of a
    // signature file. Both give ok, so an ok from this check must never be taken as proof of a
    // valid signature.
    EXPECT_TRUE(updater::check_signed_release(base64("no signature\n"), "Velmora", "1.0.5").ok());
}

}  // namespace
