#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"
#include "framework/result.h"
#include "framework/semver.h"
#include "updater/config.h"
#include "updater/feed.h"
#include "updater/transport.h"

namespace updater {

// A release that the feed offers for this build.
struct Update {
    std::string version;
    std::string download_url;
    std::string signature;  // base64 of the whole text of a Minisign signature file
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    fw::Json raw;  // the manifest as served
};

// The text every refused plain-transport endpoint gets.
inline constexpr const char* INSECURE_ENDPOINT_ERROR =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr const char* NO_VALID_RELEASE_ERROR =
    "Could not fetch a valid release JSON from the remote";

// Asks the feed endpoints, in order, whether a release newer than the running version exists.
class Checker {
  public:
    // Nothing new (204, or a version that is not offered), the release found, or the failure.
    fw::Result<std::optional<Update>> check() const;

    const std::vector<std::string>& endpoints() const { return m_endpoints; }

  private:
    friend class CheckerBuilder;
    Checker(Config config, fw::SemVer current, Target target, Transport transport,
            std::vector<std::string> endpoints);

    Config m_config;
    fw::SemVer m_current;
    Target m_target;
    Transport m_transport;
    std::vector<std::string> m_endpoints;
};

class CheckerBuilder {
  public:
    CheckerBuilder(Config config, fw::SemVer current, Target target, Transport transport = {});

    // Replaces the configured endpoints. Refuses a list with an endpoint that is not https.
    fw::Result<void> endpoints(std::vector<std::string> urls);
    // Refuses an empty endpoint list and endpoints that are not https.
    fw::Result<Checker> build();

  private:
    Config m_config;
    fw::SemVer m_current;
    Target m_target;
    Transport m_transport;
    std::vector<std::string> m_endpoints;
};

// Whether the endpoint's scheme is https (letters compare without regard to case).
bool is_secure_endpoint(std::string_view url);

// The release that a signature's trusted comment names when the comment has the form the release
// command writes, "<product> <version>" with a semantic version last; none for any other comment.
struct SignedRelease {
    std::string product;
    std::string version;
    bool operator==(const SignedRelease&) const = default;
};
std::optional<SignedRelease> signed_release(std::string_view trusted_comment);

// Refuses a signature (base64 of the signature file's text) whose trusted comment names a release
// other than `product` `version`: "the signature is for Velmora 1.0.1, the feed names 1.0.5".
// Signatures with any other comment pass, as do texts that are no signature (verification refuses
// those).
fw::Result<void> check_signed_release(std::string_view signature_b64, std::string_view product,
                                      std::string_view version);

// The checks a package passes before it is kept or installed: its signature with the configured
// public key, and the release the signature names (check_signed_release) against the configured
// product and `update`'s version.
fw::Result<void> verify_release(std::span<const std::uint8_t> bytes, const Update& update,
                                const Config& config);

// Downloads the release's package and verifies its Minisign signature with the configured public
// key. The bytes come back only when the signature verified.
fw::Result<std::vector<std::uint8_t>> download(const Update& update, const Config& config,
                                               const Transport& transport);

// A downloaded package that was not verified yet: its bytes can only be taken by `verify`.
class UnverifiedPackage {
  public:
    explicit UnverifiedPackage(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    // The bytes, once their signature verified against the configured public key.
    fw::Result<std::vector<std::uint8_t>> verify(const Update& update, const Config& config) &&;

  private:
    std::vector<std::uint8_t> m_bytes;
};

// The transfer half of `download`, for callers that tell a failed transfer from a refused package.
fw::Result<UnverifiedPackage> fetch_package(const Update& update, const Config& config,
                                            const Transport& transport);

}  // namespace updater
