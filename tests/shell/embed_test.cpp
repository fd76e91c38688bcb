// The build step that embeds the front end, checked against the files themselves and the openssl CLI.

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/embedded_files.hpp"
#include "shell/core.hpp"
#include "xvfb_helpers.hpp"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so bytes compare exactly. A file that can't be opened yields an empty
// string rather than an error.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Creates missing parent folders and replaces earlier content. The stream is a temporary that
// closes at the end of its statement, so the bytes are on disk before another process is started
// to read them.
void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Computes the expected digest with the openssl CLI, so the generator's own hashing is checked
// against a second implementation. The result has the form of a Content-Security-Policy hash
// source, single quotes included: 32 raw digest bytes become 44 base64 characters, and -A keeps
// them on one line.
std::string openssl_source(const fs::path& file) {
    return "'sha256-" + run_capture("openssl dgst -sha256 -binary '" + file.string() + "' | openssl base64 -A") + "'";
}

// Runs the generator and returns its exit code, or -1 if the shell itself did not exit normally.
// Each argument is wrapped in single quotes, so spaces are fine but an argument must not contain a
// single quote. A hung generator is terminated after 120 seconds, and killed 5 seconds later if it
// is still there; that shows up as a nonzero code.
int run_embed(const std::vector<std::string>& args) {
    std::string command = "timeout -k 5 120 '" + std::string(QEL_EMBED_WEB) + "'";
    for (const auto& a : args) command += " '" + a + "'";
    const int status = std::system((command + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder that lives as long as the object. The process id keeps parallel test processes apart,
// and the counter keeps several folders within one process apart.
class TempDir {
public:
    TempDir() : path_(fs::temp_directory_path() / ("qel-embed-" + std::to_string(getpid()) + "-" +
                                                    std::to_string(counter_++))) {
        // A process id can be reused, so leftovers of an earlier run that was cut short are
        // cleared first.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

TEST(EmbeddedFrontEnd, HoldsEveryBuiltFileByteForByteWithItsDigests) {
    const auto files = config::embedded_front_end();
    const fs::path dist = QEL_WEB_DIST_DIR;
    std::vector<std::string> keys;
    std::vector<std::string> expected_digests;
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(dist))
        if (entry.is_regular_file()) paths.push_back(entry.path());
    for (const auto& p : paths) keys.push_back("/" + fs::relative(p, dist).generic_string());
    // Directory iteration has no defined order. Sorting gives the order the table must have, so
    // the loop below can compare entry by entry.
    std::sort(keys.begin(), keys.end());
    // Stops the test on a mismatch, because the loop indexes the table with positions taken from
    // keys.
    ASSERT_EQ(files.files.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        const auto& file = files.files[i];
        EXPECT_EQ(file.key, keys[i]) << "the map is sorted by key";
        const fs::path on_disk = dist / keys[i].substr(1);
        const auto body = shell::decompress_embedded(file);
        ASSERT_TRUE(body);
        EXPECT_EQ(*body, read_all(on_disk));
        // Compression may add a few bytes to tiny or incompressible files, so the bound leaves
        // some room. An empty file, for instance, still needs at least one compressed byte.
        EXPECT_LT(file.brotli.size(), file.size + 16);
        if (keys[i].ends_with(".js")) {
            EXPECT_EQ(file.media_type, "text/javascript");
            // Collected in key order, which makes the final comparison check the order of the
            // script digests as well as their values.
            expected_digests.push_back(openssl_source(on_disk));
        }
        if (keys[i].ends_with(".html")) {
            EXPECT_EQ(file.media_type, "text/html");
        }
        if (keys[i].ends_with(".css")) {
            EXPECT_EQ(file.media_type, "text/css");
        }
    }
    EXPECT_EQ(std::vector<std::string>(files.script_digests.begin(), files.script_digests.end()), expected_digests);
    EXPECT_NE(config::find_embedded_file(files, "/index.html"), nullptr);
}

// Compares the compiled-in names with the JSON file in the source tree, so a build that embedded
// stale names fails here.
TEST(EmbeddedFrontEnd, BridgeNamesComeFromTheFrontEndsNameFile) {
    const auto names_file = fs::path(QEL_SOURCE_DIR) / "web" / "bridge-names.json";
    const auto names = config::embedded_front_end().bridge;
    ASSERT_TRUE(fs::exists(names_file));
    const auto json = nlohmann::json::parse(read_all(names_file));
    EXPECT_EQ(names.entry, json.at("invoke").get<std::string>());
    EXPECT_EQ(names.marker, json.at("desktopMarker").get<std::string>());
}

// Runs the generator on a small made-up site and searches the C++ text it writes. The page mixes a
// script with src, an upper-case SCRIPT tag, a script whose data-src must not be taken for src,
// and a scripts element that is no script at all.
TEST(EmbedGenerator, DigestsInlineScriptsOfPagesButNotScriptsWithASource) {
    TempDir dir;
    const auto dist = dir.path() / "dist";
    const std::string inline_one = "\n  window.a = 1;\n";
    const std::string inline_two = "console.log('two')";
    write_file(dist / "index.html", "<!doctype html><html><head><script type=\"module\" src=\"/assets/m.js\"></script>"
                                    "<SCRIPT>" + inline_one + "</SCRIPT><script data-src=\"x\">" + inline_two +
                                        "</script><scripts></scripts></head></html>");
    write_file(dist / "assets/m.js", "export const m = 1;\n");
    write_file(dist / "assets/n.mjs", "export const n = 2;\n");
    // The inline texts also go into files of their own so that openssl hashes exactly what stands
    // between the tags. The line breaks around the first one count, since a browser hashes the
    // script text unchanged.
    write_file(dir.path() / "one.txt", inline_one);
    write_file(dir.path() / "two.txt", inline_two);
    const auto out = dir.path() / "out.cpp";
    write_file(dir.path() / "names.json", R"({"invoke":"__call","desktopMarker":"__desk"})");
    ASSERT_EQ(run_embed({dist.string(), (dir.path() / "names.json").string(), out.string()}), 0);
    const auto generated = read_all(out);
    const auto at = [&](const std::string& needle) { return generated.find(needle); };
    const auto page_list = at("kPage0[]");
    ASSERT_NE(page_list, std::string::npos);
    // The search begins at the page's list, so a digest that stood only before it in the output
    // would not count.
    EXPECT_NE(generated.find(openssl_source(dir.path() / "one.txt"), page_list), std::string::npos);
    EXPECT_NE(generated.find(openssl_source(dir.path() / "two.txt"), page_list), std::string::npos);
    const auto scripts = at("kScriptDigests[]");
    ASSERT_NE(scripts, std::string::npos);
    EXPECT_NE(generated.find(openssl_source(dist / "assets/m.js"), scripts), std::string::npos);
    EXPECT_NE(generated.find(openssl_source(dist / "assets/n.mjs"), scripts), std::string::npos);
    EXPECT_LT(at("\"/assets/m.js\", kFile"), at("\"/index.html\", kFile")) << "entries sorted by key";
}

// Exit code 0 means the names were accepted and 1 that they were refused. The folder stays valid
// through all the cases, so only the names file can decide the result.
TEST(EmbedGenerator, RefusesUnsafeBridgeNamesAndAFolderWithoutIndex) {
    TempDir dir;
    const auto dist = dir.path() / "dist";
    write_file(dist / "index.html", "<p>x</p>");
    const auto out = dir.path() / "out.cpp";
    struct Case {
        const char* name;
        const char* json;
        int code;
    };
    // The first case is the control: it succeeds with a dollar sign and a digit inside a name. The
    // injection case decodes to a name holding a quote and a bracket, which would end a string
    // literal if it were pasted into script.
    const Case cases[] = {
        {"plain identifiers", R"({"invoke":"__call","desktopMarker":"$desk1"})", 0},
        {"script injection", R"({"invoke":"x\"];alert(1);//","desktopMarker":"m"})", 1},
        {"starts with digit", R"({"invoke":"1x","desktopMarker":"m"})", 1},
        {"same names", R"({"invoke":"a","desktopMarker":"a"})", 1},
        {"empty", R"({"invoke":"","desktopMarker":"m"})", 1},
        {"a name missing", R"({"invoke":"__call"})", 1},
        {"not JSON", R"({invoke)", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir.path() / "names.json", c.json);
        EXPECT_EQ(run_embed({dist.string(), (dir.path() / "names.json").string(), out.string()}), c.code);
    }
    // The names are valid again and another page keeps the folder from being empty, so the missing
    // index.html is the one thing left to refuse. Any nonzero code will do here.
    fs::remove(dist / "index.html");
    write_file(dist / "other.html", "<p>x</p>");
    write_file(dir.path() / "names.json", R"({"invoke":"__call","desktopMarker":"__desk"})");
    EXPECT_NE(run_embed({dist.string(), (dir.path() / "names.json").string(), out.string()}), 0);
}

}  // namespace
}  // namespace qel::test
