// The graphics preset on real files: one table of player documents and rollback files with the outcome, the
// bytes of both files afterwards, xmllint's verdict on every written document, its canonical form showing that
// only the two values changed, and cmp for every document left alone.

#include "infrastructure/optimization/optimization_preset.hpp"

#include <unistd.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/process_runner.hpp"
#include "common/temp_dir.hpp"
#include "infrastructure/optimization/global_basic_settings.hpp"
#include "infrastructure/optimization/rollback_values.hpp"

namespace qel::infra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;

// The text goes in raw, with no escaping, so a case can put references, comments, CDATA or even
// the whole quality element inside the cap element.
std::string cap_element(std::string_view text) { return "<int name=\"FramerateCap\">" + std::string(text) + "</int>"; }
std::string quality_element(std::string_view text) {
    return "<token name=\"SavedQualityLevel\">" + std::string(text) + "</token>";
}

// A settings document as the player writes it, with the two target elements given whole.
std::string document(const std::string& cap, const std::string& quality, std::string_view before_root = "",
                     std::string_view padding = "") {
    // The lines around the two targets are bait. framerateCap with 7 differs from the cap only by
    // case and GraphicsQualityLevel with 3 only resembles the other name, so a loose match would
    // change one of them. The Note string mixes named references, a numeric reference and raw
    // UTF-8 bytes, which a parser that writes the document out anew would be likely to spell
    // differently. Nothing given is checked or escaped, so before_root and padding can also make
    // the document malformed.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + std::string(before_root) +
           "<roblox xmlns:xmime=\"http://www.w3.org/2005/05/xmlmime\" version=\"4\">\n"
           "\t<External>null</External>\n"
           "\t<Item class=\"UserGameSettings\" referent=\"RBX0\">\n"
           "\t\t<Properties>\n"
           "\t\t\t<bool name=\"Fullscreen\">false</bool>\n"
           "\t\t\t" + cap + "\n"
           "\t\t\t<string name=\"Note\">a &amp; b &lt; c &#233;t\xC3\xA9</string>\n"
           "\t\t\t<int name=\"framerateCap\">7</int>\n"
           "\t\t\t<int name=\"GraphicsQualityLevel\">3</int>\n"
           "\t\t\t" + quality + "\n" + std::string(padding) +
           "\t\t</Properties>\n"
           "\t</Item>\n"
           "</roblox>\n";
}
// Short form for cases where only the two value texts matter: doc("60", "5") gives both elements
// their usual double-quoted tags.
std::string doc(std::string_view cap, std::string_view quality) {
    return document(cap_element(cap), quality_element(quality));
}

// Sets only the player state and leaves the other fields at their defaults.
PerformanceSnapshot snapshot_in(std::string_view state) {
    PerformanceSnapshot snapshot;
    snapshot.robloxState = std::string(state);
    return snapshot;
}

// LOCALAPPDATA and the launcher's data folder in one temporary folder.
struct PresetFolders {
    // Declared first because local and data are built from it, and members are initialized in
    // declaration order. Its two subfolders are not created here: they appear when put_settings or
    // put_rollback runs, so a case without a player file has no Roblox folder either.
    TempDir dir;
    fs::path local = dir / "local";
    fs::path data = dir / "data";
    // Counts calls of the folder callback, so a test can prove that a refusal came before the
    // lookup.
    int folder_lookups = 0;

    fs::path settings() const { return local / "Roblox" / "GlobalBasicSettings_13.xml"; }
    fs::path rollback() const { return data / "optimization.rollback.json"; }

    // The state is copied into its callback, so the view given here may end early. The folder
    // callback keeps a pointer to this object, which therefore has to outlive the environment and
    // stay at its address.
    OptimizationEnvironment environment(std::string_view state = "not_running") {
        return OptimizationEnvironment{[state = std::string(state)] { return snapshot_in(state); },
                                       [this]() -> std::optional<std::string> {
                                           ++folder_lookups;
                                           return local.string();
                                       }};
    }
    // Also replaces an earlier file, which is how a test plays the user changing the values
    // between two calls.
    void put_settings(std::string_view bytes) {
        fs::create_directories(settings().parent_path());
        write_bytes(settings(), bytes);
    }
    void put_rollback(std::string_view bytes) {
        fs::create_directories(data);
        write_bytes(rollback(), bytes);
    }
};

