/*
 * Checks how a link in the application's own scheme turns into a page on the app host, which links
 * are refused, and which schemes the settings may name. What follows the scheme is read as path,
 * query and fragment, so no accepted link in the table leaves the app host. The last test puts the
 * parts together: the command line takes the scheme from the edition's settings, checks the link
 * and answers a bad one with text, stream and exit status.
 */
#include "lib/app_link.h"

#include <gtest/gtest.h>

#include "lib/command_line.h"

namespace {

// The result of parsing is dereferenced untested, so this literal has to stay a valid URL.
const fw::Url APP_URL = *fw::Url::parse("https://app.velmora.com/");

TEST(AppLink, ALinkOpensItsPathQueryAndFragmentOnTheAppHostAlone) {
    struct Case {
        std::string link;
        std::string target;
    };
    for (const Case& c : std::vector<Case>{
             {"velmora://auth/callback?code=abc", "https://app.velmora.com/auth/callback?code=abc"},
             {"velmora://auth/callback?code=a%20b&state=x#done",
              "https://app.velmora.com/auth/callback?code=a%20b&state=x#done"},
             {"velmora:///auth/callback", "https://app.velmora.com/auth/callback"},
             {"velmora:auth", "https://app.velmora.com/auth"},
             {"velmora:", "https://app.velmora.com/"},
             {"velmora://", "https://app.velmora.com/"},
             {"velmora://?tab=2", "https://app.velmora.com/?tab=2"},
             {"VELMORA://Notes/1", "https://app.velmora.com/Notes/1"},
             // What looks like an authority is the first segment of the path, never a host.
             {"velmora://evil.example/steal", "https://app.velmora.com/evil.example/steal"},
             {"velmora://user:pw@evil.example:444/x",
              "https://app.velmora.com/user:pw@evil.example:444/x"},
             {"velmora:////evil.example/x", "https://app.velmora.com/evil.example/x"},
             {"velmora:\\\\evil.example/x", "https://app.velmora.com/evil.example/x"},
             {"velmora://@evil.example", "https://app.velmora.com/@evil.example"},
             {"velmora://..%2F..%2Fx", "https://app.velmora.com/..%2F..%2Fx"},
             // Bytes a browser leaves in place are taken leniently, like the engine's own URLs.
             {"velmora://s?q=a|b^c{d}", "https://app.velmora.com/s?q=a|b^c{d}"},
             {"velmora://caf\xc3\xa9", "https://app.velmora.com/caf\xc3\xa9"},
         }) {
        fw::Result<fw::Url> target = shell::app_link_target(c.link, "velmora", APP_URL);
        ASSERT_TRUE(target.ok()) << c.link << ": " << target.error();
        EXPECT_EQ(target->text(), c.target) << c.link;
        // Checked apart from the text, because a target can contain the right name and still parse
        // to another host, for instance when an "@" follows it.
        EXPECT_EQ(target->host(), "app.velmora.com") << c.link;
    }

    // An app URL with a port keeps it.
    const auto with_port = shell::app_link_target("velmora://a", "velmora",
                                                  *fw::Url::parse("https://app.velmora.com:8443/"));
    // The target is built on the app URL's host and port together, so 8443 must survive.
    ASSERT_TRUE(with_port.ok());
    EXPECT_EQ(with_port->text(), "https://app.velmora.com:8443/a");
}

TEST(AppLink, EveryOtherFormIsRefusedWithItsReason) {
    const std::string long_link = "velmora://" + std::string(8192 - 10, 'a');
    struct Case {
        std::string link;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {"https://app.velmora.com/x", "not a velmora: link"},
             {"testbed://auth/callback", "not a velmora: link"},
             {"velmorax://a", "not a velmora: link"},
             {"xvelmora://a", "not a velmora: link"},
             {"velmora", "not a velmora: link"},
             {"/home/user/file.txt", "not a velmora: link"},
             {"", "not a velmora: link"},
             {"javascript:alert(1)", "not a velmora: link"},
             {"velmora://a\nb", "the link holds control characters"},
             {"velmora://a\rb", "the link holds control characters"},
             {"velmora://a\tb", "the link holds control characters"},
             {std::string("velmora://a\0b", 13), "the link holds control characters"},
             {"velmora://a\x7f", "the link holds control characters"},
             {"velmora://a\x1b[2J", "the link holds control characters"},
             {long_link + "a", "the link is longer than 8192 bytes"},
         }) {
        fw::Result<fw::Url> target = shell::app_link_target(c.link, "velmora", APP_URL);
        ASSERT_FALSE(target.ok()) << c.link;
        EXPECT_EQ(target.error(), c.error) << c.link;
    }
    // Exactly 8 KiB is still a link.
    EXPECT_TRUE(shell::app_link_target(long_link, "velmora", APP_URL).ok());
}

