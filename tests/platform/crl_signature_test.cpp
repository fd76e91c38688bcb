// The signature check with revocation lists that only their distribution points hold: trust is the fetching
// family's root alone, the lists come from the local CRL server, and the per-user cache lies in a folder of
// the test.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/detection_helpers.hpp"
#include "common/signature_fixtures.hpp"
#include "common/temp_dir.hpp"
#include "platform/linux/authenticode/crl_cache.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/official_signature.hpp"

namespace qel::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string verdict(const fs::path& path) {
    auto result = verify_official_signature(path);
    return result ? "OK" : result.error().code;
}

// The lists kept in the cache, by file name.
std::vector<std::string> kept_lists(const fs::path& cache_home) {
    const auto folder = cache_home / "xyz.tolvane.qel" / "crl";
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& name : test::entry_names(folder)) {
        if (name.ends_with(".crl")) names.push_back(name);
    }
    return names;
}

// The lists kept once the background writes are done: at least `count`, or what there is after a while.
std::vector<std::string> kept_lists_once_written(const fs::path& cache_home, std::size_t count) {
    const auto give_up = Clock::now() + std::chrono::seconds(20);
    while (kept_lists(cache_home).size() < count && Clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return kept_lists(cache_home);
}

class CrlSignature : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fixtures().error.empty()) GTEST_FAIL() << fixtures().error;
        test::use_fetch_trust(fixtures(), cache_.path());
        fixtures().serve_published_crls();
        server().reset_counts();
        ASSERT_TRUE(server().start()) << server().error();
    }
    void TearDown() override { ASSERT_TRUE(server().start()) << server().error(); }

    static const test::SignatureFixtures& fixtures() { return test::signature_fixtures(); }
    static test::CrlTestServer& server() { return *fixtures().crl_server; }
    fs::path pe(const std::string& name) const { return fixtures().pe(name); }
    static std::string root_list_file() {
        return authenticode::CrlCache::file_name(server().base_url() + "/root.crl");
    }

    test::TempDir cache_;
};

TEST_F(CrlSignature, ListsAreFetchedOnceThenKeptWhileTheServerIsGone) {
    EXPECT_EQ(verdict(pe("fetch-official")), "OK");
    EXPECT_EQ(server().requests("/ca.crl"), 1u);
    EXPECT_EQ(server().requests("/root.crl"), 1u);
    EXPECT_EQ(kept_lists_once_written(cache_.path(), 2).size(), 2u);

    server().stop();
    // The same chain, another chain that shares its CA, and a timestamp authority under the same root.
    EXPECT_EQ(verdict(pe("fetch-official")), "OK");
    EXPECT_EQ(verdict(pe("fetch-timestamped")), "OK");
    EXPECT_EQ(verdict(pe("fetch-other-publisher")), "OFFICIAL_PUBLISHER_MISMATCH");
    EXPECT_EQ(verdict(pe("fetch-revoked-leaf")), "OFFICIAL_SIGNATURE_INVALID");
}

TEST_F(CrlSignature, ARevokedLeafFailsOnTheFetchedList) {
    EXPECT_EQ(verdict(pe("fetch-revoked-leaf")), "OFFICIAL_SIGNATURE_INVALID");
    EXPECT_EQ(server().requests("/ca.crl"), 1u);
    EXPECT_EQ(verdict(pe("fetch-official")), "OK");
    EXPECT_EQ(server().requests("/ca.crl"), 1u);
}

TEST_F(CrlSignature, ACertificateItsNamedIssuerDidNotSignSendsTheCheckNowhere) {
    server().set_route("/forged.crl", test::crl_route(fixtures().pki_file("fetchimpostor/crl.der")));
    EXPECT_EQ(verdict(pe("fetch-forged-issuer")), "OFFICIAL_SIGNATURE_INVALID");
    EXPECT_EQ(server().requests("/forged.crl"), 0u);
}

TEST_F(CrlSignature, WithoutAnyListTheCheckFailsClosed) {
    server().stop();
    EXPECT_EQ(verdict(pe("fetch-official")), "OFFICIAL_SIGNATURE_INVALID");
    EXPECT_TRUE(kept_lists(cache_.path()).empty());
}