// Folds success and failure into one string, so the table needs a single column for both: the
// outcome text such as "applied", or the error code such as "OPTIMIZATION_BACKUP_MISSING".
std::string outcome_of(const Result<OptimizationOutcome>& result) {
    return result ? std::string(optimization_outcome_text(*result)) : result.error().code;
}

// Runs the tool by absolute path in a minimal environment with a limit of 30 seconds, so the
// verdict comes from a parser independent of the code under test.
test::ProcessOutcome xmllint(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"/usr/bin/xmllint"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::run_process(argv, test::minimal_environment(), 30s);
}

// The canonical form with the text of both target elements (after any comments or empty children before it)
// replaced by a mark.
std::string masked_canonical(const fs::path& file, std::string* values = nullptr) {
    // Canonical XML writes attributes in double quotes, single spaces inside tags and <b/> as
    // <b></b>. The pattern below can therefore expect one spelling, even for a document that wrote
    // <int  name='FramerateCap' >.
    const auto canonical = xmllint({"--c14n", file.string()});
    EXPECT_EQ(canonical.exit_code, 0) << canonical.err;
    static const std::regex target(
        R"RE((<(int|token) name="(FramerateCap|SavedQualityLevel)">(<!--[^>]*-->|<b></b>)*)([^<]*))RE");
    // Collects the fifth group, the text up to the next tag or comment, in document order. As the
    // cap stands before the quality, a document with 240 and 1 gives "240;1;", and an additional
    // target would show as an additional entry.
    if (values) {
        values->clear();
        for (std::sregex_iterator it(canonical.out.begin(), canonical.out.end(), target), end; it != end; ++it)
            *values += (*it)[5].str() + ";";
    }
    // The first group, the start tag with the comments and empty children after it, is put back
    // and only the value becomes the mark. A comment lost or moved by the rewrite thus still makes
    // two masked forms differ.
    return std::regex_replace(canonical.out, target, "$1#");
}

// This mark and the next are compared with the expected bytes as plain strings. They work because
// neither could be a settings document or a rollback record. For the rollback column, this one
// needs a rollback given in the same row, as its bytes are the ones compared.
constexpr std::string_view unchanged = "<unchanged>";
constexpr std::string_view absent = "<absent>";

// One row of the table: the files before a single call, the mode, and what has to be true
// afterwards.
struct Case {
    std::string name;
    std::optional<std::string> player;    // nothing: the player has no settings file
    std::optional<std::string> rollback;  // the rollback file before the call
    // False applies the preset, true brings back the values of the rollback file.
    bool restore;
    // The string outcome_of gives, so either an outcome text or an error code.
    std::string outcome;
    std::string player_after;    // the bytes, or `unchanged`
    std::string rollback_after;  // the bytes, `unchanged` or `absent`
};

