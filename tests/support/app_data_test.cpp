/*
 * Checks how the data and cache folders follow from environment variables, mostly against made-up
 * environments, so the machine's own settings play no part. Each table row goes through a lookup
 * over its own map into app_data_dir or app_cache_dir, and one shared check then expects either a
 * folder or the unavailable error. The last test sets a real variable and calls the function
 * without a lookup, so it changes state shared by the whole process.
 */
#include "support/app_data.hpp"

#include <map>

#include <gtest/gtest.h>

namespace qel::support {
namespace {

struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    const char* folder;  // nullptr: APP_DATA_UNAVAILABLE
};

// The returned lookup refers to the map instead of copying it, so the map must outlive it. A
// missing name gives nullopt but an empty value is passed on as it is, which keeps "unset" and
// "empty" apart in the rows.
EnvironmentLookup lookup_in(const std::map<std::string, std::string>& environment) {
    return [&environment](std::string_view name) -> std::optional<std::string> {
        const auto found = environment.find(std::string(name));
        if (found == environment.end()) return std::nullopt;
        return found->second;
    };
}

void expect_folder(const Case& c, const Result<std::filesystem::path>& folder) {
    // A failed ASSERT leaves only this helper, so the caller's loop still runs the remaining rows.
    if (c.folder == nullptr) {
        ASSERT_FALSE(folder.has_value()) << c.name;
        EXPECT_EQ(folder.error(), new_app_error("APP_DATA_UNAVAILABLE")) << c.name;
    } else {
        ASSERT_TRUE(folder.has_value()) << c.name;
        EXPECT_EQ(folder->string(), c.folder) << c.name;
    }
}

TEST(AppDataDir, FollowsAppDataThenXdgThenHome) {
    // A value counts only if it is an absolute path: with APPDATA "relative/appdata", no
    // XDG_DATA_HOME and HOME "/h", the result comes from HOME.
    const Case cases[] = {
        {"APPDATA wins", {{"APPDATA", "/w/roaming"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}},
         "/w/roaming/xyz.tolvane.qel"},
        {"relative APPDATA counts as unset", {{"APPDATA", "relative/appdata"}, {"HOME", "/h"}},
         "/h/.local/share/xyz.tolvane.qel"},
        {"empty APPDATA counts as unset", {{"APPDATA", ""}, {"XDG_DATA_HOME", "/x/data"}}, "/x/data/xyz.tolvane.qel"},
        {"empty APPDATA and relative XDG", {{"APPDATA", ""}, {"XDG_DATA_HOME", "x"}, {"HOME", "/h"}},
         "/h/.local/share/xyz.tolvane.qel"},
        {"relative APPDATA and nothing else", {{"APPDATA", "."}}, nullptr},
        {"XDG without APPDATA", {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/h"}}, "/x/data/xyz.tolvane.qel"},
        {"relative XDG is ignored", {{"XDG_DATA_HOME", "x/data"}, {"HOME", "/home/u"}},
         "/home/u/.local/share/xyz.tolvane.qel"},
        {"empty XDG is ignored", {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/xyz.tolvane.qel"},
        {"home default", {{"HOME", "/home/u"}}, "/home/u/.local/share/xyz.tolvane.qel"},
        {"nothing set", {}, nullptr},
        {"empty home", {{"HOME", ""}}, nullptr},
        {"relative home", {{"HOME", "home/u"}, {"XDG_DATA_HOME", "rel"}}, nullptr},
    };
    for (const auto& c : cases) expect_folder(c, app_data_dir(lookup_in(c.environment)));
}

TEST(AppCacheDir, FollowsXdgCacheThenHomeAndIgnoresAppData) {
    const Case cases[] = {
        {"XDG wins", {{"XDG_CACHE_HOME", "/x/cache"}, {"HOME", "/h"}}, "/x/cache/xyz.tolvane.qel"},
        {"APPDATA is no cache", {{"APPDATA", "/w/roaming"}, {"HOME", "/h"}}, "/h/.cache/xyz.tolvane.qel"},
        {"relative XDG is ignored", {{"XDG_CACHE_HOME", "cache"}, {"HOME", "/h"}}, "/h/.cache/xyz.tolvane.qel"},
        {"empty XDG is ignored", {{"XDG_CACHE_HOME", ""}, {"HOME", "/h"}}, "/h/.cache/xyz.tolvane.qel"},
        {"relative home and nothing else", {{"HOME", "h"}}, nullptr},
        {"nothing set", {}, nullptr},
    };
    for (const auto& c : cases) expect_folder(c, app_cache_dir(lookup_in(c.environment)));
}

TEST(AppDataDir, ReadsTheProcessEnvironment) {
    // Set only in this test process (ctest runs each test in its own process).
    ::setenv("APPDATA", "/qel-test/appdata", 1);
    EXPECT_EQ(process_environment("APPDATA"), "/qel-test/appdata");
    // On failure value_or gives a text that cannot equal the path, so the check fails without
    // reading a missing value.
    EXPECT_EQ(app_data_dir().value_or("<error>"), "/qel-test/appdata/xyz.tolvane.qel");
    ::unsetenv("APPDATA");
    EXPECT_EQ(process_environment("APPDATA"), std::nullopt);
}

}  // namespace
}  // namespace qel::support
