/*
 * Checks the folder lookup and the path text functions directly, then calls the same operations by
 * name through the path service. The lookup takes its environment as a function argument, so its
 * table runs on made-up variables; the service test sets a real variable of the process instead.
 * Tables pair an input with either the expected value or the exact error text, so the wording of
 * refusals is pinned along with the results.
 */
#include "services/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "support/page_calls.h"

namespace {

using namespace services;

// The returned closure owns the map, so the pointers it hands out stay valid as long as that
// closure lives. A missing name gives nullptr, as getenv does, which keeps "unset" apart from "set
// to an empty string".
services::Getenv env(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> const char* {
        auto it = values.find(name);
        return it == values.end() ? nullptr : it->second.c_str();
    };
}

TEST(BaseDir, FollowsTheXdgVariablesAndFallsBackUnderHome) {
    const auto full = env({{"HOME", "/home/u"},
                           {"XDG_CONFIG_HOME", "/cfg"},
                           {"XDG_CACHE_HOME", "/var/cache/u"},
                           {"XDG_RUNTIME_DIR", "/run/user/1000"},
                           {"TMPDIR", "/scratch"}});
    // A relative XDG_CONFIG_HOME has to be ignored, so "config" comes out as /home/u/.config and
    // not as relative/cfg. The other variables are left out to reach the fallbacks: ~/.cache for
    // the cache and /tmp for temporary files. The runtime folder has no fallback and gives an
    // error.
    const auto bare = env({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "relative/cfg"}});
    struct Case {
        const char* name;
        // Points at one of the two environments above, which are declared before the table and so
        // outlive it.
        const services::Getenv* env;
        const char* expected;  // a path, or the error text
    } cases[] = {
        {"home", &full, "/home/u"},
        {"config", &full, "/cfg"},
        {"config", &bare, "/home/u/.config"},
        {"data", &full, "/home/u/.local/share"},
        {"local-data", &full, "/home/u/.local/share"},
        {"cache", &full, "/var/cache/u"},
        {"cache", &bare, "/home/u/.cache"},
        {"runtime", &full, "/run/user/1000"},
        {"runtime", &bare, "no runtime folder: XDG_RUNTIME_DIR is not set"},
        {"temp", &full, "/scratch"},
        {"temp", &bare, "/tmp"},
        {"font", &full, "/home/u/.local/share/fonts"},
        {"app-config", &full, "/cfg/com.example.app"},
        {"app-data", &full, "/home/u/.local/share/com.example.app"},
        {"app-local-data", &bare, "/home/u/.local/share/com.example.app"},
        {"app-cache", &full, "/var/cache/u/com.example.app"},
        {"app-log", &full, "/home/u/.local/share/com.example.app/logs"},
        {"Config", &full, "unknown base folder \"Config\""},
        {"downloads", &full, "unknown base folder \"downloads\""},
    };
    for (const auto& c : cases) {
        // The identifier shows up only in the folders whose name starts with "app-": "config"
        // gives /cfg, while "app-config" gives /cfg/com.example.app.
        auto dir = base_dir(c.name, "com.example.app", *c.env);
        // One comparison serves both outcomes: the folder on success, the error text on failure. A
        // lookup that succeeds where an error is expected fails here, because the path differs
        // from the text.
        EXPECT_EQ(dir ? dir->string() : dir.error(), c.expected) << c.name;
    }
    // A relative HOME counts as no home at all. With XDG_CONFIG_HOME unset too, there is no
    // absolute folder to build on, so the result is an error and not a path under the working
    // folder.
    auto homeless = base_dir("config", "com.example.app", env({{"HOME", "relative"}}));
    EXPECT_EQ(homeless.ok() ? homeless->string() : homeless.error(),
              "no config folder: HOME does not name an absolute path");
}

TEST(PathText, NormalisesJoinsAndResolvesAsPagesExpect) {
    // A ".." at the root has nowhere to go and is dropped, so "/a/../../b" becomes "/b", but at
    // the front of a relative path it must stay, as in "../a". A path that cancels out completely,
    // or is empty, becomes ".".
    const std::pair<const char*, const char*> normalized[] = {
        {"", "."},       {"a/./b/../c", "a/c"}, {"/a/../../b", "/b"},
        {"a//b", "a/b"}, {"../a", "../a"},      {"a/..", "."},
    };
    for (const auto& [in, out] : normalized) EXPECT_EQ(normalize_path(in), out) << in;

    // The pieces are joined first and normalised after: a/b/c/../d loses "c" and gives a/b/d.
    EXPECT_EQ(join_paths({"a", "b/c", "../d"}), "a/b/d");
    // Joining treats a later absolute piece as more text, unlike resolving below, where "/b"
    // starts again from the root.
    EXPECT_EQ(join_paths({"/a", "/b"}), "/a/b");
    EXPECT_EQ(join_paths({"", ""}), ".");
    EXPECT_EQ(join_paths({}), ".");

    // Resolving begins at the first argument and takes the pieces in order. With "a", "/b", "c/"
    // the absolute piece discards /w/a, and the trailing slash goes, leaving /b/c. Climbing past
    // the root stops at "/".
    EXPECT_EQ(resolve_paths("/w", {"a", "b"}), "/w/a/b");
    EXPECT_EQ(resolve_paths("/w", {"a", "/b", "c/"}), "/b/c");
    EXPECT_EQ(resolve_paths("/w", {"../../.."}), "/");
    EXPECT_EQ(resolve_paths("/w", {}), "/w");
}