// The rows share a pattern that new ones should keep. A successful apply records the values it
// found if there is no rollback yet and otherwise leaves the existing one alone. A successful
// restore removes the rollback. A call that ends in an error changes neither file.
std::vector<Case> preset_cases() {
    // The exact bytes expected when 60 and 5 are recorded: compact, with cap first. Rows for
    // restoring use the same text as input.
    const std::string v60_5 = R"({"cap":60,"quality":5})";
    // The expected document after an apply on any plain doc(...), because only the two values may
    // differ.
    const std::string preset = doc("240", "1");
    const std::string bom = "\xEF\xBB\xBF";
    // Exactly 1 MiB, and one byte more, padded with a comment.
    const std::string shell = doc("60", "5");
    const std::string pad_open = "<!--", pad_close = "-->\n";
    // The shell is measured with empty padding, so adding the comment's opening, its closing with
    // the line break, and this many letters brings the document to exactly 1048576 bytes.
    const std::size_t pad = 1024 * 1024 - shell.size() - pad_open.size() - pad_close.size();
    const std::string padding = pad_open + std::string(pad, 'p') + pad_close;
    const std::string mib = document(cap_element("60"), quality_element("5"), "", padding);
    // Inserts a single 'p' after the comment's opening, which leaves the document well-formed. Its
    // size is then the only reason left for refusing it.
    const std::string mib_plus =
        document(cap_element("60"), quality_element("5"), "", pad_open + 'p' + padding.substr(pad_open.size()));

    // Values are in the order of Case's fields. Some rows pin down finer points. The document of
    // exactly 1 MiB grows by one byte when 60 becomes 240 and is still accepted, so the limit
    // applies to what is read. The cap 1000 and quality 10 pass while 1001 and 11 do not, for
    // apply and restore alike. An apply on the preset itself records 240 and 1, so a later restore
    // would bring back those same values. Without a player file, a restore still keeps its
    // rollback for later.
    std::vector<Case> cases = {
        {"first apply", doc("60", "5"), {}, false, "applied", preset, v60_5},
        {"second apply keeps the rollback unread", preset, v60_5, false, "applied", std::string(unchanged),
         std::string(unchanged)},
        {"apply after the user changed the values", doc("30", "3"), v60_5, false, "applied", preset,
         std::string(unchanged)},
        {"apply on the preset itself", preset, {}, false, "applied", std::string(unchanged),
         R"({"cap":240,"quality":1})"},
        {"restore", preset, v60_5, true, "restored", doc("60", "5"), std::string(absent)},
        {"restore of values already in place", doc("60", "5"), v60_5, true, "restored", std::string(unchanged),
         std::string(absent)},
        {"restore without rollback", preset, {}, true, "OPTIMIZATION_BACKUP_MISSING", std::string(unchanged),
         std::string(absent)},
        {"no player file", {}, {}, false, "not_created_yet", std::string(absent), std::string(absent)},
        {"no player file, restore keeps the rollback", {}, v60_5, true, "not_created_yet", std::string(absent),
         std::string(unchanged)},
        {"1 MiB exactly", mib, {}, false, "applied",
         document(cap_element("240"), quality_element("1"), "", padding), v60_5},
        {"1 MiB and a byte", mib_plus, {}, false, "ROBLOX_SETTINGS_FORMAT_CHANGED", std::string(unchanged),
         std::string(absent)},
        {"byte-order mark is dropped", bom + preset, {}, false, "applied", preset, R"({"cap":240,"quality":1})"},
        {"end tag space is dropped", document(cap_element("240"), "<token name=\"SavedQualityLevel\">1</token >"),
         {}, false, "applied", preset, R"({"cap":240,"quality":1})"},
        {"quotes and tag spacing kept",
         document("<int  name='FramerateCap' >60</int>", "<token\tname=\"SavedQualityLevel\"\n>5</token>"), {},
         false, "applied",
         document("<int  name='FramerateCap' >240</int>", "<token\tname=\"SavedQualityLevel\"\n>1</token>"), v60_5},
        {"comment before the value", document(cap_element("<!-- user -->60"), quality_element("5")), {}, false,
         "applied", document(cap_element("<!-- user -->240"), quality_element("1")), v60_5},
        {"blank after a comment behind the value", document(cap_element("60<!-- c -->\n"), quality_element("5")),
         {}, false, "applied", document(cap_element("240<!-- c -->\n"), quality_element("1")), v60_5},
        {"empty child before the value", document(cap_element("<b/>60"), quality_element("5")), {}, false,
         "applied", document(cap_element("<b/>240"), quality_element("1")), v60_5},
        {"bounds are inclusive", doc("1000", "10"), {}, false, "applied", preset, R"({"cap":1000,"quality":10})"},
        {"cap above 1000", doc("1001", "5"), {}, false, "ROBLOX_SETTINGS_FORMAT_CHANGED", std::string(unchanged),
         std::string(absent)},
        {"quality above 10, restore", doc("60", "11"), v60_5, true, "ROBLOX_SETTINGS_FORMAT_CHANGED",
         std::string(unchanged), std::string(unchanged)},
        {"cap above 1000, restore", doc("1001", "5"), v60_5, true, "ROBLOX_SETTINGS_FORMAT_CHANGED",
         std::string(unchanged), std::string(unchanged)},
        {"rollback with another key, in another order", preset, R"({"quality":5,"note":[1,{"a":2}],"cap":60})",
         true, "restored", doc("60", "5"), std::string(absent)},
        {"rollback as an array, with a line break", preset, "[60,5]\n", true, "restored", doc("60", "5"),
         std::string(absent)},
        {"empty-element cap", document("<int name=\"FramerateCap\"/>", quality_element("5")), {}, false,
         "ROBLOX_SETTINGS_FORMAT_CHANGED", std::string(unchanged), std::string(absent)},
        {"cap twice", document(cap_element("60") + cap_element("60"), quality_element("5")), {}, false,
         "ROBLOX_SETTINGS_FORMAT_CHANGED", std::string(unchanged), std::string(absent)},
        {"cap only in CDATA", doc("<![CDATA[60]]>", "5"), {}, false, "ROBLOX_SETTINGS_FORMAT_CHANGED",
         std::string(unchanged), std::string(absent)},
        {"DOCTYPE", document(cap_element("60"), quality_element("5"), "<!DOCTYPE roblox>\n"), {}, false,
         "ROBLOX_SETTINGS_FORMAT_CHANGED", std::string(unchanged), std::string(absent)},
        {"cap name in another case only",
         document("<int name=\"FrameRateCap\">60</int>", quality_element("5")), {}, false,
         "ROBLOX_SETTINGS_FORMAT_CHANGED", std::string(unchanged), std::string(absent)},
        {"quality in the wrong element", document(cap_element("60"), "<int name=\"SavedQualityLevel\">5</int>"), {},
         false, "ROBLOX_SETTINGS_FORMAT_CHANGED", std::string(unchanged), std::string(absent)},
        // Values that would be read as one number and written as another.
        {"reference after the value", doc("6&#48;", "5"), {}, false, "ROBLOX_SETTINGS_FORMAT_CHANGED",
         std::string(unchanged), std::string(absent)},
        {"reference before the value", doc("&#54;0", "5"), {}, false, "ROBLOX_SETTINGS_FORMAT_CHANGED",
         std::string(unchanged), std::string(absent)},
        {"CDATA after the value", doc("60<![CDATA[0]]>", "5"), {}, false, "ROBLOX_SETTINGS_FORMAT_CHANGED",
         std::string(unchanged), std::string(absent)},
        {"text after a comment", doc("6<!-- c -->0", "5"), {}, false, "ROBLOX_SETTINGS_FORMAT_CHANGED",
         std::string(unchanged), std::string(absent)},
        {"element with text before the value", doc("<b>1</b>60", "5"), {}, false, "ROBLOX_SETTINGS_FORMAT_CHANGED",
         std::string(unchanged), std::string(absent)},
        {"quality inside the cap element", document(cap_element("60" + quality_element("5")), ""), {}, false,
         "ROBLOX_SETTINGS_FORMAT_CHANGED", std::string(unchanged), std::string(absent)},
        // Not well-formed.
        {"mismatched end tag", document("<int name=\"FramerateCap\">60</token>", quality_element("5")), {}, false,
         "ROBLOX_SETTINGS_FORMAT_CHANGED", std::string(unchanged), std::string(absent)},
        {"repeated attribute", document(cap_element("60"), quality_element("5"), "", "<a x=\"1\" x=\"2\"/>\n"), {},
         false, "ROBLOX_SETTINGS_FORMAT_CHANGED", std::string(unchanged), std::string(absent)},
        {"unclosed reference", document(cap_element("60"), quality_element("5"), "", "<a>b &amp c</a>\n"), {},
         false, "ROBLOX_SETTINGS_FORMAT_CHANGED", std::string(unchanged), std::string(absent)},
        {"bytes that are not UTF-8", document(cap_element("60"), quality_element("5"), "", "<a>\xFF</a>\n"), {},
         false, "ROBLOX_SETTINGS_FORMAT_CHANGED", std::string(unchanged), std::string(absent)},
        {"cut off inside the root", doc("60", "5").substr(0, doc("60", "5").size() - 10), {}, false,
         "ROBLOX_SETTINGS_FORMAT_CHANGED", std::string(unchanged), std::string(absent)},
        {"not XML", std::string("{\"FramerateCap\":60}"), {}, false, "ROBLOX_SETTINGS_FORMAT_CHANGED",
         std::string(unchanged), std::string(absent)},
    };

    // Value texts read as 60 and written as bare digits.
    for (const std::string_view text : {"\n\t\t\t\t60\n\t\t\t", " +60 ", "060", "\xE3\x80\x80" "60\xC2\xA0", "0000000060"}) {
        // Each text counts as 60, so the rollback is v60_5 and the document becomes preset, with
        // blanks, sign and leading zeros gone. One text is split into two literals because a
        // hexadecimal escape takes in every hex digit after it and would swallow the 60.
        cases.push_back({"cap written as '" + std::string(text) + "'", doc(text, "5"), {}, false, "applied", preset, v60_5});
    }
    // Texts that are no value.
    for (const std::string_view text :
         {"-1", "6 0", "60.0", "", " ", "+", "-", "++60", "4294967296", "0x3C", "\xEF\xBC\x96"}) {
        // A sign needs digits, and blanks may surround the number but not divide it. 4294967296 is
        // 2 to the power of 32, one more than 32 unsigned bits hold; cut down to them it would
        // become 0 instead of being refused.
        cases.push_back({"cap written as '" + std::string(text) + "'", doc(text, "5"), {}, false,
                         "ROBLOX_SETTINGS_FORMAT_CHANGED", std::string(unchanged), std::string(absent)});
    }
    // Rollback files that are not a Values record, or hold values out of bounds.
    for (const std::string_view rollback :
         {R"({"cap":60})", R"({"cap":60,"cap":60,"quality":5})", R"({"cap":1001,"quality":5})",
          R"({"cap":60,"quality":11})", R"({"cap":-1,"quality":5})", R"({"cap":60.0,"quality":5})",
          R"({"cap":"60","quality":5})", R"({"cap":4294967296,"quality":5})", "[60]", "[60,5,1]", "60",
          R"({"cap":60,"quality":5} x)", "", "\xEF\xBB\xBF[60,5]"}) {
        // The player file is the intact preset, so the rollback alone causes the refusal. An empty
        // rollback file counts as invalid, not as missing. Two array items are accepted in the
        // table above, but one or three are not; an unknown key is accepted there, but a repeated
        // one is refused here. A byte-order mark, dropped from the player's document, is an error
        // in this file.
        cases.push_back({"rollback '" + std::string(rollback) + "'", preset, std::string(rollback), true, "OPTIMIZATION_BACKUP_INVALID",
                         std::string(unchanged), std::string(unchanged)});
    }
    return cases;
}