// A scheme is lower case, starts with a letter and may go on with digits, "+", "-" and ".", so
// my-app.v2+x passes while 2fa and Velmora do not. Well-known schemes such as https, file and
// mailto are refused although they are well formed. Settings of the wrong type give no scheme and
// raise no error.
TEST(AppLink, TheSchemeComesFromTheShellsSettingsAndCannotBeAWebScheme) {
    struct Case {
        fw::Json settings;
        std::optional<std::string> scheme;
    };
    // Puts a value where the shell looks for it. Rows written without this helper test other
    // shapes, such as the same key under "updater", which must not count.
    const auto with = [](fw::Json value) {
        return fw::Json{{"desktop-web", {{"urlScheme", std::move(value)}}}};
    };
    for (const Case& c : std::vector<Case>{
             {with("velmora"), "velmora"},
             {with("my-app.v2+x"), "my-app.v2+x"},
             {fw::Json::object(), std::nullopt},
             {{{"desktop-web", {{"firstRun", "https://velmora.com/"}}}}, std::nullopt},
             {{{"desktop-web", "velmora"}}, std::nullopt},
             {{{"updater", {{"urlScheme", "velmora"}}}}, std::nullopt},
             {with(7), std::nullopt},
             {with(""), std::nullopt},
             {with("Velmora"), std::nullopt},
             {with("2fa"), std::nullopt},
             {with("vel mora"), std::nullopt},
             {with("velmora:"), std::nullopt},
             {with("https"), std::nullopt},
             {with("http"), std::nullopt},
             {with("file"), std::nullopt},
             {with("mailto"), std::nullopt},
             {with("javascript"), std::nullopt},
         }) {
        // Comparing the optionals covers both outcomes at once: the right scheme, or none.
        EXPECT_EQ(shell::link_scheme(c.settings), c.scheme) << c.settings.dump();
    }
}

// No answer means that the command line has nothing to refuse, as for a good link, alone or after
// --profile. Two links are refused even when each is good by itself.
TEST(AppLink, TheCommandLineRefusesABadLinkWithOneLineAndStatusTwo) {
    // The edition's own settings are used, so the rows rely on them naming "velmora" as the link
    // scheme.
    const shell::EditionSource velmora = shell::edition_source();
    struct Case {
        std::vector<std::string_view> arguments;
        std::optional<std::string> refusal;
    };
    for (const Case& c : std::vector<Case>{
             {{"velmora://auth/callback?code=abc"}, std::nullopt},
             {{"--profile", "velmora://x"}, std::nullopt},
             {{"https://app.velmora.com/"}, "velmora: refused the link: not a velmora: link\n"},
             {{"velmora://a\nb"}, "velmora: refused the link: the link holds control characters\n"},
             {{"velmora://a", "velmora://b"}, "velmora: refused: one link at a time\n"},
         }) {
        const std::optional<shell::CommandLineAnswer> answer =
            shell::answer_command_line(c.arguments, "velmora", velmora);
        // Comparing presence first lets the lines below read both optionals: once accepted rows
        // are skipped, the answer and the expected refusal are both set.
        ASSERT_EQ(answer.has_value(), c.refusal.has_value()) << c.arguments.front();
        if (!answer) continue;
        EXPECT_EQ(answer->text, *c.refusal);
        EXPECT_EQ(answer->status, 2);
        EXPECT_EQ(answer->stream, shell::CommandLineAnswer::Stream::Error);
    }
    // An edition without a link scheme opens no links.
    shell::EditionSource plain = velmora;
    // Works on a copy, so only this edition loses its scheme. The same kind of link that passed in
    // the table is now refused, with the product's name in the message.
    plain.plugins["desktop-web"].erase("urlScheme");
    const auto refused = shell::answer_command_line({"velmora://x"}, "velmora", plain);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, "velmora: refused the link: Velmora opens no links\n");
}

}  // namespace
