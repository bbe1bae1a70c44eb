#include "updater/deb_dependencies.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace updater {
namespace {

std::string texts(const std::vector<DebDependency>& dependencies) {
    std::string out;
    for (const DebDependency& dependency : dependencies) {
        out += "[";
        for (const DebRelation& relation : dependency)
            out += relation.name + relation.op + relation.version + ";";
        out += "]";
    }
    return out;
}

TEST(DebDependencies, ParsesFieldsAndRefusesMalformedOnes) {
    const std::vector<std::pair<std::string, std::string>> parsed = {
        {"", ""},
        {"  \n", ""},
        {"ca-certificates", "[ca-certificates;]"},
        {"libc6 (>= 2.34), libgtk-3-0 (>= 3.21.4)", "[libc6>=2.34;][libgtk-3-0>=3.21.4;]"},
        {"default-mta | mail-transport-agent", "[default-mta;mail-transport-agent;]"},
        {"python3:any (<< 3.12),\n libfoo1(=1:2.0-1)", "[python3<<3.12;][libfoo1=1:2.0-1;]"},
        {"a (>> 1) | b (<= 2~rc1)", "[a>>1;b<=2~rc1;]"},
    };
    for (const auto& [field, expected] : parsed) {
        SCOPED_TRACE(field);
        const auto result = parse_deb_dependencies(field);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(texts(*result), expected);
    }
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"a, , b", "malformed dependency \"\""},
        {"a (>= 1", "malformed dependency \"a (>= 1\""},
        {"a (1.0)", "malformed dependency \"a (1.0)\""},
        {"a (>=)", "malformed dependency \"a (>=)\""},
        {"a b", "malformed dependency \"a b\""},
        {"a (>= 1) x", "malformed dependency \"a (>= 1) x\""},
    };
    for (const auto& [field, error] : refused) {
        SCOPED_TRACE(field);
        EXPECT_EQ(parse_deb_dependencies(field).error(), error);
    }
}

TEST(DebDependencies, UnmetAreThoseNoInstalledPackageOrProviderMeets) {
    // Versions are compared in Debian's order by dpkg itself.
    const DebVersionCheck dpkg = [](const std::string& version, const std::string& op,
                                    const std::string& required) {
        const std::string command =
            "dpkg --compare-versions '" + version + "' '" + op + "' '" + required + "'";
        return std::system(command.c_str()) == 0;
    };
    const std::map<std::string, InstalledPackage> installed = {
        {"libc6", {"2.36-9+deb12u4", {}}},
        {"exim4-daemon-light", {"4.96-15", {{"mail-transport-agent", ""}}}},
        {"libfoo-compat", {"1.0", {{"libfoo", "2.0~beta1"}}}},
    };
    const struct {
        std::string field;
        std::vector<std::string> unmet;
    } cases[] = {
        {"libc6", {}},
        {"libc6 (>= 2.34)", {}},
        {"libc6 (>= 2.36-10)", {"libc6 (>= 2.36-10)"}},
        {"libc6 (<< 2.36)", {"libc6 (<< 2.36)"}},
        {"vara-e2e-unavailable", {"vara-e2e-unavailable"}},
        {"default-mta | mail-transport-agent", {}},
        {"libfoo (>= 2.0~alpha)", {}},
        {"libfoo (>= 2.0)", {"libfoo (>= 2.0)"}},
        {"mail-transport-agent (>= 1)", {"mail-transport-agent (>= 1)"}},
        {"libc6, missing-one | missing-two (= 1), exim4-daemon-light",
         {"missing-one | missing-two (= 1)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const auto dependencies = parse_deb_dependencies(c.field);
        ASSERT_TRUE(dependencies.ok()) << dependencies.error();
        EXPECT_EQ(unmet_dependencies(*dependencies, installed, dpkg), c.unmet);
    }
}

}  // namespace
}  // namespace updater
