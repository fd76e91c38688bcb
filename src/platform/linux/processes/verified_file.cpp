/*
 * Builds the object from a path, a descriptor and an identity, without opening or checking
 * anything itself.
 */
#include <utility>

#include "platform/official_signature.hpp"

namespace qel::platform {

VerifiedFile::VerifiedFile(std::filesystem::path path, int fd, FileIdentity identity) noexcept
    : path_(std::move(path)), fd_(fd), identity_(identity) {}

}  // namespace qel::platform
