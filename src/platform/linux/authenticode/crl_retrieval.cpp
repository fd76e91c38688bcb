#include "platform/linux/authenticode/crl_retrieval.hpp"

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

#include <openssl/err.h>

#include "platform/linux/authenticode/crl_validation.hpp"
#include "platform/linux/processes/file_identity.hpp"
#include "support/named_thread.hpp"

namespace qel::platform::authenticode {
namespace {

using Clock = std::chrono::steady_clock;

// Background fetches may still run when the process ends, while the exit handlers (OpenSSL's among them) tear
// down what they use. A fetch parses, judges and writes only inside a section; the first exit handler waits for
// the sections under way and lets no new one begin. The network wait itself holds no section, so an exit is
// never held up by a slow server.
struct ExitSections {
    std::shared_mutex mutex;
    bool exiting = false;
};

ExitSections& exit_sections() {
    // Never destroyed: detached threads may use it until the very end.
    static ExitSections* sections = [] {
        auto* created = new ExitSections;
        std::atexit([] {
            std::unique_lock lock(exit_sections().mutex);
            exit_sections().exiting = true;
        });
        return created;
    }();
    return *sections;
}

class ExitSection {
public:
    ExitSection() : lock_(exit_sections().mutex) {}
    ExitSection(const ExitSection&) = delete;
    ExitSection& operator=(const ExitSection&) = delete;
    // The library's diagnostics of the section are dropped with it, while the library is still there.
    ~ExitSection() {
        if (open()) ERR_clear_error();
    }
    bool open() const { return !exit_sections().exiting; }

private:
    std::shared_lock<std::shared_mutex> lock_;
};

bool usable_now(X509_CRL* crl, X509* certificate, X509* issuer, std::string_view address) {
    return crl != nullptr &&
           crl_fit(crl, certificate, issuer, address, std::time(nullptr), true) == CrlFit::usable;
}

}  // namespace

// One address being fetched, or fetched lately.
struct CrlFetch {
    bool done = false;
    bool given_up = false;  // a check stopped waiting for it
    X509CrlPtr crl;         // the usable list, once done
    Clock::time_point finished;
};

// A kept file as last parsed: lists of large authorities take tens of milliseconds to parse, and every check
// of a detection run would otherwise parse the same files again.
struct ParsedFile {
    FileIdentity identity;
    X509CrlPtr crl;
};

struct CrlRetrieval::Shared {
    std::shared_ptr<CrlFetcher> fetcher;
    CrlRetrievalSettings settings;
    std::function<CrlCache()> cache;