// Each row gets new folders and one call. The player's file is checked first, then its folder for
// leftovers, then the rollback and the data folder.
TEST(OptimizationPreset, DocumentsGiveTheirOutcomeBytesAndRollback) {
    for (const Case& c : preset_cases()) {
        SCOPED_TRACE(c.name);
        PresetFolders folders;
        if (c.player) folders.put_settings(*c.player);
        if (c.rollback) folders.put_rollback(*c.rollback);
        // The oracle copies, beside the folders the preset looks at.
        if (c.player) write_bytes(folders.dir / "player.before", *c.player);

        // The data folder need not exist before the call: in the first row the call itself has to
        // create it to store the rollback.
        EXPECT_EQ(outcome_of(change_optimization(folders.data, c.restore, folders.environment())), c.outcome);

        if (c.player_after == absent) {
            EXPECT_FALSE(fs::exists(folders.settings()));
        } else if (c.player_after == unchanged) {
            // Compares with the copy saved before the call by means of an outside tool; cmp ends
            // with 0 only if both files have the same bytes.
            const auto same = test::run_process(
                {"/usr/bin/cmp", (folders.dir / "player.before").string(), folders.settings().string()},
                test::minimal_environment(), 30s);
            EXPECT_EQ(same.exit_code, 0) << same.out;
        } else {
            // A failed ASSERT leaves the whole test, so the rows after this one would not run. It
            // is used where the next line could not read a missing file.
            ASSERT_TRUE(fs::exists(folders.settings()));
            EXPECT_EQ(read_bytes(folders.settings()), c.player_after);
            const auto lint = xmllint({"--noout", folders.settings().string()});
            EXPECT_EQ(lint.exit_code, 0) << lint.err;
            // Canonically, only the two values differ from the document before.
            std::string values_before, values_after;
            // The byte comparison above depends on the expected text being right. This one takes
            // the original document instead and shows that nothing but the values changed,
            // whatever the row says.
            EXPECT_EQ(masked_canonical(folders.dir / "player.before", &values_before),
                      masked_canonical(folders.settings(), &values_after));
            // The expected numbers come from the rollback given to a restore, otherwise from the
            // preset. The row with the keys in reverse order gives "60;5;", and each apply gives
            // "240;1;".
            const auto written = c.restore ? parse_rollback_values(*c.rollback).value() : preset_values;
            EXPECT_EQ(values_after, std::to_string(written.cap) + ";" + std::to_string(written.quality) + ";")
                << "before: " << values_before;
        }
        // The list must hold exactly this one name, so a leftover under any other name fails too.
        if (c.player) {
            EXPECT_EQ(test::entry_names(folders.settings().parent_path()),
                      std::vector<std::string>{"GlobalBasicSettings_13.xml"})
                << "no temporary file is left beside the player's file";
        }

        if (c.rollback_after == absent) {
            EXPECT_FALSE(fs::exists(folders.rollback()));
        } else if (c.rollback_after == unchanged) {
            ASSERT_TRUE(fs::exists(folders.rollback()));
            // Compares with the bytes the row put there, so a record rewritten with equal values
            // but another key order or spacing would fail.
            EXPECT_EQ(read_bytes(folders.rollback()), *c.rollback);
        } else {
            ASSERT_TRUE(fs::exists(folders.rollback()));
            EXPECT_EQ(read_bytes(folders.rollback()), c.rollback_after);
        }
        // The folder may be missing in rows that store no rollback, hence the guard.
        if (fs::exists(folders.data)) {
            for (const auto& name : test::entry_names(folders.data)) EXPECT_FALSE(name.starts_with(".tmp")) << name;
        }
    }
}

