/*
 * Runs the installer download against a local TLS server whose replies are scripted per row, and
 * checks the answered code, the file left on disk and the requests that arrived. A row's route
 * turns each request into a reply, local_options steers the real download code to that server, and
 * the server's request log shows how far the download went. Failures that a server cannot cause
 * are injected lower down: FailingOps breaks a chosen file operation, and ScriptedBody feeds the
 * copy loop exact pieces without a network. The last tests call the URL check, the redirect policy
 * and the error makers directly.
 */
#include "infrastructure/installer/installer_download.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.hpp"
#include "common/tls_test_server.hpp"

namespace qel::infra {
namespace {

using test::http_reply;
using test::TlsReply;
using test::TlsRequest;
using test::TlsTestServer;

// 64 * 1024 * 1024 bytes, the largest installer accepted: a body of exactly this size is stored,
// one byte more is DOWNLOAD_TOO_LARGE.
constexpr std::uint64_t mib64 = 67'108'864;
// Path and query of the first request. Routes compare against it to tell that request from the
// ones that follow a redirect.
const std::string download_target = "/download/client?os=win";

// The server must outlive the download that uses these options. connect_to changes only where
// connections go, so a request's server_name still tells which official host was asked for, and
// ca_file lets the test server's certificate pass verification.
InstallerDownloadOptions local_options(const TlsTestServer& server) {
    InstallerDownloadOptions options;
    options.connect_timeout = std::chrono::seconds(5);
    options.total_timeout = std::chrono::seconds(30);
    options.ca_file = test::test_tls().ca_file;
    options.connect_to = {server.connect_to_all()};
    return options;
}

// An installer-like body: "MZ" and filler, `size` bytes in all.
TlsReply installer(std::uint64_t size, bool with_length = true) {
    // Without a length, "Connection: close" makes the end of the connection the end of the body,
    // so the size can only be found out by counting. The body is generated from its size instead
    // of being held in the reply, and has to match expected_body byte for byte.
    TlsReply reply;
    reply.head = "HTTP/1.1 200 OK\r\n";
    reply.head += with_length ? "Content-Length: " + std::to_string(size) + "\r\n" : "Connection: close\r\n";
    reply.head += "\r\n";
    reply.generated_bytes = size;
    return reply;
}

using Route = std::function<TlsReply(const TlsRequest&)>;

// The reply is captured by value because the route is called long after this function has
// returned.
Route always(TlsReply reply) {
    return [reply](const TlsRequest&) { return reply; };
}

// The first request is redirected to `location`; every other one gets a small installer.
Route redirect_to(std::string location, int status = 302) {
    // Both the target and the host must match. A relative redirect stays on the same host with a
    // new target, so it falls through to the installer instead of being redirected again.
    return [location, status](const TlsRequest& request) {
        if (request.target == download_target && request.server_name == "www.roblox.com")
            return http_reply(status, "", {"Location: " + location});
        return installer(1000);
    };
}

// Hop i answers with statuses[i] and a redirect to /hop<i+1> on the download host; then an installer.
Route chain(std::vector<int> statuses) {
    // The hop number travels in the path, so the route keeps no state between requests. The first
    // target does not begin with "/hop" and counts as hop 0. With three statuses, hops 0, 1 and 2
    // redirect and /hop3 gets the installer: four requests. With four statuses the answer of hop 3
    // is a fourth redirect, which is refused, so again four requests arrive.
    return [statuses](const TlsRequest& request) {
        std::size_t hop = 0;
        if (request.target.starts_with("/hop")) hop = std::stoul(request.target.substr(4));
        if (hop < statuses.size())
            return http_reply(statuses[hop], "", {"Location: https://setup.rbxcdn.com/hop" + std::to_string(hop + 1)});
        return installer(1000);
    };
}

// One server behaviour and its expected end. The size is compared only when no code is given, so
// the 0 in failing rows is never looked at.
struct DownloadRow {
    std::string name;
    Route route;
    std::optional<std::string> code;  // nothing: the download succeeds
    std::uint64_t size = 1000;        // of the stored installer, when it succeeds
    std::size_t requests = 1;         // how many requests reached the server
    std::chrono::milliseconds total_timeout = std::chrono::seconds(30);
};

// The head is sent as written, so it can announce a length that the body does not have.
TlsReply raw(std::string head, std::string body = "") {
    TlsReply reply;
    reply.head = std::move(head);
    reply.body = std::move(body);
    return reply;
}

std::vector<DownloadRow> download_rows() {
    // The head promises 100,000 bytes and the connection ends after 5,000. The part that arrived
    // begins with a valid "MZ", so the row fails on the missing rest, not on the format.
    TlsReply dropped_mid_body = installer(100'000);
    dropped_mid_body.drop_after = 5000;
    TlsReply dropped_before_head;
    dropped_before_head.drop_after = 0;
    // 102 of the announced 10,000 bytes arrive and then nothing more. The leading bytes are good
    // and the connection stays open, which leaves the deadline, 1000 ms in this row, to end the
    // download.
    TlsReply stalled = raw("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n", "MZ" + std::string(100, 'x'));
    stalled.stall = true;
    TlsReply huge_not_found = raw("HTTP/1.1 404 Not Found\r\nContent-Length: 100000000000\r\n\r\n", "gone");
    huge_not_found.stall = true;

    // Some rows fix the order of the checks. A 404 announcing 100 GB is DOWNLOAD_FAILED, not
    // DOWNLOAD_TOO_LARGE, so the status counts before the length; the 500 fails although its body
    // begins with "MZ". The HTML page contains "MZ", but not at the start. In the refused redirect
    // rows one request means that the refused address was not asked.
    return {
        {"200 with Content-Length", always(installer(1000)), {}, 1000, 1},
        {"200 without Content-Length", always(installer(1000, false)), {}, 1000, 1},
        {"chain of 3: 301 302 303", chain({301, 302, 303}), {}, 1000, 4},
        {"chain of 3: 307 308 301", chain({307, 308, 301}), {}, 1000, 4},
        {"chain of 4: 301 302 303 307", chain({301, 302, 303, 307}), "DOWNLOAD_FAILED", 0, 4},
        {"chain of 4: 308 308 308 308", chain({308, 308, 308, 308}), "DOWNLOAD_FAILED", 0, 4},
        {"redirect to the download host", redirect_to("https://setup.rbxcdn.com/RobloxPlayerInstaller.exe"), {}, 1000, 2},
        {"relative redirect on the website", redirect_to("/download/real?x=1", 307), {}, 1000, 2},
        {"redirect with :443 written", redirect_to("https://setup.rbxcdn.com:443/i.exe"), {}, 1000, 2},
        {"redirect to the host in capitals", redirect_to("https://SETUP.RBXCDN.COM/i.exe"), {}, 1000, 2},
        {"redirect to another host", redirect_to("https://other.example/i.exe"), "DOWNLOAD_FAILED", 0, 1},
        {"redirect to a look-alike host", redirect_to("https://setup.rbxcdn.com.other.example/"), "DOWNLOAD_FAILED", 0, 1},
        {"redirect to http:", redirect_to("http://setup.rbxcdn.com/i.exe"), "DOWNLOAD_FAILED", 0, 1},
        {"redirect to a port", redirect_to("https://setup.rbxcdn.com:8443/i.exe"), "DOWNLOAD_FAILED", 0, 1},
        {"redirect with a user name", redirect_to("https://user@setup.rbxcdn.com/i.exe"), "DOWNLOAD_FAILED", 0, 1},
        {"redirect with a password", redirect_to("https://:pw@setup.rbxcdn.com/i.exe"), "DOWNLOAD_FAILED", 0, 1},
        {"redirect with a fragment", redirect_to("https://setup.rbxcdn.com/i.exe#part"), "DOWNLOAD_FAILED", 0, 1},
        {"redirect without Location", always(http_reply(302, "")), "DOWNLOAD_FAILED", 0, 1},
        {"404", always(http_reply(404, "not found")), "DOWNLOAD_FAILED", 0, 1},
        {"500", always(http_reply(500, "MZ broken")), "DOWNLOAD_FAILED", 0, 1},
        {"404 announcing 100 GB", always(huge_not_found), "DOWNLOAD_FAILED", 0, 1},
        {"200 announcing 64 MiB + 1", always(raw("HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\n")),
         "DOWNLOAD_TOO_LARGE", 0, 1},
        {"exactly 64 MiB", always(installer(mib64)), {}, mib64, 1},
        {"64 MiB + 1 without Content-Length", always(installer(mib64 + 1, false)), "DOWNLOAD_TOO_LARGE", 0, 1},
        {"empty body", always(http_reply(200, "")), "INSTALLER_INVALID_FORMAT", 0, 1},
        {"one byte M", always(http_reply(200, "M")), "INSTALLER_INVALID_FORMAT", 0, 1},
        {"an HTML page", always(http_reply(200, "<!DOCTYPE html><html>MZ</html>")), "INSTALLER_INVALID_FORMAT", 0, 1},
        {"connection dropped mid-body", always(dropped_mid_body), "DOWNLOAD_FAILED", 0, 1},
        {"connection dropped before the headers", always(dropped_before_head), "DOWNLOAD_FAILED", 0, 1},
        {"stall past the deadline", always(stalled), "DOWNLOAD_FAILED", 0, 1, std::chrono::milliseconds(1000)},
    };
}

// Must produce the same bytes as the server's generated body.
std::string expected_body(std::uint64_t size) {
    std::string out = "MZ";
    out.reserve(size);
    while (out.size() < size) {
        // The letters start again at 'a' with each block of 65,536, which is not a multiple of 23,
        // so one unbroken a-to-w cycle would differ from offset 65,538 on. For size 1000 a single
        // block supplies 998 letters, the last with i = 997, an 'i'.
        for (std::size_t i = 0; i < 65536 && out.size() < size; ++i) out += static_cast<char>('a' + i % 23);
    }
    // Cuts the "MZ" itself when fewer than two bytes are asked for.
    return out.substr(0, size);
}

// A fresh server and base folder per row keep the request count and the folder listing free of
// earlier rows.
TEST(InstallerDownload, EachServerBehaviourEndsWithItsCodeAndLeavesNoFileOnFailure) {
    const std::regex file_name("RobloxPlayerInstaller-[A-Za-z0-9]{6}\\.exe");
    for (const auto& row : download_rows()) {
        SCOPED_TRACE(row.name);
        TlsTestServer server(row.route);
        ASSERT_TRUE(server.ok()) << server.error();
        test::TempDir base;
        auto options = local_options(server);
        options.total_timeout = row.total_timeout;

        const auto started = std::chrono::steady_clock::now();
        const auto result = download_official_installer(base.path(), options);
        // The five seconds are slack for a loaded machine. The stalled row, with its one-second
        // deadline, must therefore end within six.
        EXPECT_LT(std::chrono::steady_clock::now() - started, row.total_timeout + std::chrono::seconds(5));

        const auto folder = base / "installers";
        // The folder is expected after failures too; only the file in it has to be gone. It must
        // exist before its entries are listed.
        ASSERT_TRUE(std::filesystem::is_directory(folder));
        const auto entries = test::entry_names(folder);
        if (row.code) {
            ASSERT_FALSE(result) << result->string();
            EXPECT_EQ(result.error(), new_app_error(*row.code));
            // GoogleTest evaluates the streamed message only when the check fails, so front() is
            // not reached on an empty list.
            EXPECT_TRUE(entries.empty()) << entries.front();
        } else {
            ASSERT_TRUE(result) << result.error().code;
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(result->parent_path(), folder);
            // The folder's only entry is the returned path, so no temporary file stays beside it.
            EXPECT_EQ(result->filename(), entries[0]);
            EXPECT_TRUE(std::regex_match(entries[0], file_name)) << entries[0];
            EXPECT_EQ(std::filesystem::file_size(*result), row.size);
            // Limits the content check to small bodies; the 64 MiB row is compared by size alone.
            // EXPECT_TRUE on the comparison keeps a mismatch from printing both bodies.
            if (row.size <= 100'000) {
                EXPECT_TRUE(test::read_bytes(*result) == expected_body(row.size));
            }
        }
        const auto requests = server.requests();
        EXPECT_EQ(requests.size(), row.requests);
        for (const auto& request : requests) {
            EXPECT_EQ(request.method, "GET");
            EXPECT_EQ(request.headers.at("accept"), "application/octet-stream");
            // Holds for every hop, so a redirect cannot lead to a request under another host name.
            EXPECT_TRUE(request.server_name == "www.roblox.com" || request.server_name == "setup.rbxcdn.com")
                << request.server_name;
        }
        if (!requests.empty()) {
            EXPECT_EQ(requests[0].server_name, "www.roblox.com");
            EXPECT_EQ(requests[0].target, download_target);
        }
    }
}

// The suffix is drawn before any other step: when none can be had, not even the installers folder
// appears in the base.
TEST(InstallerDownload, AFailingRandomSourceStopsBeforeAnythingIsCreatedOrRequested) {
    TlsTestServer server(always(installer(1000)));
    ASSERT_TRUE(server.ok()) << server.error();
    test::TempDir base;
    auto options = local_options(server);
    options.draw_file_suffix = [] { return std::optional<std::string>(); };
    const auto result = download_official_installer(base.path(), options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), new_app_error("INSTALLER_STORAGE_UNAVAILABLE"));
    EXPECT_TRUE(test::entry_names(base.path()).empty());
    EXPECT_TRUE(server.requests().empty());
}

// The first draw meets the existing AAAAAA file, whose content must survive, and the second gives
// the free name BBBBBB. A name collision is thus retried and does not fail the download.
TEST(InstallerDownload, ATakenNameIsNeverOverwrittenAndAnotherIsDrawn) {
    TlsTestServer server(always(installer(1000)));
    ASSERT_TRUE(server.ok()) << server.error();
    test::TempDir base;
    std::filesystem::create_directories(base / "installers");
    test::write_bytes(base / "installers" / "RobloxPlayerInstaller-AAAAAA.exe", "keep me");
    auto options = local_options(server);
    std::vector<std::string> names = {"AAAAAA", "BBBBBB"};
    options.draw_file_suffix = [&names] {
        std::string next = names.front();
        names.erase(names.begin());
        return std::optional<std::string>(next);
    };
    const auto result = download_official_installer(base.path(), options);
    ASSERT_TRUE(result) << result.error().code;
    EXPECT_EQ(result->filename(), "RobloxPlayerInstaller-BBBBBB.exe");
    EXPECT_EQ(test::read_bytes(base / "installers" / "RobloxPlayerInstaller-AAAAAA.exe"), "keep me");
}

// The base path is a regular file, so no folder can be made below it. The empty request log shows
// that storage is prepared before the network is used.
TEST(InstallerDownload, AnInstallerFolderThatCannotBeCreatedFailsBeforeTheRequest) {
    TlsTestServer server(always(installer(1000)));
    ASSERT_TRUE(server.ok()) << server.error();
    test::TempDir dir;
    test::write_bytes(dir / "base", "a file, not a folder");
    const auto result = download_official_installer(dir / "base", local_options(server));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), new_app_error("INSTALLER_STORAGE_UNAVAILABLE"));
    EXPECT_TRUE(server.requests().empty());
}