    std::mutex mutex;
    std::condition_variable changed;
    // Taken alone or after `mutex`, never before it.
    std::mutex parsed_mutex;
    std::map<std::filesystem::path, ParsedFile> parsed;  // by file
    // By cache folder and address: a fetch stays here while under way, after a failure until it may be retried,
    // and after a success only while its list could not be kept in the cache.
    std::map<std::string, std::shared_ptr<CrlFetch>> fetches;
};

namespace {

std::string fetch_key(const CrlCache& cache, std::string_view address) {
    std::string key = cache.folder() ? cache.folder()->string() : std::string();
    key += '\n';
    key += address;
    return key;
}

struct FetchJob {
    std::shared_ptr<CrlRetrieval::Shared> shared;
    std::shared_ptr<CrlFetch> fetch;
    std::string key;
    CrlCache cache;
    std::string address;
    X509Ptr certificate;
    X509Ptr issuer;
};

// What a fetch came to: the usable list (none when it failed), the bytes to keep of a new download, and the
// address's lock, held until they are kept.
struct FetchOutcome {
    X509CrlPtr crl;
    std::string der_to_keep;
    bool kept = false;  // the list is in the cache already
    CrlLock lock;
};

// The list for the job's address: what another process put in the cache while this one waited for the lock, or a
// download that passes the same judgement.
FetchOutcome run_fetch(FetchJob& job) {
    FetchOutcome out;
    const auto deadline = Clock::now() + job.shared->settings.address_timeout;
    {
        const ExitSection section;
        if (!section.open()) return out;
        out.lock = job.cache.lock(job.address, deadline);
        if (out.lock.state != CrlLock::State::unavailable) {
            // Another process may have fetched the list while this one waited; a busy lock leaves only that hope.
            X509CrlPtr crl = job.cache.read(job.address);
            if (usable_now(crl.get(), job.certificate.get(), job.issuer.get(), job.address)) {
                out.crl = std::move(crl);
                out.kept = true;
            }
            if (out.crl || out.lock.state == CrlLock::State::busy) return out;
        }
    }

    auto body = job.shared->fetcher->fetch(job.address, deadline, job.shared->settings.limits);
    if (!body) return out;

    const ExitSection section;
    if (!section.open()) return out;
    X509CrlPtr crl = parse_crl(*body);
    if (!usable_now(crl.get(), job.certificate.get(), job.issuer.get(), job.address)) return out;
    // A DER body is kept as it came; a PEM one in its DER form.
    out.der_to_keep = static_cast<unsigned char>(body->front()) == 0x30 ? std::move(*body) : crl_der(crl.get());
    out.crl = std::move(crl);
    return out;
}

// Hands the outcome to the checks waiting for it.
void publish(FetchJob& job, const FetchOutcome& outcome) {
    std::lock_guard lock(job.shared->mutex);
    job.fetch->crl = shared_crl(outcome.crl.get());
    job.fetch->done = true;
    job.fetch->finished = Clock::now();
    job.shared->changed.notify_all();
}

// From now on the cache answers for the address.
void forget(FetchJob& job) {
    std::lock_guard lock(job.shared->mutex);
    const auto found = job.shared->fetches.find(job.key);
    if (found != job.shared->fetches.end() && found->second == job.fetch) job.shared->fetches.erase(found);
}

void run_job(FetchJob& job) {
    FetchOutcome outcome;
    try {
        outcome = run_fetch(job);
    } catch (...) {
        outcome = FetchOutcome{};  // out of memory or a failed thread primitive: the fetch simply failed
    }
    // One section from here, so that a list handed to a check is also kept when the process ends meanwhile (the
    // exit then waits for the disk, never for the network).
    const ExitSection section;
    publish(job, outcome);
    if (!outcome.crl) return;
    // Kept after the waiting checks have their list, so that they need not wait for the disk.
    if (!outcome.der_to_keep.empty() && section.open()) {
        outcome.kept = job.cache.write(job.address, outcome.der_to_keep);
    }
    if (outcome.kept) forget(job);
}

}  // namespace

CrlRetrievalSettings default_crl_retrieval_settings() {
    CrlRetrievalSettings settings;
    // Detection checks signatures on the window's thread (the bootstrap), so a check may not hold it long: a CRL
    // of a public CA comes in well under two seconds on an ordinary connection. A slower download is not lost:
    // it goes on for up to fifteen seconds in the background and the next check finds it in the cache.
    settings.check_deadline = std::chrono::seconds(2);
    settings.address_timeout = std::chrono::seconds(15);
    // Ten seconds spare the checks that follow one another (detection verifies up to 32 candidates, the sampler
    // once a second) from waiting on an address that has just failed, and still retry soon once the network is
    // back.
    settings.retry_after = std::chrono::seconds(10);
    // The largest public CA lists run to a few MiB (tens of thousands of entries); 16 MiB leaves room for them to
    // grow while bounding what a server can make the check hold and parse.
    settings.limits.max_bytes = 16 * 1024 * 1024;
    // Publishers seldom redirect at all; a few hops allow a moved file without letting a server lead us around.
    settings.limits.max_redirects = 3;
    settings.limits.connect_timeout = std::chrono::seconds(5);
    return settings;
}

CrlRetrieval::CrlRetrieval(std::shared_ptr<CrlFetcher> fetcher, CrlRetrievalSettings settings,
                           std::function<CrlCache()> cache)
    : shared_(std::make_shared<Shared>()) {
    shared_->fetcher = std::move(fetcher);
    shared_->settings = settings;
    shared_->cache = std::move(cache);
}

const CrlRetrievalSettings& CrlRetrieval::settings() const { return shared_->settings; }

CrlCache CrlRetrieval::cache() const { return shared_->cache(); }

X509CrlPtr CrlRetrieval::cached(const CrlCache& cache, std::string_view address, X509* certificate,
                                X509* issuer) const {
    const auto file = cache.file_of(address);
    if (!file) return nullptr;
    // A file replaced since (by a fetch of this process or another) has another identity and is read anew.
    struct stat seen {};
    const bool regular = ::lstat(file->c_str(), &seen) == 0 && S_ISREG(seen.st_mode);
    X509CrlPtr crl;
    if (regular) {
        std::lock_guard lock(shared_->parsed_mutex);
        const auto found = shared_->parsed.find(*file);
        if (found != shared_->parsed.end() && found->second.identity == file_identity_of(seen)) {
            crl = shared_crl(found->second.crl.get());
        }
    }
    if (!crl) {
        crl = cache.read(address);
        std::lock_guard lock(shared_->parsed_mutex);
        if (crl && regular) {
            shared_->parsed.insert_or_assign(*file, ParsedFile{file_identity_of(seen), shared_crl(crl.get())});
        } else {
            shared_->parsed.erase(*file);
        }
    }
    if (!crl) return nullptr;
    switch (crl_fit(crl.get(), certificate, issuer, address, std::time(nullptr), true)) {
        case CrlFit::usable:
            return crl;
        case CrlFit::stale:
            return nullptr;
        case CrlFit::not_covering:
        case CrlFit::foreign:
            break;
    }
    cache.remove(address);
    std::lock_guard lock(shared_->parsed_mutex);
    shared_->parsed.erase(*file);
    return nullptr;
}

X509CrlPtr CrlRetrieval::fetched(const CrlCache& cache, std::string_view address, X509* certificate, X509* issuer,
                                 Clock::time_point deadline, bool wait) {
    const std::string key = fetch_key(cache, address);
    std::unique_lock lock(shared_->mutex);
    std::shared_ptr<CrlFetch>& slot = shared_->fetches[key];
    if (slot && slot->done) {
        const bool failed_lately = !slot->crl && Clock::now() - slot->finished < shared_->settings.retry_after;
        const bool still_current = slot->crl && crl_current(slot->crl.get(), std::time(nullptr), true);
        if (failed_lately) return nullptr;
        if (!still_current) slot.reset();
    }
    if (!slot) {
        // A fetch that ended since the caller looked in the cache has left its list there.
        if (auto crl = cached(cache, address, certificate, issuer)) {
            shared_->fetches.erase(key);
            return crl;
        }
        slot = std::make_shared<CrlFetch>();
        auto job = std::make_shared<FetchJob>(FetchJob{shared_, slot, key, cache, std::string(address),
                                                       shared_certificate(certificate), shared_certificate(issuer)});
        exit_sections();  // its exit handler is in place before the first fetch can run
        auto started = support::start_detached_thread("qel-crl-fetch", [job] { run_job(*job); });
        if (!started) {
            slot->done = true;
            slot->finished = Clock::now();
        }
    }
    const std::shared_ptr<CrlFetch> fetch = slot;
    if (!wait) return nullptr;
    if (!fetch->done && fetch->given_up) return nullptr;
    if (!shared_->changed.wait_until(lock, deadline, [&fetch] { return fetch->done; })) {
        fetch->given_up = true;
        return nullptr;
    }
    lock.unlock();
    // Judged for the certificate that started the fetch; this one may be another of the same issuer.
    if (!usable_now(fetch->crl.get(), certificate, issuer, address)) return nullptr;
    return shared_crl(fetch->crl.get());
}

}  // namespace qel::platform::authenticode
