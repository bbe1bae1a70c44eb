#include "updater/feed.h"

#include <gtest/gtest.h>

#include "updater/transport.h"
#include "updater/updater.h"

namespace {

using namespace updater;

TEST(PlatformKeys, NameTheInstallerKindFirst) {
    EXPECT_EQ(platform_keys(linux_target()),
              (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
    EXPECT_EQ(platform_keys(windows_nsis_target()),
              (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
    EXPECT_EQ(platform_keys(Target{"linux", "aarch64", ""}),
              std::vector<std::string>{"linux-aarch64"});
}

TEST(Placeholders, AreReplacedEncodedFormsFirst) {
    const struct {
        const char* endpoint;
        const char* version;
        Target target;
        const char* url;
    } cases[] = {
        {"https://f.example/latest.json", "1.0.1", linux_target(), "https://f.example/latest.json"},
        {"https://f.example/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}", "1.0.1",
         linux_target(), "https://f.example/linux/x86_64/deb/1.0.1"},
        {"https://f.example/{{target}}-{{arch}}?b={{bundle_type}}&v={{current_version}}", "1.0.1",
         windows_nsis_target(), "https://f.example/windows-x86_64?b=nsis&v=1.0.1"},
        {"https://f.example/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bbundle_type%7D%7D/"
         "%7B%7Bcurrent_version%7D%7D",
         "2.0.0-rc.1", linux_target(), "https://f.example/linux/x86_64/deb/2.0.0-rc.1"},
        {"https://f.example/{{bundle_type}}", "1.0.1", Target{"linux", "x86_64", ""},
         "https://f.example/unknown"},
        {"https://f.example/{{current_version}}/{{current_version}}", "1.0.1+build.5",
         linux_target(), "https://f.example/1.0.1%2Bbuild.5/1.0.1%2Bbuild.5"},
        // Placeholders whose encoded form is not the exact upper-case one stay as they are.
        {"https://f.example/%7b%7btarget%7d%7d", "1.0.1", linux_target(),
         "https://f.example/%7b%7btarget%7d%7d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        EXPECT_EQ(replace_placeholders(c.endpoint, c.version, c.target), c.url);
    }
}

TEST(Placeholders, EncodeControlPlusDeleteAndNonAscii) {
    // The explicit length of 4 keeps the NUL inside the string. Text beyond ASCII is encoded byte
    // by byte, so the two UTF-8 bytes of one letter become %C3%A9. Spaces, slashes and existing
    // percent signs pass through unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"1.0.1", "1.0.1"},
        {"1.0.1-beta.2+exp.sha.5114f85", "1.0.1-beta.2%2Bexp.sha.5114f85"},
        {std::string("1\x00\x1f\x7f", 4), "1%00%1F%7F"},
        {"1.0 \xc3\xa9", "1.0 %C3%A9"},
        {"a/b?c#d%", "a/b?c#d%"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(encode_version_for_url(in), out);
}

TEST(Rfc3339, AcceptsDateTimesAndRefusesTheRest) {
    for (const char* good : {"2026-03-01T12:00:00Z", "2026-03-01t12:00:00z", "2024-02-29T23:59:60Z",
                             "2026-03-01T12:00:00.123456789Z", "2026-03-01T12:00:00+02:00",
                             "2026-03-01T12:00:00.5-23:59", "2000-02-29T00:00:00Z"}) {
        EXPECT_TRUE(is_rfc3339_date_time(good)) << good;
    }
    for (const char* bad : {"",
                            "2026-03-01",
                            "2026-03-01T12:00:00",
                            "2026-03-01 12:00:00Z",
                            "2026-13-01T12:00:00Z",
                            "2026-00-01T12:00:00Z",
                            "2026-02-29T12:00:00Z",
                            "1900-02-29T12:00:00Z",
                            "2026-04-31T12:00:00Z",
                            "2026-03-01T24:00:00Z",
                            "2026-03-01T12:60:00Z",
                            "2026-03-01T12:00:61Z",
                            "2026-03-01T12:00:00.Z",
                            "2026-03-01T12:00:00+2:00",
                            "2026-03-01T12:00:00+24:00",
                            "2026-03-01T12:00:00+02:60",
                            "2026-03-01T12:00:00Z ",
                            "2026-3-01T12:00:00Z",
                            "20a6-03-01T12:00:00Z",
                            "2026-03-01T12:00:00+0200",
                            "Sun, 01 Mar 2026 12:00:00 GMT"}) {
        EXPECT_FALSE(is_rfc3339_date_time(bad)) << bad;
    }
}

TEST(Manifest, ReadsStaticAndDynamicForms) {
    auto dynamic =
        parse_manifest(R"({"version": "1.2.0", "notes": "Fixes", "pub_date": "2026-03-01T12:00:00Z",
        "url": "https://dl.example/v.deb", "signature": "c2ln", "extra": {"ignored": true}})");
    ASSERT_TRUE(dynamic.ok()) << dynamic.error();
    EXPECT_EQ(dynamic->version_text, "1.2.0");
    EXPECT_EQ(dynamic->notes, "Fixes");
    EXPECT_EQ(dynamic->pub_date, "2026-03-01T12:00:00Z");
    EXPECT_FALSE(dynamic->platforms);
    EXPECT_EQ(choose_platform_entry(*dynamic, linux_target()).value(),
              (PlatformEntry{"https://dl.example/v.deb", "c2ln"}));
    EXPECT_EQ(dynamic->raw["extra"]["ignored"], true);

    // "name" stands in for "version"; with "platforms" the top-level url and signature are ignored.
    auto fixed = parse_manifest(R"({"name": "2.0.0-rc.1", "url": 5, "platforms": {
        "linux-x86_64": {"url": "https://dl.example/plain.deb", "signature": "cA=="},
        "linux-x86_64-deb": {"url": "https://dl.example/v.deb", "signature": "ZA=="},
        "windows-x86_64": {"url": "https://dl.example/v.exe", "signature": "dw=="}}})");
    ASSERT_TRUE(fixed.ok()) << fixed.error();
    EXPECT_EQ(fixed->version_text, "2.0.0-rc.1");
    EXPECT_FALSE(fixed->notes);
    EXPECT_FALSE(fixed->pub_date);
    EXPECT_EQ(choose_platform_entry(*fixed, linux_target()).value(),
              (PlatformEntry{"https://dl.example/v.deb", "ZA=="}));
    EXPECT_EQ(choose_platform_entry(*fixed, windows_nsis_target()).value(),
              (PlatformEntry{"https://dl.example/v.exe", "dw=="}));
    EXPECT_EQ(choose_platform_entry(*fixed, Target{"linux", "x86_64", "rpm"}).value(),
              (PlatformEntry{"https://dl.example/plain.deb", "cA=="}));
}

TEST(Manifest, NamesBothKeysWhenNoEntryFits) {
    auto manifest = parse_manifest(R"({"version": "2.0.0", "platforms": {
        "darwin-aarch64": {"url": "https://dl.example/v.app.tar.gz", "signature": "cw=="}}})");
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    const std::pair<Target, const char*> cases[] = {
        {linux_target(),
         "The release JSON has no entry for \"linux-x86_64-deb\" or \"linux-x86_64\" in "
         "\"platforms\"."},
        {windows_nsis_target(),
         "The release JSON has no entry for \"windows-x86_64-nsis\" or \"windows-x86_64\" in "
         "\"platforms\"."},
        {Target{"linux", "x86_64", ""},
         "The release JSON has no entry for \"linux-x86_64\" in \"platforms\"."},
    };
    for (const auto& [target, message] : cases) {
        auto entry = choose_platform_entry(*manifest, target);
        ASSERT_FALSE(entry.ok());
        EXPECT_EQ(entry.error(), message);
    }
}

TEST(Manifest, RefusesInvalidManifests) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "the response is not valid JSON"},
        {"{\"version\": \"1.0.0\"", "the response is not valid JSON"},
        {"{\"version\": \"\xff\"}", "the response is not valid JSON"},
        {"[]", "the response is not a JSON object"},
        {R"({"url": "https://dl.example/v", "signature": "s"})", "\"version\" is missing"},
        {R"({"version": 2, "url": "https://dl.example/v", "signature": "s"})",
         "\"version\" must be a string"},
        {R"({"name": [], "url": "https://dl.example/v", "signature": "s"})",
         "\"name\" must be a string"},
        {R"({"version": "v1.2.0", "url": "https://dl.example/v", "signature": "s"})",
         "invalid version \"v1.2.0\": a leading \"v\" is not part of a version"},
        {R"({"version": "1.2", "url": "https://dl.example/v", "signature": "s"})",
         "invalid version \"1.2\": expected major.minor.patch"},
        {R"({"version": "1.2.0", "notes": 1, "url": "https://dl.example/v", "signature": "s"})",
         "\"notes\" must be a string"},
        {R"({"version": "1.2.0", "pub_date": 1, "url": "https://dl.example/v", "signature": "s"})",
         "\"pub_date\" must be a string"},
        {R"({"version": "1.2.0", "pub_date": "yesterday", "url": "https://dl.example/v", "signature": "s"})",
         "\"pub_date\" is not an RFC 3339 date and time: \"yesterday\""},
        {R"({"version": "1.2.0"})", "\"url\" is missing"},
        {R"({"version": "1.2.0", "url": "https://dl.example/v"})", "\"signature\" is missing"},
        {R"({"version": "1.2.0", "url": 1, "signature": "s"})", "\"url\" must be a string"},
        {R"({"version": "1.2.0", "url": "https://dl.example/v", "signature": {}})",
         "\"signature\" must be a string"},
        {R"({"version": "1.2.0", "url": "dl.example/v", "signature": "s"})",
         "\"url\" is not an absolute URL"},
        {R"({"version": "1.2.0", "platforms": []})", "\"platforms\" must be an object"},
        {R"({"version": "1.2.0", "platforms": {"linux-x86_64": "https://dl.example/v"}})",
         "platform \"linux-x86_64\": the entry must be an object"},
        {R"({"version": "1.2.0", "platforms": {"linux-x86_64": {"url": "https://dl.example/v"}}})",
         "platform \"linux-x86_64\": \"signature\" is missing"},
        {R"({"version": "1.2.0", "platforms": {"linux-x86_64": {"url": "https://dl.example/a b", "signature": "s"}}})",
         "platform \"linux-x86_64\": \"url\" is not an absolute URL"},
    };
    for (const auto& [body, message] : cases) {
        SCOPED_TRACE(body);
        auto manifest = parse_manifest(body);
        ASSERT_FALSE(manifest.ok());
        EXPECT_EQ(manifest.error(), message);
    }
}

TEST(VersionRule, OffersOnlyNewerUnlessDowngradesAreAllowed) {
    auto v = [](const char* t) { return fw::SemVer::parse(t).value(); };
    const struct {
        const char* release;
        const char* current;
        bool refuse, allow;
    } cases[] = {
        {"1.0.2", "1.0.1", true, true},       {"1.0.1", "1.0.1", false, false},
        {"1.0.0", "1.0.1", false, true},      {"1.0.1-rc.1", "1.0.1", false, true},
        {"1.0.1", "1.0.1-rc.1", true, true},  {"1.0.1+b7", "1.0.1", false, false},
        {"2.0.0-alpha", "1.9.9", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.release) + " over " + c.current);
        EXPECT_EQ(should_offer(v(c.release), v(c.current), Downgrades::Refuse), c.refuse);
        EXPECT_EQ(should_offer(v(c.release), v(c.current), Downgrades::Allow), c.allow);
    }
}

