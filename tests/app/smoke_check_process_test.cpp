// The smoke check as a process: exit codes, exactly one line on standard output, the error code alone on
// standard error, and the folder it leaves behind inspected with the sqlite3 tool.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "common/detection_helpers.hpp"
#include "common/process_runner.hpp"
#include "common/signature_fixtures.hpp"
#include "common/temp_dir.hpp"

namespace qel {
namespace {

const std::string qel_binary = std::string(QEL_BINARY_DIR) + "/qel";

// `-init /dev/null` keeps a personal sqlite3 start-up file from changing the output. The exit code
// is not looked at: a query that fails shows up as missing output in the caller's comparison.
std::string sqlite_query(const std::filesystem::path& file, const std::string& sql) {
    auto outcome = test::run_process({"/usr/bin/sqlite3", "-init", "/dev/null", file.string(), sql},
                                     test::minimal_environment());
    return outcome.out;
}

// Starts from the minimal environment, so a test depends on the variables it names and not on
// those of the shell that runs it. A given value replaces an existing one; an empty value sets the
// variable to empty and does not remove it.
std::map<std::string, std::string> environment_with(std::map<std::string, std::string> variables) {
    auto environment = test::minimal_environment();
    for (auto& [name, value] : variables) environment[name] = value;
    return environment;
}

TEST(SmokeCheckProcess, PrintsOneBootstrapLineAndInitialisesTheFolder) {
    test::TempDir dir;
    // The Wine prefix names a folder that does not exist, which is why the installation below must
    // be "not_installed" whatever the machine has.
    const auto outcome = test::run_process(
        {qel_binary, "--smoke-check"},
        environment_with({{"APPDATA", dir.path().string()}, {"WINEPREFIX", (dir / "no-prefix").string()}}));
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    ASSERT_TRUE(outcome.out.ends_with("\n"));
    // The first newline is also the last character, so there can be no second line.
    EXPECT_EQ(outcome.out.find('\n'), outcome.out.size() - 1) << "exactly one line";
    // Compared as text because the order of the fields matters here, and parsing into
    // `nlohmann::json` would sort them by name.
    EXPECT_TRUE(outcome.out.starts_with(R"({"version":"0.5.0-alpha","platform":"windows","settings":{)"));

    const auto bootstrap = nlohmann::json::parse(outcome.out);
    EXPECT_EQ(bootstrap["settingsRecovery"], "none");
    EXPECT_EQ(bootstrap["installation"], nlohmann::json::parse(R"({"kind":"not_installed"})"));
    EXPECT_EQ(bootstrap["databaseVersion"], 1);
    EXPECT_EQ(bootstrap["features"].size(), 15u);

    const auto folder = dir / "xyz.tolvane.qel";
    // The list is exact, so a journal or temporary file left behind would fail the test as well.
    EXPECT_EQ(test::entry_names(folder), (std::vector<std::string>{"launcher.sqlite3", "settings.json"}));
    EXPECT_EQ(sqlite_query(folder / "launcher.sqlite3", "PRAGMA user_version;"), "1\n");
    // Names starting with "sqlite_" belong to SQLite itself, such as the indexes it makes for
    // primary keys, and are left out.
    EXPECT_EQ(sqlite_query(folder / "launcher.sqlite3",
                           "SELECT name FROM sqlite_master WHERE type IN ('table','index') AND name NOT LIKE "
                           "'sqlite_%' ORDER BY name;"),
              "games\nlaunch_requests\nlaunch_requests_recent\n");
}

// The version is kept in one place, the top CMakeLists.txt; what the program answers comes from there.
TEST(SmokeCheckProcess, AnswersTheVersionTheProjectDeclares) {
    std::ifstream file(std::string(QEL_SOURCE_DIR) + "/CMakeLists.txt");
    std::stringstream text;
    text << file.rdbuf();
    std::smatch found;
    // The matches in `found` point into this string, so it has to stay alive until `found[1]` is
    // read at the end.
    const std::string cmake = text.str();
    ASSERT_TRUE(std::regex_search(cmake, found, std::regex(R"(project\(qel\s+VERSION\s+(\d+\.\d+\.\d+))")));

    test::TempDir dir;
    const auto outcome = test::run_process(
        {qel_binary, "--smoke-check"},
        environment_with({{"APPDATA", dir.path().string()}, {"WINEPREFIX", (dir / "no-prefix").string()}}));
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    // The project declares only the three numbers; the "-alpha" suffix is added by hand here and
    // has to change together with the program's.
    EXPECT_EQ(nlohmann::json::parse(outcome.out)["version"], found[1].str() + "-alpha");
}

TEST(SmokeCheckProcess, ReportsTheLibraryItFinds) {
    test::TempDir dir;
    const auto environment =
        environment_with({{"APPDATA", dir.path().string()}, {"WINEPREFIX", (dir / "no-prefix").string()}});
    // The first run is there to create the database, so that the row below has a table to go into.
    ASSERT_EQ(test::run_process({qel_binary, "--smoke-check"}, environment).exit_code, 0);
    // No columns are named, so the values rely on the table's order: place id, name, favourite.
    // The stored 1 comes back as `true`.
    sqlite_query(dir / "xyz.tolvane.qel" / "launcher.sqlite3", "INSERT INTO games VALUES('606849621','Jailbreak',1);");
    // The extra argument in front shows that the switch does not have to come first.
    // `ordered_json` below keeps the fields in the order they were printed.
    const auto outcome = test::run_process({qel_binary, "ignored", "--smoke-check"}, environment);
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(nlohmann::ordered_json::parse(outcome.out)["games"].dump(),
              R"([{"placeId":"606849621","name":"Jailbreak","favorite":true}])");
}

TEST(SmokeCheckProcess, FailuresPrintTheCodeAloneOnStandardError) {
    test::TempDir dir;
    test::write_bytes(dir / "file", "x");
    std::filesystem::create_directories(dir / "unsupported" / "xyz.tolvane.qel");
    test::write_bytes(dir / "unsupported" / "xyz.tolvane.qel" / "settings.json", R"({"schemaVersion":9})");
    // A library whose games are an endless view: refused at once instead of read for ever.
    std::filesystem::create_directories(dir / "endless" / "xyz.tolvane.qel");
    // The view counts upwards from 1 and keeps only numbers below 0, so reading it would never
    // give a row and never end. Creating it does not run it, so this command itself returns. The
    // version is set to 1, the one a finished library carries, so the file does not pass for a new
    // one.
    ASSERT_EQ(test::run_process({"/usr/bin/sqlite3", "-init", "/dev/null",
                                 (dir / "endless" / "xyz.tolvane.qel" / "launcher.sqlite3").string(),
                                 "CREATE VIEW games AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n) "
                                 "SELECT CAST(i AS TEXT) AS place_id, 'x' AS name, 0 AS favorite FROM n WHERE i < 0; "
                                 "PRAGMA user_version = 1;"},
                                test::minimal_environment(), std::chrono::seconds(10))
                  .exit_code,
              0);
    const struct {
        const char* name;
        std::map<std::string, std::string> variables;
        const char* code;
    } cases[] = {
        {"no data folder at all", {{"HOME", ""}}, "APP_DATA_UNAVAILABLE"},
        {"folder below a file", {{"APPDATA", (dir / "file").string()}}, "APP_DATA_UNAVAILABLE"},
        {"settings of a later version", {{"APPDATA", (dir / "unsupported").string()}}, "SETTINGS_VERSION_UNSUPPORTED"},
        {"library that is an endless view", {{"APPDATA", (dir / "endless").string()}},
         "DATABASE_INITIALIZATION_FAILED"},
    };
    for (const auto& c : cases) {
        // The time limit ends the run if the endless view is read after all, so a regression fails
        // here and does not hang the suite.
        const auto outcome =
            test::run_process({qel_binary, "--smoke-check"}, environment_with(c.variables), std::chrono::seconds(20));
        // All failures share exit code 1; only the text on standard error tells them apart.
        EXPECT_EQ(outcome.exit_code, 1) << c.name;
        EXPECT_EQ(outcome.out, "") << c.name;
        EXPECT_EQ(outcome.err, std::string(c.code) + "\n") << c.name;
    }
    // Settings that are refused must stay as they were, so that the later version that wrote them
    // can still read them.
    EXPECT_EQ(test::read_bytes(dir / "unsupported" / "xyz.tolvane.qel" / "settings.json"), R"({"schemaVersion":9})");
}

TEST(SmokeCheckProcess, AnEmptyOrRelativeAppdataLeavesTheCurrentFolderAlone) {
    for (const char* appdata : {"", "roaming"}) {
        SCOPED_TRACE(std::string("APPDATA=") + appdata);
        test::TempDir dir;
        std::filesystem::create_directories(dir / "started-here");
        // The shell only changes the folder. "sh" fills `$0`, the folder is `$1` and the program
        // `$2`, so paths with spaces need no further quoting. `exec` puts the program in the
        // shell's place, so the exit code and output are its own.
        const auto outcome = test::run_process(
            {"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" --smoke-check", "sh", (dir / "started-here").string(),
             qel_binary},
            environment_with({{"APPDATA", appdata},
                              {"XDG_DATA_HOME", (dir / "data").string()},
                              {"WINEPREFIX", (dir / "no-prefix").string()}}));
        ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
        // A relative value taken literally would leave a "roaming" folder here, and an empty one
        // the application's folder itself.
        EXPECT_EQ(test::entry_names(dir / "started-here"), std::vector<std::string>{});
        // With APPDATA unusable, the data goes below XDG_DATA_HOME instead.
        EXPECT_EQ(test::entry_names(dir / "data" / "xyz.tolvane.qel"),
                  (std::vector<std::string>{"launcher.sqlite3", "settings.json"}));
    }
}

TEST(SmokeCheckProcess, FindsASignedPlayerWhenTrustPointsAtItsAuthority) {
    const auto& fixtures = test::signature_fixtures();
    // The signed files are made by shared fixtures; if that failed, the text of the error is shown
    // here and not a puzzling verification result later.
    ASSERT_EQ(fixtures.error, "");
    platform::testing::WinePrefixFixture wine;
    const auto bytes = test::read_binary(fixtures.pe("official"));
    const std::string player = wine.install_local(platform::testing::version_a, std::string(bytes.begin(), bytes.end()));
    // The registry lines name the installed program, so they can only be written once
    // `install_local` has returned its path.
    wine.write_user_hive(platform::testing::both_protocols_lines(player));

    test::TempDir data;
    auto environment = environment_with(wine.variables());
    environment["APPDATA"] = data.path().string();
    // These are the variables OpenSSL reads for its trusted certificates. They point at the test
    // authority, without which the signature of the made-up player would lead to no trusted root.
    environment["SSL_CERT_FILE"] = fixtures.trust_file.string();
    environment["SSL_CERT_DIR"] = fixtures.trust_dir.string();
    const auto outcome = test::run_process({qel_binary, "--smoke-check"}, environment);
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(nlohmann::ordered_json::parse(outcome.out)["installation"].dump(),
              R"({"kind":"installed","protocolRegistered":true})");
}

// The command that runs a program without any network (a namespace of its own, whose only device is down), or
// nothing when this machine allows none.
std::vector<std::string> without_network() {
    // The plain form needs privileges. The second adds a user namespace in which the caller counts
    // as root, which many systems allow to ordinary users.
    for (std::vector<std::string> prefix : {std::vector<std::string>{"unshare", "-n"}, {"unshare", "-rn"}}) {
        auto probe = prefix;
        probe.push_back("true");
        // Running `true` under the prefix shows whether the namespace can really be made here;
        // that `unshare` is installed does not prove it.
        if (test::run_process(probe, test::minimal_environment(), std::chrono::seconds(10)).exit_code == 0) return prefix;
    }
    return {};
}

// A failed run becomes a text such as "exit 1: ..." that can never equal the expected JSON, so the
// comparison fails and shows the reason in one go.
std::string installation_of(const test::ProcessOutcome& outcome) {
    if (outcome.exit_code != 0) return "exit " + std::to_string(outcome.exit_code) + ": " + outcome.err;
    return nlohmann::ordered_json::parse(outcome.out)["installation"].dump();
}

// A player whose revocation lists only its distribution points hold, installed in `wine`, and the environment of
// a smoke check that keeps its data in `data` and its lists in `cache`. Trust holds the root alone: every list
// must come from the distribution points.
std::map<std::string, std::string> fetching_player_environment(platform::testing::WinePrefixFixture& wine,
                                                               const test::TempDir& data, const test::TempDir& cache) {
    const auto& fixtures = test::signature_fixtures();
    const auto bytes = test::read_binary(fixtures.pe("fetch-official"));
    const std::string player = wine.install_local(platform::testing::version_a, std::string(bytes.begin(), bytes.end()));
    wine.write_user_hive(platform::testing::both_protocols_lines(player));
    auto environment = environment_with(wine.variables());
    environment["APPDATA"] = data.path().string();
    environment["XDG_CACHE_HOME"] = cache.path().string();
    // The "fetch" trust is used here and not the one from the test above, so that verification
    // cannot succeed without a download or a filled cache.
    environment["SSL_CERT_FILE"] = fixtures.fetch_trust_file.string();
    environment["SSL_CERT_DIR"] = fixtures.fetch_trust_dir.string();
    return environment;
}

// The libraries the dynamic loader opened for a run, from its "calling init" lines (LD_DEBUG=libs).
std::vector<std::string> libraries_opened(const std::string& loader_report) {
    std::vector<std::string> libraries;
    std::size_t at = 0;
    while ((at = loader_report.find("calling init: ", at)) != std::string::npos) {
        // Skips the 14 characters of "calling init: ", so that the rest of the line is the
        // library's path.
        at += 14;
        // On a last line without a newline, `find` gives `npos`; the length is then larger than
        // what is left, and `substr` stops at the end of the text.
        libraries.push_back(loader_report.substr(at, loader_report.find('\n', at) - at));
    }
    return libraries;
}

// The network stack is a module that the smoke check opens only when a revocation list must be downloaded: a
// check that finds its lists kept needs no part of it. (Runs before the test below, which stops the server.)
TEST(SmokeCheckProcess, OpensTheNetworkModuleOnlyWhenAListMustBeFetched) {
    const auto& fixtures = test::signature_fixtures();
    ASSERT_EQ(fixtures.error, "");
    fixtures.serve_published_crls();
    platform::testing::WinePrefixFixture wine;
    test::TempDir data;
    test::TempDir cache;
    auto environment = fetching_player_environment(wine, data, cache);
    // The loader writes its report to standard error, so in this test that stream is searched for
    // libraries and not compared with an error code.
    environment["LD_DEBUG"] = "libs";
    const std::string installed = R"({"kind":"installed","protocolRegistered":true})";
    const auto opened = [](const std::vector<std::string>& libraries, std::string_view part) {
        return std::ranges::any_of(libraries, [&](const auto& l) { return l.find(part) != std::string::npos; });
    };

    // Both runs share one environment and so one cache folder: this one finds it empty and must
    // download, and the next one finds the lists it kept.
    const auto cold = test::run_process({qel_binary, "--smoke-check"}, environment);
    EXPECT_EQ(installation_of(cold), installed);
    const auto fetching = libraries_opened(cold.err);
    EXPECT_TRUE(opened(fetching, std::string(QEL_BINARY_DIR) + "/qel-net.so"));
    EXPECT_TRUE(opened(fetching, "libcurl"));

    const auto warm = test::run_process({qel_binary, "--smoke-check"}, environment);
    EXPECT_EQ(installation_of(warm), installed);
    const auto kept = libraries_opened(warm.err);
    // An empty report would let the two checks below pass without proving anything.
    ASSERT_FALSE(kept.empty()) << "the loader reported nothing";
    EXPECT_FALSE(opened(kept, "qel-net.so"));
    EXPECT_FALSE(opened(kept, "libcurl"));
}

TEST(SmokeCheckProcess, APlayerWhoseListsAreFetchedIsInstalledAndStaysSoWithTheNetworkGone) {
    const auto& fixtures = test::signature_fixtures();
    ASSERT_EQ(fixtures.error, "");
    auto& server = *fixtures.crl_server;
    fixtures.serve_published_crls();
    platform::testing::WinePrefixFixture wine;
    test::TempDir data;
    test::TempDir cache;
    auto environment = fetching_player_environment(wine, data, cache);
    const std::string installed = R"({"kind":"installed","protocolRegistered":true})";
    const std::string unknown = R"({"kind":"unknown","reason":"공식 Roblox Player 서명을 확인할 수 없습니다."})";

    // Two processes at once, each waiting for lists the other may be fetching: each address is fetched once.
    auto slow = test::crl_route(fixtures.pki_file("fetchca/crl.der"));
    // The delay keeps the first download open for half a second, so that the second process asks
    // for the same list while it is still on its way.
    slow.delay = std::chrono::milliseconds(500);
    server.set_route("/ca.crl", slow);
    // The server is shared with other tests, so the counts start again just before the two runs
    // they are meant for.
    server.reset_counts();
    test::ProcessOutcome first;
    test::ProcessOutcome second;
    std::thread other([&] { second = test::run_process({qel_binary, "--smoke-check"}, environment); });
    first = test::run_process({qel_binary, "--smoke-check"}, environment);
    // `second` is written by the other thread and may only be read after this join.
    other.join();
    EXPECT_EQ(installation_of(first), installed);
    EXPECT_EQ(installation_of(second), installed);
    EXPECT_EQ(server.requests("/ca.crl"), 1u);
    EXPECT_EQ(server.requests("/root.crl"), 1u);

    const auto offline = without_network();
    if (offline.empty()) std::cout << "[ NOTE ] no network namespace here: offline means the CRL server stopped\n";
    // With a namespace the command becomes, for example, `unshare -n qel --smoke-check`; without
    // one the prefix is empty and the program runs directly.
    auto offline_check = offline;
    offline_check.push_back(qel_binary);
    offline_check.push_back("--smoke-check");
    // Stopped in either case, so that a run without a namespace cannot reach the lists either and
    // has to use its cache.
    server.stop();
    EXPECT_EQ(installation_of(test::run_process(offline_check, environment)), installed);

    // Without the cache, the same player cannot be verified offline, and finding that out does not take long.
    test::TempDir cold;
    // Only the cache changes, so the different answer can come from nothing but the missing lists.
    environment["XDG_CACHE_HOME"] = cold.path().string();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(installation_of(test::run_process(offline_check, environment)), unknown);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    // The server belongs to the shared fixtures, so it is started again for whatever test comes
    // next.
    EXPECT_TRUE(server.start()) << server.error();
}

}  // namespace
}  // namespace qel
