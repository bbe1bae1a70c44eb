#include "updater/deb_identity.h"

#include "updater/deb_version.h"
#include "updater/program_output.h"

namespace updater {

namespace {

constexpr std::string_view NOT_THE_RELEASE = "the package is not the release the feed names: ";

std::string_view without_trailing_space(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

fw::Result<DebIdentity> parse_deb_identity(std::string_view fields) {
    DebIdentity identity;
    const std::pair<std::string_view, std::string*> wanted[] = {
        {"Package", &identity.name},
        {"Version", &identity.version},
        {"Architecture", &identity.architecture}};
    while (!fields.empty()) {
        const std::size_t end = fields.find('\n');
        const std::string_view line = fields.substr(0, end);
        fields.remove_prefix(end == std::string_view::npos ? fields.size() : end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = without_trailing_space(line.substr(colon + 1));
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        for (const auto& [name, target] : wanted)
            if (line.substr(0, colon) == name) *target = value;
    }
    for (const auto& [name, target] : wanted)
        if (target->empty()) return fw::error("the package has no " + std::string(name) + " field");
    return identity;
}

fw::Result<DebIdentity> read_deb_identity(const std::filesystem::path& package) {
    fw::Result<std::string> fields = program_output(
        {"/usr/bin/dpkg-deb", "--field", package.string(), "Package", "Version", "Architecture"});
    if (!fields) return fw::error("could not read the package's control fields: " + fields.error());
    return parse_deb_identity(*fields);
}

fw::Result<std::string> machine_architecture() {
    const std::string printed = FW_TRY(program_output({"/usr/bin/dpkg", "--print-architecture"}));
    const std::string_view architecture = without_trailing_space(printed);
    if (architecture.empty()) return fw::error("dpkg names no architecture for this machine");
    return std::string(architecture);
}

fw::Result<void> check_deb_identity(const DebIdentity& found, const DebIdentity& expected) {
    const auto quoted = [](const std::string& text) { return "\"" + text + "\""; };
    const auto differs = [&](std::string_view field, const std::string& value,
                             const std::string& wanted) {
        return fw::error(std::string(NOT_THE_RELEASE) + "its " + std::string(field) + " is " +
                         quoted(value) + ", expected " + wanted);
    };
    if (found.name != expected.name) return differs("Package", found.name, quoted(expected.name));
    if (found.version != expected.version)
        return differs("Version", found.version, quoted(expected.version));
    if (found.architecture != expected.architecture && found.architecture != "all")
        return differs("Architecture", found.architecture,
                       quoted(expected.architecture) + " or \"all\"");
    return fw::ok();
}

fw::Result<void> check_deb_is_release(const std::filesystem::path& package, std::string_view name,
                                      std::string_view version) {
    const DebIdentity found = FW_TRY(read_deb_identity(package));
    fw::Result<std::string> packaged = debian_version(version);
    if (!packaged) return fw::error(std::string(NOT_THE_RELEASE) + packaged.error());
    return check_deb_identity(
        found, {std::string(name), std::move(*packaged), FW_TRY(machine_architecture())});
}

}  // namespace updater