// File operations that fail at one chosen step.
class FailingOps : public support::FileOps {
public:
    enum class Step { create, write, sync };
    explicit FailingOps(Step step) : step_(step) {}
    int create_new_file(const std::filesystem::path& path) override {
        // EACCES is a refusal that has nothing to do with a taken name.
        if (step_ == Step::create) return fail_with(EACCES);
        return FileOps::create_new_file(path);
    }
    ssize_t write_some(int fd, const char* data, std::size_t size) override {
        // The counter moves only in the write step, because && stops at the first false operand.
        // Failing the second write leaves a file that already has content, so its removal is
        // really tested.
        if (step_ == Step::write && ++writes_ == 2) return fail_with(ENOSPC);  // after "MZ" went through
        return FileOps::write_some(fd, data, size);
    }
    int sync_file(int fd) override {
        // By now the whole body has been written. The download must still fail, since data that
        // could not be synced does not count as stored.
        if (step_ == Step::sync) return fail_with(EIO);
        return FileOps::sync_file(fd);
    }

private:
    // Follows the POSIX convention of the real calls: -1 as the result, the reason in errno.
    static int fail_with(int error) {
        errno = error;
        return -1;
    }
    Step step_;
    int writes_ = 0;
};

TEST(InstallerDownload, StorageFailuresAnswerTheirCodeAndRemoveThePartialFile) {
    const struct {
        FailingOps::Step step;
        const char* code;
    } rows[] = {
        {FailingOps::Step::create, "INSTALLER_STORAGE_UNAVAILABLE"},
        {FailingOps::Step::write, "DOWNLOAD_FAILED"},
        {FailingOps::Step::sync, "DOWNLOAD_FAILED"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        TlsTestServer server(always(installer(200'000)));
        ASSERT_TRUE(server.ok()) << server.error();
        test::TempDir base;
        // Made anew for each row so that the write counter starts at zero; options keeps only a
        // pointer to it, so it has to live until the download returns.
        FailingOps ops(row.step);
        auto options = local_options(server);
        options.file_ops = &ops;
        const auto result = download_official_installer(base.path(), options);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), new_app_error(row.code));
        // Even in the create row the folder exists, as only creating the file fails.
        EXPECT_TRUE(test::entry_names(base / "installers").empty());
    }
}

// A body handed over in fixed pieces, with an optional read failure in place of one of them.
class ScriptedBody : public support::BodyReader {
public:
    ScriptedBody(std::vector<std::string> pieces, std::optional<std::size_t> failing_read = {})
        : pieces_(std::move(pieces)), failing_read_(failing_read) {}
    // Gives at most one piece per call, and a piece larger than the buffer over several calls.
    // Zero means the end of the body, so the pieces themselves must not be empty.
    support::HttpsResult<std::size_t> read(std::span<char> buffer) override {
        // Reads are numbered from 0 and the failing one consumes no piece. With {"MZ", "abc"} and
        // failing read 1, read 0 delivers "MZ" and the next call fails, leaving two bytes stored.
        if (failing_read_ && reads_++ == *failing_read_)
            return std::unexpected(support::HttpsError{support::HttpsErrorKind::transfer, "reset"});
        largest_request_ = std::max(largest_request_, buffer.size());
        if (next_ == pieces_.size()) return 0;
        std::string& piece = pieces_[next_];
        const std::size_t count = std::min(buffer.size(), piece.size());
        std::memcpy(buffer.data(), piece.data(), count);
        piece.erase(0, count);
        if (piece.empty()) ++next_;
        return count;
    }
    std::size_t largest_request() const { return largest_request_; }

private:
    std::vector<std::string> pieces_;
    std::optional<std::size_t> failing_read_;
    std::size_t next_ = 0;
    std::size_t reads_ = 0;
    std::size_t largest_request_ = 0;
};

TEST(CopyInstallerDownload, ChecksTheLeadingBytesCountsTheTotalAndReportsReadFailures) {
    const std::string chunk(32768, 'c');
    std::vector<std::string> exactly_cap = {"MZ"};
    // After "MZ" come 2047 full chunks of 32,768 bytes and a last one of 32,766, which together
    // make exactly 64 MiB. The size is at least 1 while total is below the cap, so no empty piece
    // arises.
    for (std::uint64_t total = 2; total < mib64;) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), mib64 - total));
        exactly_cap.push_back(chunk.substr(0, size));
        total += size;
    }
    std::vector<std::string> one_over = exactly_cap;
    one_over.push_back("x");

    // The stored column shows what is checked before writing. Wrong leading bytes leave an empty
    // file, and the byte over the limit is not written, so that file ends at exactly 64 MiB. "M"
    // and "Z" from separate reads are joined before the check: 2 + 4 = 6 bytes.
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        std::optional<std::size_t> failing_read;
        std::optional<std::string> code;
        std::uint64_t stored;  // bytes in the file afterwards
    } rows[] = {
        {"M and Z in two reads", {"M", "Z", "rest"}, {}, {}, 6},
        {"empty", {}, {}, "INSTALLER_INVALID_FORMAT", 0},
        {"one byte", {"M"}, {}, "INSTALLER_INVALID_FORMAT", 0},
        {"ZM", {"ZM..."}, {}, "INSTALLER_INVALID_FORMAT", 0},
        {"lower case mz", {"mz..."}, {}, "INSTALLER_INVALID_FORMAT", 0},
        {"failure on the first read", {"MZ"}, 0, "DOWNLOAD_FAILED", 0},
        {"failure after the leading bytes", {"MZ", "abc"}, 1, "DOWNLOAD_FAILED", 2},
        {"exactly 64 MiB", exactly_cap, {}, {}, mib64},
        {"64 MiB and one byte", one_over, {}, "DOWNLOAD_TOO_LARGE", mib64},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const auto path = dir / "out.exe";
        // The test opens and closes this descriptor itself, around the copy.
        const int fd = support::system_file_ops().create_new_file(path);
        ASSERT_GE(fd, 0);
        InstallerFile file{support::system_file_ops(), fd};
        ScriptedBody body(row.pieces, row.failing_read);
        const auto result = copy_installer_download(body, file);
        ::close(fd);
        if (row.code) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), new_app_error(*row.code));
        } else {
            EXPECT_TRUE(result) << result.error().code;
        }
        // The file is still there after a failed copy: removing it is left to the caller, as the
        // storage failure test above sees from download_official_installer.
        EXPECT_EQ(std::filesystem::file_size(path), row.stored);
        // No read asks for more than the copy buffer, so memory use does not grow with the
        // download.
        EXPECT_LE(body.largest_request(), installer_copy_buffer_bytes);
    }
}