// Unlike the table, this runs several calls on the same folders, so each starts from the files the
// one before left behind.
TEST(OptimizationPreset, ApplyRestoreCycleKeepsTheFirstValues) {
    PresetFolders folders;
    folders.put_settings(doc("60", "5"));
    const auto env = folders.environment();
    EXPECT_EQ(outcome_of(change_optimization(folders.data, false, env)), "applied");
    EXPECT_EQ(read_bytes(folders.rollback()), R"({"cap":60,"quality":5})");
    // The user changes the values in the player between two applies: the restore target stays.
    folders.put_settings(doc("144", "7"));
    // The second apply finds 144 and 7 and replaces them with the preset, but does not record
    // them. If it did, the restore below would bring back 144 and 7 instead of 60 and 5.
    EXPECT_EQ(outcome_of(change_optimization(folders.data, false, env)), "applied");
    EXPECT_EQ(read_bytes(folders.rollback()), R"({"cap":60,"quality":5})");
    EXPECT_EQ(outcome_of(change_optimization(folders.data, true, env)), "restored");
    EXPECT_EQ(read_bytes(folders.settings()), doc("60", "5"));
    // The successful restore used up the rollback, so a second one has nothing to go back to and
    // reports that instead of succeeding quietly.
    EXPECT_EQ(outcome_of(change_optimization(folders.data, true, env)), "OPTIMIZATION_BACKUP_MISSING");
}

