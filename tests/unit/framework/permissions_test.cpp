#include "framework/permissions.h"

#include <gtest/gtest.h>

#include <set>

namespace {

const fw::PermissionSet& edition_set() {
    static const fw::PermissionSet set = fw::edition_permissions(
        {"app.a.example", "app.b.example", "p.supabase.co", "p.functions.supabase.co"},
        {"app.c.example", "app.d.example"});
    return set;
}

std::vector<std::string> all_granted() {
    std::vector<std::string> names;
    for (const fw::OperationGroup& group : fw::GRANTED_OPERATIONS)
        for (std::string_view operation : group.operations)
            names.push_back(fw::bridge_name(group.service, operation));
    return names;
}

fw::Json allow_lists(const std::vector<const fw::Grant*>& grants) {
    fw::Json out = fw::Json::array();
    for (const fw::Grant* grant : grants)
        out.push_back(grant->scope ? fw::Json(grant->scope->allow) : fw::Json());
    return out;
}

TEST(PermissionSet, EveryGrantedOperationIsForLocalPagesOfMainOnly) {
    const std::vector<std::string> names = all_granted();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size())
        << "a name is listed twice";
    EXPECT_EQ(names.size(), 99u) << "the edition grants 99 operations";
    for (const std::string& name : names) {
        const auto local = edition_set().matching(name, "main", "main", fw::PageKind::Local);
        EXPECT_FALSE(local.empty()) << name;
        for (const auto& [window, kind] : std::vector<std::pair<std::string, fw::PageKind>>{
                 {"main", fw::PageKind::Hosted},
                 {"signin-0", fw::PageKind::Local},
                 {"signin-12", fw::PageKind::Hosted},
                 {"mainx", fw::PageKind::Local},
                 {"Main", fw::PageKind::Local},
             })
            EXPECT_TRUE(edition_set().matching(name, window, window, kind).empty())
                << name << " in " << window;
        const auto scopes = allow_lists(local);
        if (name.starts_with("plugin:http|")) {
            EXPECT_EQ(scopes, (fw::Json{{{{"url", "https://app.a.example/*"}},
                                         {{"url", "https://app.b.example/*"}},
                                         {{"url", "https://p.supabase.co/*"}},
                                         {{"url", "https://p.functions.supabase.co/*"}}},
                                        {{{"url", "https://app.c.example/*"}},
                                         {{"url", "https://app.d.example/*"}}}}))
                << name;
        } else if (name == "plugin:opener|open_url") {
            EXPECT_EQ(scopes, (fw::Json{{{{"url", "https://*"}}, {{"url", "mailto:*"}}}}));
        } else {
            EXPECT_EQ(scopes, fw::Json::array({nullptr})) << name;
        }
    }
}

TEST(PermissionSet, OperationsOutsideTheGrantsAreRefusedEverywhere) {
    for (const char* name : {
             "plugin:updater|check",
             "plugin:updater|download",
             "plugin:updater|install",
             "plugin:updater|download_and_install",
             "plugin:window-state|save_window_state",
             "plugin:window-state|restore_state",
             "plugin:window-state|filename",
             "plugin:opener|reveal_item_in_dir",
             "plugin:opener|open_path",
             "plugin:window|set_size",
             "plugin:window|set_position",
             "plugin:window|close",
             "plugin:window|create",
             "plugin:window|set_focus",
             "plugin:window|set_title",
             "plugin:window|maximize",
             "plugin:webview|create_webview",
             "plugin:webview|set_webview_zoom",
             "plugin:webview|set_webview_size",
             "plugin:app|app_show",
             "plugin:app|app_hide",
             "plugin:app|fetch_data_store_identifiers",
             "plugin:app|remove_data_store",
             "plugin:window|inner_size ",
             "plugin:Window|inner_size",
             "plugin:window|",
             "plugin:|inner_size",
             "window|inner_size",
             "plugin:window|inner_size|x",
         })
        EXPECT_TRUE(edition_set().matching(name, "main", "main", fw::PageKind::Local).empty())
            << name;
}

TEST(PermissionSet, DeniedOperationsWinAndServiceScopesAreAdded) {
    // A copy, so that the denial and the extra scope do not leak into the other tests through the
    // shared set.
    fw::PermissionSet set = edition_set();
    set.denied.push_back("plugin:window|title");
    set.service_scopes["opener"] = fw::Scope{{fw::Json{{"url", "https://only.example/*"}}}, {}};
    EXPECT_TRUE(set.matching("plugin:window|title", "main", "main", fw::PageKind::Local).empty());
    const auto grants = set.matching("plugin:opener|open_url", "main", "main", fw::PageKind::Local);
    const std::vector<fw::Scope> scopes = set.scopes_for("opener", grants);
    // One scope from the single opener grant plus the one set for the service; the service's scope
    // comes after those of the grants, hence index 1.
    ASSERT_EQ(scopes.size(), 2u);
    EXPECT_EQ(scopes[1].allow, (std::vector<fw::Json>{{{"url", "https://only.example/*"}}}));
}

TEST(LabelPatterns, MatchWholeLabelsWithStarsForRuns) {
    struct Case {
        const char* pattern;
        const char* label;
        bool matches;
    };
    for (const Case& c : std::vector<Case>{
             {"main", "main", true},
             {"main", "main2", false},
             {"main", "mai", false},
             {"main", "", false},
             {"signin-*", "signin-0", true},
             {"signin-*", "signin-", true},
             {"signin-*", "main", false},
             {"*", "", true},
             {"a*b*c", "aXbYbc", true},
             {"a*b*c", "aXbYbd", false},
             {"*-0", "signin-0", true},
             {"", "", true},
         })
        EXPECT_EQ(fw::label_matches(c.pattern, c.label), c.matches)
            << c.pattern << " / " << c.label;
}

TEST(BridgeNames, SplitIntoServiceAndOperation) {
    struct Case {
        const char* name;
        std::optional<std::pair<std::string, std::string>> parts;
    };
    for (const Case& c : std::vector<Case>{
             {"plugin:window|inner_size",
              std::pair<std::string, std::string>{"window", "inner_size"}},
             {"plugin:a|b|c", std::pair<std::string, std::string>{"a", "b|c"}},
             {"plugin:window|", std::nullopt},
             {"plugin:|x", std::nullopt},
             {"plugin:window", std::nullopt},
             {"vara_update_status", std::nullopt},
         }) {
        const auto parsed = fw::parse_bridge_name(c.name);
        ASSERT_EQ(parsed.has_value(), c.parts.has_value()) << c.name;
        if (parsed) {
            EXPECT_EQ(parsed->service, c.parts->first);
            EXPECT_EQ(parsed->operation, c.parts->second);
        }
    }
}

}  // namespace
