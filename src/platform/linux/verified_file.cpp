/*
 * Holds the open descriptor of a verified file and passes it on by moving, with path and identity.
 * A descriptor of -1 marks an object that has nothing to close.
 */
#include <unistd.h>

#include <utility>

#include "platform/official_signature.hpp"

namespace qel::platform {

VerifiedFile::VerifiedFile(std::filesystem::path path, int fd, FileIdentity identity) noexcept
    : path_(std::move(path)), fd_(fd), identity_(identity) {}

VerifiedFile::VerifiedFile(VerifiedFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), identity_(other.identity_) {}

VerifiedFile& VerifiedFile::operator=(VerifiedFile&& other) noexcept {
    // Without this test, moving an object onto itself would close the descriptor it still needs.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        identity_ = other.identity_;
    }
    return *this;
}

// Closing the descriptor also drops its OFD lock.
VerifiedFile::~VerifiedFile() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace qel::platform