// Only the exact text "not_running" lets a call go on. An unavailable or empty state and a
// spelling in another case count as a player that may be open, for apply and restore alike.
TEST(OptimizationPreset, RefusesUnlessThePlayerIsSurelyClosedAndReadsNothing) {
    for (const std::string_view state : {"running", "unavailable", "", "Not_Running"}) {
        for (const bool restore : {false, true}) {
            PresetFolders folders;
            folders.put_settings(doc("60", "5"));
            // The rollback differs from the document on purpose: a restore that slipped through
            // would write 30 and 2, an apply 240 and 1, and either would show in the checks below.
            folders.put_rollback(R"({"cap":30,"quality":2})");
            EXPECT_EQ(outcome_of(change_optimization(folders.data, restore, folders.environment(state))),
                      "CLOSE_ROBLOX_FIRST")
                << state;
            // The state has to be checked before anything else, so the count is still zero after
            // the refusal.
            EXPECT_EQ(folders.folder_lookups, 0) << "the player's folder is not even looked up";
            EXPECT_EQ(read_bytes(folders.settings()), doc("60", "5"));
            EXPECT_EQ(read_bytes(folders.rollback()), R"({"cap":30,"quality":2})");
        }
    }
}

// The unset, empty and relative values all have to be refused before a path is built from them.
TEST(OptimizationPreset, UnknownOrRelativeLocalAppDataWritesNothing) {
    TempDir cwd;
    fs::create_directories(cwd / "Roblox");
    // A decoy in the working directory: with "" or "." as the folder, a relative path would lead
    // to exactly this file, and an apply would change it.
    write_bytes(cwd / "Roblox/GlobalBasicSettings_13.xml", doc("60", "5"));
    // The working directory belongs to the whole process, so it is remembered and put back before
    // the temporary folder goes away. The checks in the loop are EXPECT, not ASSERT, so that a
    // failure still reaches that step.
    const fs::path previous = fs::current_path();
    fs::current_path(cwd.path());
    for (const std::optional<std::string>& local : {std::optional<std::string>{}, std::optional<std::string>(""),
                                                   std::optional<std::string>("."),
                                                   std::optional<std::string>("relative/folder")}) {
        const OptimizationEnvironment env{[] { return snapshot_in("not_running"); }, [local] { return local; }};
        EXPECT_EQ(outcome_of(change_optimization(cwd / "data", false, env)), "APP_DATA_UNAVAILABLE")
            << local.value_or("<unset>");
    }
    fs::current_path(previous);
    EXPECT_EQ(read_bytes(cwd / "Roblox/GlobalBasicSettings_13.xml"), doc("60", "5"));
    // Only the decoy's folder may be there. A data folder created before the refusal would appear
    // as a second name.
    EXPECT_EQ(test::entry_names(cwd.path()), std::vector<std::string>{"Roblox"});
}

