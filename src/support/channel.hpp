#pragma once
// An unbounded first-in-first-out channel with any number of sending ends and one receiving end. Sending never
// blocks; it fails once the receiving end is gone. The receiving end tells a message, a time-out and a channel
// without senders apart, so a worker can end when everybody who could still talk to it has gone. Messages sent
// before the last sender went are still delivered before the channel reports itself disconnected.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>

namespace qel::support {

enum class RecvError {
    empty,         // try_recv only: nothing queued, senders remain
    timeout,       // recv_for only: nothing arrived within the time allowed, senders remain
    disconnected,  // nothing queued and every sending end is gone
};

template <class T>
class Sender;
template <class T>
class Receiver;

namespace channel_detail {

template <class T>
struct State {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
};

}  // namespace channel_detail

// A sending end. Copies are further sending ends of the same channel. A moved-from sender is detached: its sends
// fail and it does not count as a sender.
template <class T>
class Sender {
public:
    Sender() = default;
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(const Sender& other) {
        if (this != &other) {
            Sender copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            detach();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Sender() { detach(); }

    // Queues the message; false when the receiving end is gone (the message is dropped) or this end is detached.
    bool send(T message) const {
        if (!state_) return false;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            state_->queue.push_back(std::move(message));
        }
        state_->arrived.notify_one();
        return true;
    }

    // Gives up this sending end now, as its destruction would.
    void reset() noexcept { detach(); }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();

    explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) { attach(); }

    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }

    void detach() noexcept {
        if (!state_) return;
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        // A receiver waiting on an empty queue must learn that nothing can arrive any more.
        if (last) state_->arrived.notify_all();
        state_.reset();
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

// The receiving end; move-only. Destroying it drops every queued message and makes later sends fail.
template <class T>
class Receiver {
public:
    Receiver() = default;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // The oldest queued message, waiting at most `limit` for one. A detached receiver reports disconnected.
    template <class Rep, class Period>
    std::expected<T, RecvError> recv_for(std::chrono::duration<Rep, Period> limit) {
        if (!state_) return std::unexpected(RecvError::disconnected);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::unique_lock lock(state_->mutex);
        const bool ready = state_->arrived.wait_until(
            lock, deadline, [this] { return !state_->queue.empty() || state_->senders == 0; });
        return take_locked(ready ? RecvError::disconnected : RecvError::timeout);
    }

    // The oldest queued message without waiting.
    std::expected<T, RecvError> try_recv() {
        if (!state_) return std::unexpected(RecvError::disconnected);
        std::lock_guard lock(state_->mutex);
        return take_locked(state_->senders == 0 ? RecvError::disconnected : RecvError::empty);
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();

    explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

    // With the lock held: a queued message first, else the given reason (unless the senders went meanwhile).
    std::expected<T, RecvError> take_locked(RecvError when_empty) {
        if (!state_->queue.empty()) {
            T message = std::move(state_->queue.front());
            state_->queue.pop_front();
            return message;
        }
        if (state_->senders == 0) return std::unexpected(RecvError::disconnected);
        return std::unexpected(when_empty);
    }

    void close() noexcept {
        if (!state_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
        }
        state_.reset();
        // `dropped` is destroyed here, outside the lock: a message's destructor may itself use a channel.
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<channel_detail::State<T>>();
    Sender<T> sender(state);
    return {std::move(sender), Receiver<T>(std::move(state))};
}

}  // namespace qel::support