TEST(OfficialDownloadUrl, AcceptsOnlyTheTwoOfficialHostsOverPlainHttps) {
    // An empty fragment ("x#") is refused while an empty query ("x?") is accepted. Hosts must
    // match exactly: a trailing dot, a missing "www" or an added subdomain makes the address
    // foreign.
    const struct {
        const char* address;
        bool official;
    } rows[] = {
        {"https://www.roblox.com/download/client?os=win", true},
        {"https://setup.rbxcdn.com/version-1/RobloxPlayerInstaller.exe", true},
        {"https://setup.rbxcdn.com:443/x", true},  // the default port is dropped by the parser
        {"https://SETUP.rbxcdn.com/x", true},
        {"https://www.roblox.com./x", false},
        {"https://roblox.com/x", false},
        {"https://cdn.setup.rbxcdn.com/x", false},
        {"https://setup.rbxcdn.com:8443/x", false},
        {"https://setup.rbxcdn.com:80/x", false},
        {"http://setup.rbxcdn.com/x", false},
        {"wss://setup.rbxcdn.com/x", false},
        {"https://u@setup.rbxcdn.com/x", false},
        {"https://:p@setup.rbxcdn.com/x", false},
        {"https://setup.rbxcdn.com/x#", false},
        {"https://setup.rbxcdn.com/x#f", false},
        {"https://setup.rbxcdn.com/x?", true},
        {"https://127.0.0.1/x", false},
    };
    for (const auto& row : rows) {
        const auto url = support::parse_url(row.address);
        // Each address has to parse, so a refusal below comes from the official-host check and not
        // from the parser.
        ASSERT_TRUE(url) << row.address;
        EXPECT_EQ(is_official_download_url(*url), row.official) << row.address;
    }
}