TEST(OptimizationPreset, SpecialPlayerFilesAreNotReadAndFailedWritesLeaveThePlayersFile) {
    {
        PresetFolders folders;
        fs::create_directories(folders.settings().parent_path());
        // Opening a pipe for reading normally waits for a writer, and there is none here. The call
        // has to recognize the file type instead of blocking, or this test would hang.
        ASSERT_EQ(mkfifo(folders.settings().c_str(), 0600), 0);
        EXPECT_EQ(outcome_of(change_optimization(folders.data, false, folders.environment())), "SETTINGS_READ_FAILED");
        // With no values read there is nothing to record, so a failed read must not leave a
        // rollback behind.
        EXPECT_FALSE(fs::exists(folders.rollback()));
    }
    {
        PresetFolders folders;
        // Creates the file's own path as a folder, so the name exists but cannot be read as a
        // document.
        fs::create_directories(folders.settings());  // a folder where the file should be
        EXPECT_EQ(outcome_of(change_optimization(folders.data, false, folders.environment())), "SETTINGS_READ_FAILED");
    }
    {
        // The rollback cannot be written (its folder is a file): the player's file stays as it was.
        PresetFolders folders;
        folders.put_settings(doc("60", "5"));
        // Puts a plain file where the data folder belongs. The apply must fail before it touches
        // the player's file; otherwise the preset would be in place with no record of 60 and 5 to
        // return to.
        write_bytes(folders.data, "not a folder");
        EXPECT_EQ(outcome_of(change_optimization(folders.data, false, folders.environment())), "SETTINGS_WRITE_FAILED");
        EXPECT_EQ(read_bytes(folders.settings()), doc("60", "5"));
    }
}

// Called with the document alone, the rewrite changes no values. It reports what it found and
// gives back the bytes it would write.
TEST(OptimizationPreset, ReadPassReproducesTheDocumentAndReportsItsValues) {
    const std::string original = document("<int name='FramerateCap' >\n 60 </int  >", quality_element("+05"));
    const auto read = rewrite_global_basic_settings(original);
    ASSERT_TRUE(read);
    // The blanks around 60 and the sign and zero in "+05" do not count towards the values.
    EXPECT_EQ(read->found, (Values{60, 5}));
    // Without new values the value texts keep their spelling, and so does the start tag with its
    // single quotes. Only the blanks in the end tag go, so the bytes can differ from the input
    // even on a pure read.
    EXPECT_EQ(read->bytes, document("<int name='FramerateCap' >\n 60 </int>", quality_element("+05")));
    // The folder lookup would give nothing here, which change_optimization reports as
    // APP_DATA_UNAVAILABLE. Getting the other code shows that this entry point, too, looks at the
    // player's state first.
    EXPECT_EQ(optimization_change_blocking(fs::path("/nonexistent"), false,
                                           {[] { return snapshot_in("running"); }, [] { return std::nullopt; }})
                  .error()
                  .code,
              "CLOSE_ROBLOX_FIRST");
}

}  // namespace
}  // namespace qel::infra
