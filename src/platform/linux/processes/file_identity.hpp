#pragma once
// What identifies a file on disk for the checks around a verified executable: device, inode, size, change time.

#include <sys/stat.h>

#include "platform/official_signature.hpp"

namespace qel::platform {

inline FileIdentity file_identity_of(const struct stat& st) noexcept {
    return FileIdentity{
        .device = static_cast<std::uint64_t>(st.st_dev),
        .inode = static_cast<std::uint64_t>(st.st_ino),
        .size = static_cast<std::uint64_t>(st.st_size),
        .change_time_sec = static_cast<std::int64_t>(st.st_ctim.tv_sec),
        .change_time_nsec = static_cast<std::int64_t>(st.st_ctim.tv_nsec),
    };
}

}  // namespace qel::platform