// The cause goes in, but the whole error is compared, so neither its text nor its number may reach
// the caller.
TEST(InstallerErrors, DropTheUnderlyingErrorAndCarryNoDetails) {
    const auto cause = std::make_error_code(std::errc::no_space_on_device);
    EXPECT_EQ(installer_storage_error(cause), (AppError{"INSTALLER_STORAGE_UNAVAILABLE", std::nullopt}));
    EXPECT_EQ(download_failed_error(cause), (AppError{"DOWNLOAD_FAILED", std::nullopt}));
}

TEST(InstallerRedirectPolicy, FollowsWhileAtMostThreeAddressesWereVisited) {
    const auto official = *support::parse_url("https://setup.rbxcdn.com/x");
    const auto foreign = *support::parse_url("https://other.example/x");
    std::vector<support::Url> visited;
    // The visited list holds the addresses already requested, the first one included. One to three
    // entries allow another hop, which gives the three redirects of the chain rows. The same
    // address is pushed each time, so a repeat alone is no reason to refuse.
    for (std::size_t count = 1; count <= 3; ++count) {
        visited.push_back(official);
        EXPECT_TRUE(installer_redirect_policy(official, visited)) << count;
        EXPECT_EQ(installer_redirect_policy(foreign, visited), std::unexpected(std::string(installer_redirect_rejected)));
    }
    visited.push_back(official);
    // With four entries even an official address is refused. The message is spelled out here,
    // which pins the text of the constant used above.
    EXPECT_EQ(installer_redirect_policy(official, visited),
              std::unexpected(std::string("official installer redirect rejected")));
}

}  // namespace
}  // namespace qel::infra
