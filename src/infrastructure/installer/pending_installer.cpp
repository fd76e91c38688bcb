#include "infrastructure/installer/pending_installer.hpp"

#include <system_error>
#include <utility>

namespace qel::infra {

PendingInstaller::PendingInstaller(platform::ChildProcess child, std::filesystem::path file) noexcept
    : child_(std::move(child)), file_(std::move(file)) {}

PendingInstaller::PendingInstaller(PendingInstaller&& other) noexcept
    : child_(std::move(other.child_)), file_(std::move(other.file_)) {
    other.child_.reset();
    other.file_.clear();
}

PendingInstaller& PendingInstaller::operator=(PendingInstaller&& other) noexcept {
    if (this != &other) {
        release();
        child_ = std::move(other.child_);
        file_ = std::move(other.file_);
        other.child_.reset();
        other.file_.clear();
    }
    return *this;
}

PendingInstaller::~PendingInstaller() { release(); }

void PendingInstaller::release() noexcept {
    if (!child_) return;
    // One more look without waiting: an installer that has ended since the last poll frees its file now.
    if (!child_->exit_seen()) child_->poll_exit();
    const bool ended = child_->exit_seen();
    child_.reset();
    if (ended && !file_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
    }
    file_.clear();
}

PendingInstallerSlot& pending_installer_slot() {
    // Never destroyed: a record still in it when the process ends is deliberately not released.
    static auto* slot = new PendingInstallerSlot();
    return *slot;
}

}  // namespace qel::infra
