// Minisign verification throughput of the update service against the minisign command on the same
// package: a file of pseudo-random bytes (200 MB by default) signed pre-hashed, as minisign does by
// default. Prints both figures and their ratio. Usage: updater_verify_bench [megabytes]
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/test_folder.h"
#include "updater/minisign.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int ROUNDS = 5;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads into a buffer that already has the file's size. Fresh memory is left out of the figures:
// touching 200 MB of new pages costs more than hashing them on some virtual machines, and a
// download pays that whatever the verifier does.
void read_into(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

void write_package(const std::filesystem::path& path, std::size_t size) {
    std::vector<std::uint64_t> block(1 << 17);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < size;) {
        for (auto& word : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            word = x;
        }
        auto n = std::min(size - written, block.size() * sizeof(block[0]));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        written += n;
    }
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

template <class F>
double seconds(F&& f) {
    auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    const std::size_t size = megabytes * 1000 * 1000;
    const std::filesystem::path keys = MINISIGN_FIXTURES_DIR;

    const test_support::TestFolder folder("verify-bench");
    const auto package = folder.path() / "package.bin";
    const auto sig = folder.path() / "package.bin.minisig";

    write_package(package, size);
    run("minisign -S -s '" + (keys / "key1.key").string() + "' -m '" + package.string() + "' -x '" +
        sig.string() + "' -t bench </dev/null >/dev/null");
    const std::string sig_b64 = base64(read_file(sig));
    const std::string key_b64 = base64(read_file(keys / "key1.pub"));

    // Both read a file that is already in the page cache.
    std::vector<std::uint8_t> bytes(size);
    read_into(package, bytes);
    bool ok = true;
    const std::string verify = "minisign -V -q -p '" + (keys / "key1.pub").string() + "' -m '" +
                               package.string() + "' -x '" + sig.string() + "'";
    // Rounds alternate between the contenders so that load from elsewhere on the machine hits both
    // alike; the best round of each counts.
    double ours_memory = 1e30, ours_file = 1e30, theirs = 1e30;
    for (int i = 0; i < ROUNDS; ++i) {
        ours_memory = std::min(
            ours_memory,
            seconds([&] { ok = ok && updater::verify_minisign(bytes, sig_b64, key_b64).ok(); }));
        theirs = std::min(theirs, seconds([&] { run(verify); }));
        ours_file = std::min(ours_file, seconds([&] {
                                 read_into(package, bytes);
                                 ok = ok && updater::verify_minisign(bytes, sig_b64, key_b64).ok();
                             }));
    }
    if (!ok) {
        std::fprintf(stderr, "our verification failed\n");
        return 1;
    }

    const double mb = static_cast<double>(size) / 1e6;
    std::printf("package: %zu MB, pre-hashed signature, best of %d runs\n", megabytes, ROUNDS);
    std::printf("vara-updater verify (bytes in memory):   %7.3f s  %8.1f MB/s\n", ours_memory,
                mb / ours_memory);
    std::printf("vara-updater read file + verify:         %7.3f s  %8.1f MB/s\n", ours_file,
                mb / ours_file);
    std::printf("minisign -V (process, reads the file):   %7.3f s  %8.1f MB/s\n", theirs,
                mb / theirs);
    std::printf(
        "ratio minisign / ours: in memory %.2f, with file read %.2f (above 1: ours is faster)\n",
        theirs / ours_memory, theirs / ours_file);
    return 0;
}
