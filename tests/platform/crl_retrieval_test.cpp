// Downloaded lists and the cache that keeps them, with the real fetcher against the local CRL server and a
// cache folder of the test: what is kept, what a kept file must be, and how fetches are shared.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/signature_fixtures.hpp"
#include "common/temp_dir.hpp"
#include "platform/linux/authenticode/crl_retrieval.hpp"
#include "platform/linux/authenticode/crl_validation.hpp"
#include "platform/linux/authenticode/curl_crl_fetcher.hpp"
#include "support/unique_fd.hpp"

namespace qel::platform::authenticode {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each test builds its own CrlRetrieval over a temporary folder, while the server is shared
// through the fixtures; SetUp therefore puts the routes and request counts back before every test.
class CrlRetrievalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here returns from SetUp, and GoogleTest then skips the test body, so the
        // members below are not used half set.
        if (!fixtures().error.empty()) GTEST_FAIL() << fixtures().error;
        test::use_fixture_trust(fixtures());
        fixtures().serve_published_crls();
        server().reset_counts();
        leaf_ = test::load_pem_certificate(fixtures().root / "pki" / "leaves" / "fetchofficial.pem");
        ca_ = test::load_pem_certificate(fixtures().root / "pki" / "fetchca" / "cert.pem");
        ASSERT_TRUE(leaf_ && ca_);
        // The names of the kept file and of the lock file are both derived from this address, so
        // it has to be the very one that is fetched.
        address_ = server().base_url() + "/ca.crl";
        good_der_ = fixtures().pki_file("fetchca/crl.der");
    }

    static const test::SignatureFixtures& fixtures() { return test::signature_fixtures(); }
    static test::CrlTestServer& server() { return *fixtures().crl_server; }

    // With the default retry_after of zero, an address that failed may be asked again at once; a
    // test of the resting time passes its own value.
    CrlRetrieval retrieval(const fs::path& folder, std::chrono::milliseconds retry_after = {}) {
        auto settings = default_crl_retrieval_settings();
        settings.retry_after = retry_after;
        // The lambda holds copies of the folder and the cap because it outlives this call, where
        // both are a reference and a local.
        return CrlRetrieval(new_curl_crl_fetcher(), settings,
                            [folder, cap = settings.limits.max_bytes] { return CrlCache(folder, cap); });
    }
    X509CrlPtr fetch(CrlRetrieval& from, bool wait = true) {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        return from.fetched(from.cache(), address_, leaf_.get(), ca_.get(), deadline, wait);
    }
    fs::path kept_file(const fs::path& folder) const { return folder / CrlCache::file_name(address_); }
    // Whether the kept file comes to hold `bytes` (and is no link), once the fetch's background write is done.
    bool comes_to_hold(const fs::path& folder, const std::string& bytes) const {
        // The write happens in the background after the fetch returns, so the file is polled every
        // 20 ms, for up to 20 seconds.
        const auto give_up = Clock::now() + std::chrono::seconds(20);
        do {
            const auto file = kept_file(folder);
            // symlink_status does not follow links, so a link to a file with the right bytes does
            // not count as kept.
            if (fs::is_regular_file(fs::symlink_status(file)) && test::read_text_or_empty(file) == bytes) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (Clock::now() < give_up);
        return false;
    }

    test::X509Ptr leaf_;
    test::X509Ptr ca_;
    std::string address_;
    std::string good_der_;
};

TEST_F(CrlRetrievalTest, AFetchedListIsKeptAsDerWhateverItCameAs) {
    for (const char* form : {"fetchca/crl.der", "fetchca/crl.pem"}) {
        // A new folder for each form: the second round cannot be served by the first one's file,
        // hence two requests in total.
        test::TempDir folder;
        server().set_route("/ca.crl", test::crl_route(fixtures().pki_file(form)));
        auto from = retrieval(folder.path());
        EXPECT_TRUE(fetch(from)) << form;
        EXPECT_TRUE(comes_to_hold(folder.path(), good_der_)) << form;
        EXPECT_TRUE(from.cached(from.cache(), address_, leaf_.get(), ca_.get())) << form;
    }
    EXPECT_EQ(server().requests("/ca.crl"), 2u);
}