TEST(PathText, SplitsIntoFolderNameAndExtension) {
    // A trailing slash does not make an empty name: "/a/b/" splits into "/a" and "b". Only what
    // follows the last dot of the name is the extension, so b.tar.gz gives "gz", a leading dot as
    // in .bashrc starts no extension, and the dot in folder a.d is not looked at. The root is its
    // own parent and has an empty name.
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        // path, dirname, basename, extname
        {"/a/b.txt", "/a", "b.txt", "txt"},
        {"/a/b/", "/a", "b", ""},
        {"a//b.tar.gz", "a", "b.tar.gz", "gz"},
        {"b", ".", "b", ""},
        {"/b", "/", "b", ""},
        {"/", "/", "", ""},
        {"/home/.bashrc", "/home", ".bashrc", ""},
        {"a.d/b", "a.d", "b", ""},
    };
    for (const auto& [path, dir, base, ext] : cases) {
        EXPECT_EQ(parent_folder(path), dir) << path;
        EXPECT_EQ(file_name(path), base) << path;
        EXPECT_EQ(extension(path), ext) << path;
    }
    // The suffix is cut only when the name ends with it and something remains: "b.txt" becomes
    // "b", but ".txt" stays whole.
    EXPECT_EQ(file_name("/a/b.txt", ".txt"), "b");
    EXPECT_EQ(file_name("/a/.txt", ".txt"), ".txt");
    EXPECT_EQ(file_name("/a/b.txt", "txt.md"), "b.txt");
}

TEST(PathService, AnswersCallsAndRefusesBadArguments) {
    fw::Context context;
    context.config.identifier = "com.example.app";
    test_support::PageCalls calls(std::move(context));
    // The service is given no environment function, so the variable has to be set in the process
    // itself, before the first call. Overwriting it keeps the expected paths independent of the
    // machine.
    PathService service;
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);

    // An operation name, its arguments and the JSON it must answer. The optional "path" is
    // normalised together with the base folder, so a/../b.json ends up directly under
    // /cfg/com.example.app.
    const std::tuple<const char*, fw::Json, fw::Json> answers[] = {
        {"resolve_directory", {{"directory", "app-config"}}, "/cfg/com.example.app"},
        {"resolve_directory",
         {{"directory", "app-config"}, {"path", "a/../b.json"}},
         "/cfg/com.example.app/b.json"},
        {"normalize", {{"path", "a/./b"}}, "a/b"},
        {"join", {{"paths", {"a", "b"}}}, "a/b"},
        {"dirname", {{"path", "/a/b"}}, "/a"},
        {"extname", {{"path", "/a/b.png"}}, "png"},
        {"basename", {{"path", "/a/b.png"}, {"ext", ".png"}}, "b"},
        {"is_absolute", {{"path", "/a"}}, true},
        {"is_absolute", {{"path", "a"}}, false},
    };
    for (const auto& [op, args, expected] : answers) {
        auto answer = calls.call(service, op, args);
        // Stops the test before the answer is dereferenced below, and prints the service's own
        // error.
        ASSERT_TRUE(answer.ok()) << op << ": " << answer.error();
        EXPECT_EQ(*answer, expected) << op;
    }
    // The folder that "resolve" starts from is not fixed by this test, so only the leading slash
    // is checked.
    auto resolved = calls.call(service, "resolve", {{"paths", {"x"}}});
    ASSERT_TRUE(resolved.ok());
    EXPECT_TRUE(resolved->get<std::string>().starts_with("/"));

    // A missing argument and one of the wrong type get the same text, and a single number among
    // the strings spoils the whole array. An absolute "path" is refused because the result has to
    // be relative to the base folder.
    const std::tuple<const char*, fw::Json, const char*> refusals[] = {
        {"normalize", {{"path", 3}}, "invalid argument \"path\": expected a string"},
        {"dirname", fw::Json::object(), "invalid argument \"path\": expected a string"},
        {"join", {{"paths", "a"}}, "invalid argument \"paths\": expected an array of strings"},
        {"resolve",
         {{"paths", {"a", 1}}},
         "invalid argument \"paths\": expected an array of strings"},
        {"basename",
         {{"path", "a"}, {"ext", false}},
         "invalid argument \"ext\": expected a string"},
        {"resolve_directory", {{"directory", "nowhere"}}, "unknown base folder \"nowhere\""},
        {"resolve_directory",
         {{"directory", "home"}, {"path", "/etc/passwd"}},
         "invalid argument \"path\": expected a path relative to the base folder"},
        {"remove", {{"path", "/a"}}, "Command plugin:path|remove not found"},
    };
    for (const auto& [op, args, expected] : refusals) {
        auto answer = calls.call(service, op, args);
        ASSERT_FALSE(answer.ok()) << op;
        EXPECT_EQ(answer.error(), expected) << op;
    }
}

}  // namespace
