#include "updater/updater.h"

#include <algorithm>
#include <boost/url/parse.hpp>

#include "framework/ascii.h"
#include "framework/log_url.h"
#include "updater/minisign.h"

namespace updater {
namespace {

bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

fw::Result<void> check_endpoints(const std::vector<std::string>& urls) {
    for (const auto& url : urls)
        if (!is_secure_endpoint(url)) return fw::error(INSECURE_ENDPOINT_ERROR);
    return fw::ok();
}

}  // namespace

bool is_secure_endpoint(std::string_view url) {
    // The scheme is read from the text itself: endpoints may hold "{{...}}" placeholders, which no
    // URL parser accepts before they are replaced.
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    auto scheme = url.substr(0, colon);
    if (!std::all_of(scheme.begin(), scheme.end(), is_scheme_char)) return false;
    return fw::ascii_iequals(scheme, "https");
}

CheckerBuilder::CheckerBuilder(Config config, fw::SemVer current, Target target,
                               Transport transport)
    : m_config(std::move(config)),
      m_current(std::move(current)),
      m_target(std::move(target)),
      m_transport(std::move(transport)),
      m_endpoints(m_config.endpoints) {}

fw::Result<void> CheckerBuilder::endpoints(std::vector<std::string> urls) {
    // The check comes before the assignment, so a refused list leaves the earlier endpoints in
    // place.
    FW_TRY(check_endpoints(urls));
    m_endpoints = std::move(urls);
    return fw::ok();
}

fw::Result<Checker> CheckerBuilder::build() {
    if (m_endpoints.empty()) return fw::error("No updater endpoints are configured.");
    // The constructor takes the configured endpoints unchecked, so they are tested here.
    FW_TRY(check_endpoints(m_endpoints));
    return Checker(m_config, m_current, m_target, m_transport, m_endpoints);
}

Checker::Checker(Config config, fw::SemVer current, Target target, Transport transport,
                 std::vector<std::string> endpoints)
    : m_config(std::move(config)),
      m_current(std::move(current)),
      m_target(std::move(target)),
      m_transport(std::move(transport)),
      m_endpoints(std::move(endpoints)) {}

fw::Result<std::optional<Update>> Checker::check() const {
    const auto headers = request_headers(m_config.headers, "application/json");
    const std::string current = m_current.to_string();
    std::optional<fw::Error> last_failure;
    std::optional<Manifest> manifest;

    for (const auto& endpoint : m_endpoints) {
        std::string url = replace_placeholders(endpoint, current, m_target);
        if (!boost::urls::parse_absolute_uri(url))
            return fw::error("The updater endpoint \"" + fw::url_for_log(url) +
                             "\" is not a valid URL.");
        auto response = http_get(url, headers, m_transport.max_manifest_bytes, m_transport);
        if (!response) {
            last_failure = std::move(response).take_error();
            continue;
        }
        if (response->status < 200 || response->status > 299) continue;
        if (response->status == 204) return std::optional<Update>();
        const auto& body = response->body;
        auto parsed = parse_manifest(
            std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
        if (!parsed) {
            last_failure = fw::error("Invalid release JSON from " + fw::url_for_log(url) + ": " +
                                     parsed.error());
            continue;
        }
        manifest = std::move(parsed).value();
        break;
    }
    if (!manifest)
        return last_failure ? std::move(*last_failure) : fw::error(NO_VALID_RELEASE_ERROR);

    auto downgrades = m_config.allow_downgrades ? Downgrades::Allow : Downgrades::Refuse;
    if (!should_offer(manifest->version, m_current, downgrades)) return std::optional<Update>();

    auto entry = FW_TRY(choose_platform_entry(*manifest, m_target));
    return std::optional<Update>(Update{
        .version = manifest->version_text,
        .download_url = std::move(entry.url),
        .signature = std::move(entry.signature),
        .notes = std::move(manifest->notes),
        .pub_date = std::move(manifest->pub_date),
        .raw = std::move(manifest->raw),
    });
}

fw::Result<UnverifiedPackage> fetch_package(const Update& update, const Config& config,
                                            const Transport& transport) {
    if (!is_secure_endpoint(update.download_url))
        return fw::error("The download URL must use a secure protocol like `https`.");
    auto headers = request_headers(config.headers, "application/octet-stream");
    auto response = FW_TRY(http_get(update.download_url, headers, transport.max_package_bytes,
                                    transport, transport.package_timeout_s));
    if (response.status < 200 || response.status > 299)
        return fw::error("Download request failed with status: " + status_text(response.status));
    return UnverifiedPackage(std::move(response.body));
}

std::optional<SignedRelease> signed_release(std::string_view trusted_comment) {
    const std::size_t space = trusted_comment.rfind(' ');
    if (space == std::string_view::npos || space == 0) return std::nullopt;
    const std::string_view version = trusted_comment.substr(space + 1);
    if (!fw::SemVer::parse(version)) return std::nullopt;
    return SignedRelease{std::string(trusted_comment.substr(0, space)), std::string(version)};
}

fw::Result<void> check_signed_release(std::string_view signature_b64, std::string_view product,
                                      std::string_view version) {
    const fw::Result<std::string> text = decode_base64(signature_b64);
    if (!text) return fw::ok();
    const fw::Result<MinisignSignature> signature = parse_minisign_signature(*text);
    if (!signature) return fw::ok();
    const std::optional<SignedRelease> named = signed_release(signature->trusted_comment);
    if (!named) return fw::ok();
    if (named->product != product)
        return fw::error("the signature is for " + signature->trusted_comment + ", not for " +
                         std::string(product));
    if (named->version != version)
        return fw::error("the signature is for " + signature->trusted_comment +
                         ", the feed names " + std::string(version));
    return fw::ok();
}

fw::Result<void> verify_release(std::span<const std::uint8_t> bytes, const Update& update,
                                const Config& config) {
    FW_TRY(verify_minisign(bytes, update.signature, config.pubkey));
    return check_signed_release(update.signature, config.product, update.version);
}

fw::Result<std::vector<std::uint8_t>> UnverifiedPackage::verify(const Update& update,
                                                                const Config& config) && {
    FW_TRY(verify_release(m_bytes, update, config));
    return std::move(m_bytes);
}

fw::Result<std::vector<std::uint8_t>> download(const Update& update, const Config& config,
                                               const Transport& transport) {
    return FW_TRY(fetch_package(update, config, transport)).verify(update, config);
}

}  // namespace updater
