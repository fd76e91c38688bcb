/*
 * Keeps revocation lists as files named by the SHA-256 of their address, each with a separate lock
 * file beside it. Reading, writing and removing do not take the lock themselves: a caller that
 * wants one fetch shared between processes holds it around them. Without a folder, reads find
 * nothing, writes report false and the lock is unavailable.
 */
#include "platform/linux/authenticode/crl_cache.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/linux/authenticode/crl_validation.hpp"
#include "support/app_data.hpp"
#include "support/atomic_file.hpp"
#include "support/digest.hpp"
#include "support/file_read.hpp"

namespace qel::platform::authenticode {
namespace {

// How often a waiting process looks whether the lock holder is done.
constexpr auto lock_poll_interval = std::chrono::milliseconds(20);

}  // namespace

std::string CrlCache::file_name(std::string_view address) { return support::sha256_hex(address) + ".crl"; }

std::string CrlCache::lock_file_name(std::string_view address) { return support::sha256_hex(address) + ".lock"; }

std::optional<std::filesystem::path> CrlCache::file_of(std::string_view address) const {
    if (!folder_) return std::nullopt;
    return *folder_ / file_name(address);
}

X509CrlPtr CrlCache::read(std::string_view address) const {
    if (!folder_) return nullptr;
    const auto path = *folder_ / file_name(address);
    auto bytes = support::read_file_capped(path, max_bytes_, {.refuse_symlink = true});
    if (!bytes) {
        // A missing file is the ordinary case; after any other error the entry is dropped, so it
        // cannot fail the same way again.
        if (bytes.error() != support::FileReadError::not_found) remove(address);
        return nullptr;
    }
    X509CrlPtr crl = parse_crl(*bytes);
    if (!crl) remove(address);
    return crl;
}

void CrlCache::remove(std::string_view address) const {
    if (!folder_) return;
    // unlink removes a link itself, never what it points at; a folder planted there is left alone.
    ::unlink((*folder_ / file_name(address)).c_str());
}

bool CrlCache::write(std::string_view address, std::string_view der) const {
    // Uses the same cap as reading, so a list that would be refused on the way back is never
    // stored.
    if (!folder_ || der.empty() || der.size() > max_bytes_) return false;
    return support::write_file_atomically(*folder_, file_name(address), der).has_value();
}

CrlLock CrlCache::lock(std::string_view address, std::chrono::steady_clock::time_point deadline) const {
    CrlLock out;
    if (!folder_) return out;
    // A failure here needs no handling: the open below then fails and the lock stays unavailable.
    std::error_code ignored;
    std::filesystem::create_directories(*folder_, ignored);
    const auto path = *folder_ / lock_file_name(address);
    // O_NOFOLLOW refuses a planted link, O_NONBLOCK avoids waiting on a special file, and
    // O_CLOEXEC keeps a started program from inheriting the descriptor and with it the lock.
    out.fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600));
    if (!out.fd) return out;
    // flock has no timeout, so the lock is polled. At least one attempt is made, even when the
    // deadline has passed.
    while (::flock(out.fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        // Gives up when the next sleep would reach the deadline: with 15 ms left and a 20 ms
        // interval, the result is busy at once.
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() + lock_poll_interval >= deadline) {
            out.state = errno == EWOULDBLOCK ? CrlLock::State::busy : CrlLock::State::unavailable;
            out.fd.reset();
            return out;
        }
        std::this_thread::sleep_for(lock_poll_interval);
    }
    // The lock lives as long as the descriptor in `out`; closing that releases it, and the lock
    // file stays in place.
    out.state = CrlLock::State::held;
    return out;
}

CrlCache user_crl_cache(std::size_t max_bytes) {
    auto folder = support::app_cache_dir(support::process_environment);
    if (!folder) return CrlCache(std::nullopt, max_bytes);
    return CrlCache(*folder / "crl", max_bytes);
}

}  // namespace qel::platform::authenticode
