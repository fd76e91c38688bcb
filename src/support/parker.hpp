#pragma once
// Lets one thread sleep for a while and another cut that sleep short. The wake-up is a token: an unpark that
// comes before the park is kept, so the next park returns at once instead of sleeping through a request that
// was already made. Several unparks before one park leave a single token.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qel::support {

class Parker {
public:
    Parker() = default;
    Parker(const Parker&) = delete;
    Parker& operator=(const Parker&) = delete;

    // Sleeps until unparked or until `limit` has passed. True when a token ended the sleep (it is used up).
    template <class Rep, class Period>
    bool park_for(std::chrono::duration<Rep, Period> limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::unique_lock lock(mutex_);
        const bool woken = unparked_.wait_until(lock, deadline, [this] { return token_; });
        token_ = false;
        return woken;
    }

    // Ends the current park, or the next one when nobody is parked.
    void unpark() {
        {
            std::lock_guard lock(mutex_);
            token_ = true;
        }
        unparked_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable unparked_;
    bool token_ = false;
};

}  // namespace qel::support
