#include "updater/deb_dependencies.h"

#include "updater/program_output.h"

namespace updater {

namespace {

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\n");
    return text.substr(first, last - first + 1);
}

// Keeps empty pieces: "a,,b" gives "a", "" and "b", and an empty text gives one empty piece. The
// pieces are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// Reads one alternative, such as "b:any (>= 1.2)", into name "b", op ">=" and version "1.2". Empty
// text is an error, so a stray comma or "|" in a field makes the whole field fail.
fw::Result<DebRelation> parse_relation(std::string_view text) {
    text = trim(text);
    DebRelation relation;
    const auto open = text.find('(');
    std::string_view name = trim(text.substr(0, open));
    if (const auto colon = name.find(':'); colon != std::string_view::npos)
        name = name.substr(0, colon);
    // A blank inside the name means that something other than a parenthesised condition follows
    // it.
    if (name.empty() || name.find_first_of(" \t") != std::string_view::npos)
        return fw::error("malformed dependency \"" + std::string(text) + "\"");
    relation.name = name;
    if (open == std::string_view::npos) return relation;
    const auto close = text.find(')', open);
    // Only blanks may follow the closing parenthesis.
    if (close == std::string_view::npos || !trim(text.substr(close + 1)).empty())
        return fw::error("malformed dependency \"" + std::string(text) + "\"");
    std::string_view condition = trim(text.substr(open + 1, close - open - 1));
    for (const std::string_view op : {"<<", "<=", ">=", ">>", "="}) {
        if (condition.starts_with(op)) {
            relation.op = op;
            relation.version = trim(condition.substr(op.size()));
            break;
        }
    }
    // Both halves are needed once there is a parenthesis: "(1.2)" has no operator and "(>=)" has
    // no version.
    if (relation.op.empty() || relation.version.empty())
        return fw::error("malformed dependency \"" + std::string(text) + "\"");
    return relation;
}

std::string relation_text(const DebDependency& dependency) {
    std::string text;
    for (const DebRelation& relation : dependency) {
        if (!text.empty()) text += " | ";
        text += relation.name;
        if (!relation.op.empty()) text += " (" + relation.op + " " + relation.version + ")";
    }
    return text;
}

// Tries the package of that name first, then the packages that provide the name. A real package
// with too old a version does not end the search, because a provider may still meet the relation.
bool relation_met(const DebRelation& relation,
                  const std::map<std::string, InstalledPackage>& installed,
                  const DebVersionCheck& check) {
    if (const auto found = installed.find(relation.name); found != installed.end())
        if (relation.op.empty() || check(found->second.version, relation.op, relation.version))
            return true;
    for (const auto& [name, package] : installed) {
        const auto provided = package.provides.find(relation.name);
        if (provided == package.provides.end()) continue;
        if (relation.op.empty()) return true;
        // A name provided without a version meets a relation without a condition, but not one that
        // asks for a version.
        if (!provided->second.empty() && check(provided->second, relation.op, relation.version))
            return true;
    }
    return false;
}

// Installed packages by name, from dpkg's database.
fw::Result<std::map<std::string, InstalledPackage>> installed_packages() {
    const std::string listing =
        FW_TRY(program_output({"/usr/bin/dpkg-query", "-W",
                               "-f=${db:Status-Abbrev}\t${Package}\t${Version}\t${Provides}\n"}));
    std::map<std::string, InstalledPackage> installed;
    for (const std::string_view line : split(listing, '\n')) {
        const std::vector<std::string_view> fields = split(line, '\t');
        if (fields.size() != 4 || !fields[0].starts_with("ii")) continue;
        InstalledPackage& package = installed[std::string(fields[1])];
        package.version = fields[2];
        if (const auto provides = parse_deb_dependencies(fields[3]))
            for (const DebDependency& dependency : *provides)
                for (const DebRelation& relation : dependency)
                    package.provides[relation.name] = relation.version;
    }
    return installed;
}

}  // namespace

fw::Result<std::vector<DebDependency>> parse_deb_dependencies(std::string_view field) {
    std::vector<DebDependency> dependencies;
    // A blank field means no dependencies. Without this test, split would return one empty item
    // and parse_relation would reject it.
    if (trim(field).empty()) return dependencies;
    for (const std::string_view item : split(field, ',')) {
        DebDependency dependency;
        for (const std::string_view alternative : split(item, '|'))
            dependency.push_back(FW_TRY(parse_relation(alternative)));
        dependencies.push_back(std::move(dependency));
    }
    return dependencies;
}

// Keeps the order of the field. Once one alternative is met, `||` skips the others, which saves
// running the version check for them.
std::vector<std::string> unmet_dependencies(
    const std::vector<DebDependency>& dependencies,
    const std::map<std::string, InstalledPackage>& installed, const DebVersionCheck& check) {
    std::vector<std::string> unmet;
    for (const DebDependency& dependency : dependencies) {
        bool met = false;
        for (const DebRelation& relation : dependency)
            met = met || relation_met(relation, installed, check);
        if (!met) unmet.push_back(relation_text(dependency));
    }
    return unmet;
}

namespace {

fw::Result<std::vector<std::string>> find_unmet_dependencies(const std::filesystem::path& package) {
    std::vector<DebDependency> dependencies;
    for (const char* field : {"Pre-Depends", "Depends"}) {
        const std::string text =
            FW_TRY(program_output({"/usr/bin/dpkg-deb", "--field", package.string(), field}));
        for (DebDependency& dependency : FW_TRY(parse_deb_dependencies(text)))
            dependencies.push_back(std::move(dependency));
    }
    const std::map<std::string, InstalledPackage> installed = FW_TRY(installed_packages());
    return unmet_dependencies(
        dependencies, installed,
        [](const std::string& version, const std::string& op, const std::string& required) {
            return program_output({"/usr/bin/dpkg", "--compare-versions", version, op, required})
                .ok();
        });
}

}  // namespace

// Fails in two ways with different texts: the check itself could not be done, or it was done and
// found something missing. For two unmet dependencies the list reads "a, b (>= 1.2) | c".
fw::Result<void> check_dependencies_installed(const std::filesystem::path& package) {
    fw::Result<std::vector<std::string>> found = find_unmet_dependencies(package);
    if (!found) return fw::error("could not check the update's dependencies: " + found.error());
    const std::vector<std::string>& unmet = *found;
    if (unmet.empty()) return fw::ok();
    std::string text = "the update needs packages that are not installed (";
    for (std::size_t i = 0; i < unmet.size(); ++i) text += (i == 0 ? "" : ", ") + unmet[i];
    return fw::error(text + ") and apt-get is not there to install them");
}

}  // namespace updater