TEST(RequestHeaders, AddAcceptAndUserAgentUnlessConfigured) {
    EXPECT_EQ(
        request_headers({{"X-Channel", "beta"}}, "application/json"),
        (Headers{
            {"X-Channel", "beta"}, {"Accept", "application/json"}, {"User-Agent", user_agent()}}));
    EXPECT_EQ(request_headers({{"accept", "text/plain"}, {"user-agent", "mine"}},
                              "application/octet-stream"),
              (Headers{{"accept", "text/plain"}, {"user-agent", "mine"}}));
    EXPECT_TRUE(user_agent().starts_with("vara-updater/"));
}

TEST(StatusText, CarriesTheReasonPhrase) {
    EXPECT_EQ(status_text(404), "404 Not Found");
    EXPECT_EQ(status_text(500), "500 Internal Server Error");
    EXPECT_EQ(status_text(302), "302 Found");
    // 599 has no standard reason phrase, so the number stands alone without a trailing space.
    EXPECT_EQ(status_text(599), "599");
}

TEST(CheckerBuilder, RefusesPlainTransportAndEmptyLists) {
    auto current = fw::SemVer::parse("1.0.1").value();
    Config config;
    config.pubkey = "k";
    config.endpoints = {"https://f.example/latest.json"};

    for (const char* url :
         {"http://f.example/latest.json", "HTTP://f.example/", "ftp://f.example/", "f.example/x",
          "://x", "file:///etc/passwd", "{{target}}://f.example"}) {
        SCOPED_TRACE(url);
        CheckerBuilder builder(config, current, linux_target());
        auto replaced = builder.endpoints({"https://ok.example/", url});
        ASSERT_FALSE(replaced.ok());
        EXPECT_EQ(replaced.error(),
                  "The configured updater endpoint must use a secure protocol like `https`.");
        // The refused list did not replace the configured one.
        EXPECT_EQ(builder.build().value().endpoints(), config.endpoints);
    }

    CheckerBuilder secure(config, current, linux_target());
    ASSERT_TRUE(secure.endpoints({"HTTPS://f.example/{{target}}.json"}).ok());
    EXPECT_EQ(secure.build().value().endpoints(),
              std::vector<std::string>{"HTTPS://f.example/{{target}}.json"});

    Config plain = config;
    plain.endpoints = {"https://a.example/", "http://f.example/latest.json"};
    auto refused = CheckerBuilder(plain, current, linux_target()).build();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              "The configured updater endpoint must use a secure protocol like `https`.");

    Config none = config;
    none.endpoints.clear();
    auto empty = CheckerBuilder(none, current, linux_target()).build();
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), "No updater endpoints are configured.");
}

TEST(Checker, RefusesEndpointsThatAreNoUrlAfterReplacement) {
    Config config;
    config.pubkey = "k";
    config.endpoints = {"https://f.example/{{current_version}} x", "https://f.example/latest.json"};
    auto checker =
        CheckerBuilder(config, fw::SemVer::parse("1.0.1").value(), linux_target()).build();
    ASSERT_TRUE(checker.ok()) << checker.error();
    auto result = checker->check();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "The updater endpoint \"https://f.example/1.0.1 x\" is not a valid URL.");
}

}  // namespace