TEST_F(CrlSignature, ListsThatMustNotBeUsedFailTheCheckAndAreNotKept) {
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"signed by another key", fixtures().pki_file("fetchimpostor/crl.der")},
        {"past its next update", fixtures().pki_file("fetchca/stale-crl.der")},
        {"no list at all", "<html><body>Moved to the new portal</body></html>"},
    };
    for (const auto& c : cases) {
        test::TempDir cache;
        test::use_fetch_trust(fixtures(), cache.path());
        server().set_route("/ca.crl", test::crl_route(c.body));
        EXPECT_EQ(verdict(pe("fetch-official")), "OFFICIAL_SIGNATURE_INVALID") << c.name;
        // The root's list, fetched beside the CA's, is kept; the CA's is not.
        EXPECT_EQ(kept_lists_once_written(cache.path(), 1), std::vector<std::string>{root_list_file()}) << c.name;
        server().set_route("/ca.crl", test::crl_route(fixtures().pki_file("fetchca/crl.der")));
        EXPECT_EQ(verdict(pe("fetch-official")), "OFFICIAL_SIGNATURE_INVALID") << c.name << ": failed lately";
    }
}

TEST_F(CrlSignature, AServerThatNeverAnswersCostsTheDeadlineAndALateAnswerIsKeptForTheNextCheck) {
    test::CrlRoute silent;
    silent.never_answer = true;
    server().set_route("/ca.crl", silent);
    auto started = Clock::now();
    EXPECT_EQ(verdict(pe("fetch-official")), "OFFICIAL_SIGNATURE_INVALID");
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(6));
    // Another check soon after does not wait again for the address it already gave up on.
    started = Clock::now();
    EXPECT_EQ(verdict(pe("fetch-official")), "OFFICIAL_SIGNATURE_INVALID");
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));

    test::TempDir cache;
    test::use_fetch_trust(fixtures(), cache.path());
    auto late = test::crl_route(fixtures().pki_file("fetchca/crl.der"));
    late.delay = std::chrono::milliseconds(3500);
    server().set_route("/ca.crl", late);
    EXPECT_EQ(verdict(pe("fetch-official")), "OFFICIAL_SIGNATURE_INVALID");
    EXPECT_EQ(kept_lists_once_written(cache.path(), 2).size(), 2u);
    server().stop();
    EXPECT_EQ(verdict(pe("fetch-official")), "OK");
}

TEST_F(CrlSignature, ChecksAtTheSameTimeFetchEachAddressOnce) {
    auto slow = test::crl_route(fixtures().pki_file("fetchca/crl.der"));
    slow.delay = std::chrono::milliseconds(300);
    server().set_route("/ca.crl", slow);
    // With a cache the lock files alone would keep the fetches apart; without one only the process's own
    // bookkeeping can, and the list it fetched serves the later checks.
    for (const bool with_cache : {true, false}) {
        if (!with_cache) {
            ::unsetenv("XDG_CACHE_HOME");
            ::unsetenv("HOME");
        }
        server().reset_counts();
        std::atomic<int> passed{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&] {
                if (verify_official_signature(pe("fetch-official"))) ++passed;
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(verdict(pe("fetch-official")), "OK");
        EXPECT_EQ(passed.load(), 8) << with_cache;
        EXPECT_EQ(server().requests("/ca.crl"), 1u) << with_cache;
        EXPECT_EQ(server().requests("/root.crl"), 1u) << with_cache;
    }
}

TEST_F(CrlSignature, DetectionOverSeveralCandidatesFetchesEachAddressOnce) {
    // The two newest copies have a changed image: their chains are checked in full before the digest fails them.
    const auto bytes = test::read_binary(pe("fetch-official"));
    auto changed = bytes;
    changed[0x200 + 100] ^= 0x01;
    testing::WinePrefixFixture wine;
    const std::string player = wine.install_local(testing::version_a, std::string(bytes.begin(), bytes.end()));
    wine.install_local(testing::version_b, std::string(changed.begin(), changed.end()));
    wine.install_local(testing::version_c, std::string(changed.begin(), changed.end()));
    testing::set_write_time(wine.local_versions() / testing::version_a / "RobloxPlayerBeta.exe", 1'600'000'000);
    testing::set_write_time(wine.local_versions() / testing::version_b / "RobloxPlayerBeta.exe", 1'700'000'000);
    testing::set_write_time(wine.local_versions() / testing::version_c / "RobloxPlayerBeta.exe", 1'700'000'001);
    wine.write_user_hive(testing::both_protocols_lines(player));

    LinuxPlatform platform(wine_installation_probe(
        wine.environment(), [](const fs::path& path) { return verify_official_signature(path); }));
    EXPECT_EQ(platform.detect_installation(), InstallationStatus::installed(true));
    EXPECT_EQ(server().requests("/ca.crl"), 1u);
    EXPECT_EQ(server().requests("/root.crl"), 1u);
}

}  // namespace
}  // namespace qel::platform