TEST_F(CrlRetrievalTest, AKeptFileThatIsNotTheIssuersCurrentListIsNeverUsedAndIsReplaced) {
    // Lies outside the cache folder, so the last check of each case can tell whether replacing the
    // link wrote through to its target.
    test::TempDir elsewhere;
    test::write_bytes(elsewhere / "good.crl", good_der_);
    const struct {
        const char* name;
        std::string bytes;  // empty: a link to a good list elsewhere
        bool removed;       // a stale list is the issuer's own: it stays until the new one replaces it
    } cases[] = {
        {"damaged bytes", good_der_.substr(0, 100), true},
        {"another key's list", fixtures().pki_file("fetchimpostor/crl.der"), true},
        {"a link to a good list", "", true},
        {"over the cap", std::string(default_crl_retrieval_settings().limits.max_bytes + 1, '0'), true},
        {"stale", fixtures().pki_file("fetchca/stale-crl.der"), false},
    };
    for (const auto& c : cases) {
        test::TempDir folder;
        if (c.bytes.empty()) {
            fs::create_symlink(elsewhere / "good.crl", kept_file(folder.path()));
        } else {
            test::write_bytes(kept_file(folder.path()), c.bytes);
        }
        // A new object for each case, so no list held in memory by an earlier one can answer.
        auto from = retrieval(folder.path());
        server().reset_counts();
        EXPECT_FALSE(from.cached(from.cache(), address_, leaf_.get(), ca_.get())) << c.name;
        // The link itself is examined; following it would find the good list elsewhere and report
        // the file as still there.
        EXPECT_EQ(fs::exists(fs::symlink_status(kept_file(folder.path()))), !c.removed) << c.name;
        EXPECT_TRUE(fetch(from)) << c.name;
        // Exactly one request shows that the list came from the server and not from the planted
        // file.
        EXPECT_EQ(server().requests("/ca.crl"), 1u) << c.name;
        EXPECT_TRUE(comes_to_hold(folder.path(), good_der_)) << c.name;
        EXPECT_TRUE(test::read_bytes(elsewhere / "good.crl") == good_der_) << c.name;
    }
}

TEST_F(CrlRetrievalTest, AListThatFailsIsNotKeptAndItsAddressRestsAWhile) {
    server().set_route("/ca.crl", test::crl_route(fixtures().pki_file("fetchimpostor/crl.der")));
    test::TempDir folder;
    // Thirty seconds is far longer than the test takes, so the address is still resting at the
    // second fetch.
    auto resting = retrieval(folder.path(), std::chrono::seconds(30));
    EXPECT_FALSE(fetch(resting));
    EXPECT_FALSE(fs::exists(kept_file(folder.path())));
    server().set_route("/ca.crl", test::crl_route(good_der_));
    // The server has a good list by now, yet the fetch fails and the count stays at 1: the address
    // was not asked again.
    EXPECT_FALSE(fetch(resting));
    EXPECT_EQ(server().requests("/ca.crl"), 1u);

    auto eager = retrieval(folder.path());
    server().set_route("/ca.crl", test::crl_route(fixtures().pki_file("fetchimpostor/crl.der")));
    EXPECT_FALSE(fetch(eager));
    server().set_route("/ca.crl", test::crl_route(good_der_));
    EXPECT_TRUE(fetch(eager));
    // One request from the resting object and two from the eager one, whose second attempt goes
    // out straight after its failure.
    EXPECT_EQ(server().requests("/ca.crl"), 3u);
}

TEST_F(CrlRetrievalTest, AnotherProcessFetchingTheSameAddressIsWaitedForAndItsListUsed) {
    test::TempDir folder;
    auto from = retrieval(folder.path());
    // Another process holds the address's lock (flock locks belong to the open file, so this open is a stranger).
    const auto lock_file = folder.path() / CrlCache::lock_file_name(address_);
    support::UniqueFd other(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(other);
    ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);
    // Without waiting, the call comes back empty-handed while the lock is held elsewhere.
    EXPECT_FALSE(fetch(from, false));
    // Gives a fetch that disregards the lock time to reach the server, where the final count of
    // zero would expose it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Written before the lock is released, so whoever takes the lock next already finds the list.
    test::write_bytes(kept_file(folder.path()), good_der_);
    ASSERT_EQ(::flock(other.get(), LOCK_UN), 0);

    EXPECT_TRUE(fetch(from));
    EXPECT_EQ(server().requests("/ca.crl"), 0u);
}

}  // namespace
}  // namespace qel::platform::authenticode
