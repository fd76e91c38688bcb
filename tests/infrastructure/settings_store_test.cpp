/*
 * Checks reading, start-up recovery and saving of the settings file on real files in temporary
 * folders. A test writes raw bytes, calls the store once or more, then judges the result by its
 * error code, the decoded settings, and the names and exact bytes left in the folder. Files the
 * store writes are compared with the domain's pretty form, while the inputs are compact, so an
 * untouched file can be told from a rewritten one. Start-up and saving treat the same damaged or
 * old file differently, and the tests for each pin down that difference.
 */
#include "infrastructure/settings_store.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/temp_dir.hpp"
#include "domain/settings_json.hpp"

namespace qel::infra {
namespace {

using test::entry_names;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;

// The valid version-3 sample. Two tables make broken variants by searching this text for "123" in
// its quotes and for the first 120, so both values must stay, and no other 120 may come before the
// scale.
constexpr const char* v3_dark =
    R"({"schemaVersion":3,"locale":"en-US","theme":"dark","reducedMotion":true,"monitorAutoOpen":false,)"
    R"("discord":{"enabled":true,"clientId":"123"},"tools":{"keyviewer":{"enabled":true,"mouse":true,)"
    R"("keys":[81,87],"scale":120,"opacity":80,"x":10,"y":20},"optimize":false,)"
    R"("profiles":[{"userId":"42","label":"메인"}]}})";
// These four keys are all that version 1 may hold: the read table below adds a fifth and expects a
// refusal.
constexpr const char* v1_light = R"({"schemaVersion":1,"locale":"en-US","theme":"light","reducedMotion":true})";
// The tools member has the wrong type on purpose. Version 2 is read without regard to it, so this
// file still loads and gets the default tools.
constexpr const char* v2_with_bad_tools =
    R"({"schemaVersion":2,"locale":"en-US","theme":"dark","reducedMotion":false,"monitorAutoOpen":false,)"
    R"("discord":{"enabled":false,"clientId":""},"tools":"garbage"})";

domain::Settings dark_settings() {
    auto settings = domain::settings_from_json_text(v3_dark);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot stand
    // in a function that returns one.
    EXPECT_TRUE(settings.has_value());
    return *settings;
}

// The bytes the store is expected to write for these settings. The writer's result is dereferenced
// unchecked, so pass only settings it accepts.
std::string pretty(const domain::Settings& settings) { return *domain::write_settings_pretty(settings); }

// Turns success into "ok" and a failure into its code, so one string comparison covers both
// outcomes and a failed test prints the code it got.
std::string code_of(const Status& status) { return status ? "ok" : status.error().code; }
template <class T>
std::string code_of(const Result<T>& result) {
    return result ? "ok" : result.error().code;
}

// Relies on the store giving its temporary files names that start with .tmp. With another prefix
// this would return true whatever was left behind.
bool no_temp_files(const std::filesystem::path& folder) {
    for (const auto& name : entry_names(folder)) {
        if (name.starts_with(".tmp")) return false;
    }
    return true;
}

TEST(SettingsFileRead, AcceptsEveryVersionAndRefusesWhatIsNotASettingsFile) {
    struct Case {
        const char* name;
        std::string content;
        const char* code;
    };
    // Whole versions outside 1 to 3, such as 0 and 4, are unsupported. A version that is text,
    // negative, written as 3.0 or 3e0, or one past the 64-bit range (18446744073709551616 is 2^64)
    // makes the file invalid instead. Versions 1 and 2 refuse extra members, and version 3 refuses
    // a repeated key. A well-formed file that breaks a rule for a value answers with that rule's
    // own code: client id "0" gives INVALID_DISCORD_CLIENT_ID.
    const std::vector<Case> cases = {
        {"version 3", v3_dark, "ok"},
        {"version 1", v1_light, "ok"},
        {"version 2 with tools replaced", v2_with_bad_tools, "ok"},
        {"version 4", R"({"schemaVersion":4})", "SETTINGS_VERSION_UNSUPPORTED"},
        {"version 0", R"({"schemaVersion":0})", "SETTINGS_VERSION_UNSUPPORTED"},
        {"version as text", R"({"schemaVersion":"3"})", "SETTINGS_INVALID"},
        {"version 3.0", R"({"schemaVersion":3.0})", "SETTINGS_INVALID"},
        {"version 3e0", R"({"schemaVersion":3e0})", "SETTINGS_INVALID"},
        {"version -1", R"({"schemaVersion":-1})", "SETTINGS_INVALID"},
        {"version 2^64", R"({"schemaVersion":18446744073709551616})", "SETTINGS_INVALID"},
        {"no version", R"({"locale":"ko-KR"})", "SETTINGS_INVALID"},
        {"top-level array", R"([3,"ko-KR","system",false,true,[false,""],[[false,false,[81],100,90,3,75],true,[]]])",
         "SETTINGS_INVALID"},
        {"not JSON", "{", "SETTINGS_INVALID"},
        {"byte-order mark", "\xEF\xBB\xBF" + std::string(v3_dark), "SETTINGS_INVALID"},
        {"version 1 with a fifth key", R"({"schemaVersion":1,"locale":"en-US","theme":"light","reducedMotion":true,)"
                                       R"("monitorAutoOpen":true})",
         "SETTINGS_INVALID"},
        {"version 2 with an eighth member", R"({"schemaVersion":2,"locale":"en-US","theme":"dark","reducedMotion":false,)"
                                            R"("monitorAutoOpen":false,"discord":{"enabled":false,"clientId":""},)"
                                            R"("extra":1})",
         "SETTINGS_INVALID"},
        {"version 3 with a repeated key",
         R"({"schemaVersion":3,"schemaVersion":3,"locale":"ko-KR","theme":"system","reducedMotion":false,)"
         R"("monitorAutoOpen":true,"discord":{"enabled":false,"clientId":""},"tools":{"keyviewer":{"enabled":false,)"
         R"("mouse":false,"keys":[81],"scale":100,"opacity":90,"x":3,"y":75},"optimize":true,"profiles":[]}})",
         "SETTINGS_INVALID"},
        {"version 3 breaking a rule", std::string(v3_dark).replace(std::string(v3_dark).find("\"123\""), 5, "\"0\""),
         "INVALID_DISCORD_CLIENT_ID"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_bytes(dir / "settings.json", c.content);
        const auto loaded = read_settings_file(dir.path(), "settings.json");
        EXPECT_EQ(code_of(loaded), c.code) << c.name;
        // Holds for the loaded cases too: reading an older version migrates it without writing a
        // copy or a new file.
        EXPECT_EQ(entry_names(dir.path()), std::vector<std::string>{"settings.json"}) << c.name << ": nothing written";
    }
}

TEST(SettingsFileRead, MigratesOlderVersionsInMemory) {
    TempDir dir;
    write_bytes(dir / "settings.json", v1_light);
    auto v1 = read_settings_file(dir.path(), "settings.json");
    ASSERT_TRUE(v1.has_value());
    // Version 1 knows only the locale, the theme and the motion flag, so the expected result is
    // the defaults with these three replaced.
    domain::Settings expected = domain::default_settings();
    expected.locale = domain::Locale::en_US;
    expected.theme = domain::Theme::light;
    expected.reducedMotion = true;
    EXPECT_EQ(v1->settings, expected);
    EXPECT_EQ(v1->source_version, 1u);
    EXPECT_TRUE(v1->migrated);
    // The file's own bytes must come back as they were read, not a new serialisation of the
    // migrated settings.
    EXPECT_EQ(v1->raw_bytes, v1_light);

    // A version-2 file keeps its own members, gets the default tools, and counts a repeated key by its last value.
    write_bytes(dir / "settings.json",
                R"({"schemaVersion":2,"locale":"ko-KR","locale":"en-US","theme":"dark","reducedMotion":false,)"
                R"("monitorAutoOpen":false,"discord":{"enabled":true,"clientId":"77"}})");
    auto v2 = read_settings_file(dir.path(), "settings.json");
    ASSERT_TRUE(v2.has_value()) << v2.error().code;
    EXPECT_EQ(v2->settings.locale, domain::Locale::en_US);
    // The settings carry the current version, while source_version keeps what the file said: 3
    // here against 2 below.
    EXPECT_EQ(v2->settings.schemaVersion, 3u);
    EXPECT_FALSE(v2->settings.monitorAutoOpen);
    EXPECT_EQ(v2->settings.discord.clientId, "77");
    EXPECT_EQ(v2->settings.tools, domain::default_tools_settings());
    EXPECT_EQ(v2->source_version, 2u);
}

TEST(SettingsFileRead, Version2CountsTheLastOfARepeatedKeyAtEveryDepth) {
    // Leaves the JSON object open, so that each case can add its own discord and tools members and
    // close it.
    const std::string head =
        R"({"schemaVersion":2,"locale":"en-US","theme":"dark","reducedMotion":false,"monitorAutoOpen":false,)";
    struct Case {
        const char* name;
        std::string discord_and_rest;  // the members after monitorAutoOpen, closing brace included
        const char* code;
        bool enabled;
        const char* client_id;
    };
    // The values that count are also the only ones judged. With "enabled":"yes" followed by true,
    // the wrong type is overridden and the file loads; with true followed by "no", the last value
    // is wrong and the file is refused. The same holds when the whole discord object is repeated.
    const std::vector<Case> cases = {
        {"repeated flag inside discord", R"("discord":{"enabled":true,"enabled":false,"clientId":"123"}})", "ok",
         false, "123"},
        {"repeated text inside discord", R"("discord":{"clientId":"1","enabled":true,"clientId":"456"}})", "ok",
         true, "456"},
        {"an invalid first value is overridden", R"("discord":{"enabled":"yes","clientId":7,"enabled":true,)"
                                                 R"("clientId":"8"}})",
         "ok", true, "8"},
        {"repeated discord object", R"("discord":{"enabled":"x"},"discord":{"enabled":true,"clientId":"9"}})", "ok",
         true, "9"},
        {"repeated key inside the ignored tools", R"("discord":{"enabled":false,"clientId":""},)"
                                                   R"("tools":{"optimize":1,"optimize":2}})",
         "ok", false, ""},
        {"an invalid last value counts", R"("discord":{"enabled":true,"enabled":"no","clientId":"1"}})",
         "SETTINGS_INVALID", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_bytes(dir / "settings.json", head + c.discord_and_rest);
        const auto loaded = read_settings_file(dir.path(), "settings.json");
        ASSERT_EQ(code_of(loaded), c.code);
        // A refused case ends here, so the enabled and client_id values in its row are mere
        // fillers.
        if (!loaded) continue;
        EXPECT_EQ(loaded->settings.discord.enabled, c.enabled);
        EXPECT_EQ(loaded->settings.discord.clientId, c.client_id);
        // Checked for each loaded case, the one with a repeated key inside tools included, since a
        // version-2 file never supplies the tools settings.
        EXPECT_EQ(loaded->settings.tools, domain::default_tools_settings());
    }
}

TEST(SettingsFileRead, SizeLimitIsSixtyFourKibInclusive) {
    const std::string body = v3_dark;
    // 64 KiB is 64 * 1024 = 65,536 bytes, which still loads; one byte more is refused. The padding
    // length below is an unsigned subtraction, so the sample must stay shorter than both sizes.
    for (const auto& [size, code] : {std::pair{std::size_t{65'536}, "ok"}, std::pair{std::size_t{65'537}, "SETTINGS_INVALID"}}) {
        TempDir dir;
        // Trailing white space is allowed after the value, so padding keeps the document valid.
        write_bytes(dir / "settings.json", body + std::string(size - body.size(), ' '));
        EXPECT_EQ(code_of(read_settings_file(dir.path(), "settings.json")), code) << size;
    }
}

TEST(SettingsFileRead, SpecialFilesAreRefusedWithoutBlocking) {
    TempDir dir;
    // A plain open of a FIFO for reading waits until a writer appears, and none ever does here. A
    // reader that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((dir / "settings.json").c_str(), 0600), 0);
    EXPECT_EQ(code_of(read_settings_file(dir.path(), "settings.json")), "SETTINGS_READ_FAILED");
    std::filesystem::create_directory(dir / "folder.json");
    // A folder and a missing file answer with the same code as the FIFO: callers of the plain read
    // cannot tell them apart. Start-up, by contrast, treats a missing file as a case of its own.
    EXPECT_EQ(code_of(read_settings_file(dir.path(), "folder.json")), "SETTINGS_READ_FAILED");
    EXPECT_EQ(code_of(read_settings_file(dir.path(), "missing.json")), "SETTINGS_READ_FAILED");
}

TEST(SettingsStartup, FirstStartWritesTheDefaultsAndReportsNone) {
    TempDir dir;
    // Neither of the two levels exists yet, so start-up has to create the whole path before it can
    // write.
    const auto folder = dir / "nested" / "xyz.tolvane.qel";
    auto started = load_or_create_settings(folder);
    ASSERT_TRUE(started.has_value()) << started.error().code;
    // Having no settings file at all is a normal first start, so the defaults are not reported as
    // a recovery.
    EXPECT_EQ(started->recovery, SettingsRecovery::none);
    EXPECT_EQ(started->settings, domain::default_settings());
    EXPECT_EQ(read_bytes(folder / "settings.json"), pretty(domain::default_settings()));
    EXPECT_EQ(entry_names(folder), std::vector<std::string>{"settings.json"});

    // The next start finds it and writes nothing.
    const auto before = std::filesystem::last_write_time(folder / "settings.json");
    auto again = load_or_create_settings(folder);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->recovery, SettingsRecovery::none);
    // Rewriting the same bytes would pass a comparison of contents, so the write time is what
    // shows that the file was left alone.
    EXPECT_EQ(std::filesystem::last_write_time(folder / "settings.json"), before);
}

// Start-up tries the current file, then the backup, then the defaults. An unsupported version in
// the file being tried stops this chain with an error, so settings of a version it does not know
// are not replaced.
TEST(SettingsStartup, RecoveryTable) {
    struct Case {
        const char* name;
        std::optional<std::string> current;  // settings.json, nothing when absent
        std::optional<std::string> backup;   // settings.backup.json
        const char* code;
        SettingsRecovery recovery;
        std::optional<domain::Settings> settings;      // what the start-up yields and writes to settings.json
        std::vector<std::string> files;                 // the folder afterwards
    };
    // What the version-1 sample becomes after migration: the defaults with its three values.
    domain::Settings light = domain::default_settings();
    light.locale = domain::Locale::en_US;
    light.theme = domain::Theme::light;
    light.reducedMotion = true;
    // The reported recovery depends on what was lost. A damaged current file with no usable backup
    // gives defaults, but a missing current file with a damaged backup gives none, although both
    // end with the default settings. The invalid case turns the scale of 120 into 151, so a file
    // that parses but breaks a rule counts as damaged.
    const std::vector<Case> cases = {
        {"current loads", v3_dark, std::nullopt, "ok", SettingsRecovery::none, dark_settings(), {"settings.json"}},
        {"damaged current, good backup", "{oops", v3_dark, "ok", SettingsRecovery::backup, dark_settings(),
         {"settings.backup.json", "settings.json"}},
        {"missing current, good backup", std::nullopt, v3_dark, "ok", SettingsRecovery::backup, dark_settings(),
         {"settings.backup.json", "settings.json"}},
        {"missing current, version-1 backup migrated in memory", std::nullopt, v1_light, "ok",
         SettingsRecovery::backup, light, {"settings.backup.json", "settings.json"}},
        {"damaged current, damaged backup", "[]", "{", "ok", SettingsRecovery::defaults, domain::default_settings(),
         {"settings.backup.json", "settings.json"}},
        {"invalid current, no backup", std::string(v3_dark).replace(std::string(v3_dark).find("120"), 3, "151"),
         std::nullopt, "ok", SettingsRecovery::defaults, domain::default_settings(), {"settings.json"}},
        {"missing current, damaged backup", std::nullopt, "nope", "ok", SettingsRecovery::none,
         domain::default_settings(), {"settings.backup.json", "settings.json"}},
        {"unsupported current wins over a good backup", R"({"schemaVersion":9})", v3_dark,
         "SETTINGS_VERSION_UNSUPPORTED", SettingsRecovery::none, std::nullopt,
         {"settings.backup.json", "settings.json"}},
        {"unsupported backup", "{", R"({"schemaVersion":0})", "SETTINGS_VERSION_UNSUPPORTED", SettingsRecovery::none,
         std::nullopt, {"settings.backup.json", "settings.json"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.current) write_bytes(dir / "settings.json", *c.current);
        if (c.backup) write_bytes(dir / "settings.backup.json", *c.backup);
        auto started = load_or_create_settings(dir.path());
        // Fatal, because the checks below pick their path by whether the start succeeded and read
        // settings that only the successful rows hold.
        ASSERT_EQ(code_of(started), c.code) << c.name;
        EXPECT_EQ(entry_names(dir.path()), c.files) << c.name;
        // The backup is read but never changed.
        if (c.backup) {
            EXPECT_EQ(read_bytes(dir / "settings.backup.json"), *c.backup) << c.name;
        }
        // After a refusal the current file must still hold its old bytes, so the settings it
        // carries are not lost.
        if (!started) {
            if (c.current) {
                EXPECT_EQ(read_bytes(dir / "settings.json"), *c.current) << c.name << ": unchanged";
            }
            continue;
        }
        EXPECT_EQ(started->recovery, c.recovery) << c.name;
        EXPECT_EQ(started->settings, *c.settings) << c.name;
        // The current file is written on a recovery and also when it was absent. The second half
        // matters for the missing file with a damaged backup: recovery is none there, yet the
        // defaults are written. Only the row whose current file loads keeps its compact bytes.
        const bool rewritten = c.recovery != SettingsRecovery::none || !c.current;
        EXPECT_EQ(read_bytes(dir / "settings.json"), rewritten ? pretty(*c.settings) : *c.current) << c.name;
    }
}

TEST(SettingsStartup, MigrationKeepsTheOldBytesAndRewritesTheCurrentForm) {
    // The repeated key is lost as soon as the file is decoded, so a copy made from decoded
    // settings would differ from this text.
    const std::string v2_nested_repeat =
        R"({"schemaVersion":2,"locale":"en-US","theme":"dark","reducedMotion":false,"monitorAutoOpen":false,)"
        R"("discord":{"enabled":true,"enabled":false,"clientId":"123"}})";
    // The copy is named after the version the file had, 1 or 2. The line break added to the second
    // sample checks that white space at the end also survives in the copy.
    for (const auto& [content, copy] : {std::pair{std::string(v1_light), "settings.v1.backup.json"},
                                        std::pair{std::string(v2_with_bad_tools) + "\n", "settings.v2.backup.json"},
                                        std::pair{v2_nested_repeat, "settings.v2.backup.json"}}) {
        TempDir dir;
        write_bytes(dir / "settings.json", content);
        // A copy from an earlier migration must not block this one or be kept in place of the
        // newer bytes.
        write_bytes(dir / copy, "an older copy is replaced");
        auto started = load_or_create_settings(dir.path());
        ASSERT_TRUE(started.has_value()) << copy;
        // A migration is not a recovery, even though start-up rewrites the file.
        EXPECT_EQ(started->recovery, SettingsRecovery::none);
        EXPECT_EQ(read_bytes(dir / copy), content) << copy;
        EXPECT_EQ(read_bytes(dir / "settings.json"), pretty(started->settings)) << copy;
        EXPECT_EQ(entry_names(dir.path()), (std::vector<std::string>{"settings.json", copy}));
        // The next start finds version 3 and writes nothing more.
        auto again = load_or_create_settings(dir.path());
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->settings, started->settings);
        // The current file now holds version 3, so a second start must not overwrite the copy with
        // the migrated form.
        EXPECT_EQ(read_bytes(dir / copy), content);
    }
}

TEST(SettingsStartup, UnusableFolderIsAppDataUnavailable) {
    TempDir dir;
    // A regular file stands where a parent folder is needed, so the settings folder cannot be
    // created.
    write_bytes(dir / "file", "x");
    EXPECT_EQ(code_of(load_or_create_settings(dir / "file" / "xyz.tolvane.qel")), "APP_DATA_UNAVAILABLE");
}

TEST(SettingsSave, KeepsThePreviousSettingsInTheBackup) {
    TempDir dir;
    // A compact file: the backup must hold its decoded settings in the file form, never these bytes.
    write_bytes(dir / "settings.json", v3_dark);
    // Differs from the stored settings by one profile, so the comparisons below can tell the old
    // settings from the new ones.
    domain::Settings second = dark_settings();
    second.tools.profiles.push_back({"43", "부계정"});
    ASSERT_EQ(code_of(save_settings(dir.path(), second)), "ok");
    EXPECT_EQ(read_bytes(dir / "settings.backup.json"), pretty(dark_settings()));
    EXPECT_EQ(read_bytes(dir / "settings.json"), pretty(second));
    EXPECT_NE(read_bytes(dir / "settings.json").find("부계정"), std::string::npos) << "written as UTF-8";

    // After two saves the backup holds the settings of the first.
    domain::Settings third = second;
    third.theme = domain::Theme::light;
    ASSERT_EQ(code_of(save_settings(dir.path(), third)), "ok");
    EXPECT_EQ(read_bytes(dir / "settings.backup.json"), pretty(second));
    EXPECT_EQ(read_bytes(dir / "settings.json"), pretty(third));
    EXPECT_TRUE(no_temp_files(dir.path()));
}

// Unlike start-up, which keeps the old bytes under a versioned name, a save puts the migrated
// settings into the ordinary backup.
TEST(SettingsSave, ASchema1FileGoesToTheBackupMigrated) {
    TempDir dir;
    write_bytes(dir / "settings.json", v1_light);
    // Called without a start-up before it: saving reads the file it is about to replace by itself.
    ASSERT_EQ(code_of(save_settings(dir.path(), dark_settings())), "ok");
    domain::Settings light = domain::default_settings();
    light.locale = domain::Locale::en_US;
    light.theme = domain::Theme::light;
    light.reducedMotion = true;
    EXPECT_EQ(read_bytes(dir / "settings.backup.json"), pretty(light));
    EXPECT_EQ(read_bytes(dir / "settings.json"), pretty(dark_settings()));
    EXPECT_EQ(entry_names(dir.path()), (std::vector<std::string>{"settings.backup.json", "settings.json"}))
        << "a save writes no migration copy";
}

TEST(SettingsSave, InvalidSettingsWriteNothing) {
    TempDir dir;
    write_bytes(dir / "settings.json", v3_dark);
    domain::Settings bad = dark_settings();
    // An empty key list breaks a rule for the keyviewer. The check has to come before the first
    // write, so neither a backup nor a changed current file may appear.
    bad.tools.keyviewer.keys.clear();
    EXPECT_EQ(code_of(save_settings(dir.path(), bad)), "INVALID_KEYVIEWER_SETTINGS");
    EXPECT_EQ(entry_names(dir.path()), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(read_bytes(dir / "settings.json"), v3_dark);
}

// Start-up refuses a file of an unsupported version, but a save replaces it. Since its settings
// cannot be read, there is nothing to put into the backup, and the older backup stays.
TEST(SettingsSave, DamagedCurrentFileLeavesTheBackupAlone) {
    TempDir dir;
    write_bytes(dir / "settings.json", R"({"schemaVersion":7})");
    // Not even valid settings, so the check below shows that the file is kept byte for byte
    // whatever it holds.
    write_bytes(dir / "settings.backup.json", "old backup");
    ASSERT_EQ(code_of(save_settings(dir.path(), dark_settings())), "ok");
    EXPECT_EQ(read_bytes(dir / "settings.backup.json"), "old backup");
    EXPECT_EQ(read_bytes(dir / "settings.json"), pretty(dark_settings()));
}

TEST(SettingsSave, WriteFailureLeavesTheTargetAndNoTemporaryFile) {
    TempDir dir;
    // A folder standing at the target makes the final rename fail.
    std::filesystem::create_directory(dir / "settings.json");
    // With a file inside, the folder cannot be removed as an empty one to make room for the
    // settings file.
    write_bytes(dir / "settings.json" / "keep", "x");
    EXPECT_EQ(code_of(save_settings_verified(dir.path(), "settings.json", dark_settings())), "SETTINGS_WRITE_FAILED");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "settings.json"));
    // The new content was to go to a temporary file first, so the failed rename must also clear
    // that file away.
    EXPECT_TRUE(no_temp_files(dir.path()));
}

}  // namespace
}  // namespace qel::infra
