#pragma once
// An official installer that was still running when its caller stopped waiting for it, kept in one process-wide
// slot so that the next request waits for that same installer instead of downloading again.

#include <filesystem>
#include <optional>

#include "platform/child_process.hpp"
#include "support/poisonable.hpp"

namespace qel::infra {

class PendingInstaller {
public:
    PendingInstaller(platform::ChildProcess child, std::filesystem::path file) noexcept;
    PendingInstaller(PendingInstaller&& other) noexcept;
    PendingInstaller& operator=(PendingInstaller&& other) noexcept;
    PendingInstaller(const PendingInstaller&) = delete;
    PendingInstaller& operator=(const PendingInstaller&) = delete;
    // Lets the process go (it is never ended) and deletes the installer file, but only once the installer has
    // been seen to end: a running installer may still be reading its own file. A failed delete is ignored.
    ~PendingInstaller();

    platform::ChildProcess& child() noexcept { return *child_; }
    const std::filesystem::path& file() const noexcept { return file_; }

private:
    void release() noexcept;

    std::optional<platform::ChildProcess> child_;
    std::filesystem::path file_;
};

// At most one record, behind its own lock; the lock is held only to take the record out or put one in.
using PendingInstallerSlot = support::Poisonable<std::optional<PendingInstaller>>;

// The slot of this process: empty at the start, never released (a record left in it at the end keeps its
// installer running and its file in place).
PendingInstallerSlot& pending_installer_slot();

}  // namespace qel::infra
