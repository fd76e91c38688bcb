#pragma once
// A value behind a mutex that remembers when a holder's work ended abnormally. A guard released while an
// exception unwinds through its scope marks the lock poisoned for good: the value may be half-updated, so every
// later `lock()` refuses it and the caller answers APPLICATION_STATE_UNAVAILABLE instead of using it.

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <utility>

#include "support/app_error.hpp"

namespace qel::support {

// What `lock()` reports for a poisoned lock.
struct LockPoisoned {
    bool operator==(const LockPoisoned&) const = default;
};

template <class T>
class Poisonable {
public:
    // Holds the lock and gives access to the value; releases it on every path, including unwinding. Move-only.
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), exceptions_at_entry_(other.exceptions_at_entry_) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                release();
                owner_ = std::exchange(other.owner_, nullptr);
                exceptions_at_entry_ = other.exceptions_at_entry_;
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { release(); }

        T& operator*() const noexcept { return owner_->value_; }
        T* operator->() const noexcept { return &owner_->value_; }
        T& get() const noexcept { return owner_->value_; }

    private:
        friend class Poisonable;
        explicit Guard(Poisonable& owner) noexcept
            : owner_(&owner), exceptions_at_entry_(std::uncaught_exceptions()) {}

        void release() noexcept {
            if (owner_ == nullptr) return;
            // More exceptions in flight than when the lock was taken: this scope is being unwound.
            if (std::uncaught_exceptions() > exceptions_at_entry_) {
                owner_->poisoned_.store(true, std::memory_order_release);
            }
            owner_->mutex_.unlock();
            owner_ = nullptr;
        }

        Poisonable* owner_;
        int exceptions_at_entry_;
    };

    Poisonable() = default;
    explicit Poisonable(T value) : value_(std::move(value)) {}
    template <class... Args>
    explicit Poisonable(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}

    Poisonable(const Poisonable&) = delete;
    Poisonable& operator=(const Poisonable&) = delete;

    // Waits for the lock. A poisoned lock is released again at once and reported; the value is never handed out.
    std::expected<Guard, LockPoisoned> lock() {
        mutex_.lock();
        if (poisoned_.load(std::memory_order_acquire)) {
            mutex_.unlock();
            return std::unexpected(LockPoisoned{});
        }
        return Guard(*this);
    }

    // The same, with the answer every command gives for a poisoned lock.
    Result<Guard> lock_or_unavailable() {
        auto guard = lock();
        if (!guard) return fail("APPLICATION_STATE_UNAVAILABLE");
        return std::move(*guard);
    }

    bool is_poisoned() const noexcept { return poisoned_.load(std::memory_order_acquire); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_{};
};

}  // namespace qel::support
