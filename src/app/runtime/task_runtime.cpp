#include "app/runtime/task_runtime.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "support/named_thread.hpp"

namespace qel::app {

namespace {

void discard_quietly(Job& job, DiscardReason reason) noexcept {
    try {
        if (job.discard) job.discard(reason);
    } catch (...) {
        // A discard that fails leaves its caller unanswered; the runtime itself goes on.
    }
}

}  // namespace

struct Executor::Shared {
    std::string thread_name;
    std::size_t max_threads;
    std::optional<std::chrono::milliseconds> keep_alive;
    support::ThreadStarter start_thread;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool accepting = true;

    // The loop of one thread; ends when the executor shuts down with nothing queued, or after the keep-alive.
    static void work(const std::shared_ptr<Shared>& self) noexcept {
        std::unique_lock lock(self->mutex);
        while (true) {
            if (!self->queue.empty()) {
                Job job = std::move(self->queue.front());
                self->queue.pop_front();
                lock.unlock();
                try {
                    if (job.run) job.run();
                } catch (...) {
                    // The job decides what its own abnormal end means; the thread takes the next one.
                }
                job = Job{};  // whatever the job owned goes before the lock is taken again
                lock.lock();
                continue;
            }
            if (!self->accepting) break;
            ++self->idle;
            const auto ready = [&] { return !self->queue.empty() || !self->accepting; };
            bool woken = true;
            if (self->keep_alive) woken = self->wake.wait_for(lock, *self->keep_alive, ready);
            else self->wake.wait(lock, ready);
            --self->idle;
            if (!woken) break;
        }
        --self->threads;
    }
};

Executor::Executor(std::string thread_name, std::size_t max_threads,
                   std::optional<std::chrono::milliseconds> keep_alive, support::ThreadStarter start_thread)
    : shared_(std::make_shared<Shared>()) {
    shared_->thread_name = std::move(thread_name);
    shared_->max_threads = max_threads == 0 ? 1 : max_threads;
    shared_->keep_alive = keep_alive;
    shared_->start_thread = std::move(start_thread);
}

Executor::~Executor() { shut_down(); }

void Executor::submit(Job job) {
    std::unique_lock lock(shared_->mutex);
    if (!shared_->accepting) {
        lock.unlock();
        discard_quietly(job, DiscardReason::shutting_down);
        return;
    }
    shared_->queue.push_back(std::move(job));
    // An idle thread that was woken but has not yet taken its job still counts as idle, so compare with the queue.
    const bool start_thread = shared_->queue.size() > shared_->idle && shared_->threads < shared_->max_threads;
    if (!start_thread) {
        shared_->wake.notify_one();
        return;
    }
    ++shared_->threads;
    lock.unlock();
    auto started = support::start_detached_with(shared_->start_thread, shared_->thread_name,
                                                [shared = shared_]() mutable { Shared::work(shared); });
    if (started) return;

    // No new thread: the threads there are take the queue; with none at all, nothing would ever run it.
    lock.lock();
    --shared_->threads;
    std::vector<Job> stranded;
    if (shared_->threads == 0) {
        for (auto& waiting : shared_->queue) stranded.push_back(std::move(waiting));
        shared_->queue.clear();
    } else {
        shared_->wake.notify_one();
    }
    lock.unlock();
    for (auto& waiting : stranded) discard_quietly(waiting, DiscardReason::no_thread);
}

void Executor::shut_down() {
    std::vector<Job> discarded;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->accepting = false;
        for (auto& waiting : shared_->queue) discarded.push_back(std::move(waiting));
        shared_->queue.clear();
    }
    shared_->wake.notify_all();
    for (auto& job : discarded) discard_quietly(job, DiscardReason::shutting_down);
}

TaskRuntime::TaskRuntime(TaskRuntimeOptions options)
    : tasks_("qel-task", options.task_threads, std::nullopt, options.start_thread),
      blocking_("qel-blocking", options.max_blocking_threads, options.blocking_keep_alive,
                std::move(options.start_thread)) {}

void TaskRuntime::shut_down() {
    tasks_.shut_down();
    blocking_.shut_down();
}

std::shared_ptr<TaskRuntime> process_task_runtime() {
    // Never destroyed: detached threads of the runtime may outlive every static destructor.
    static auto* runtime = new std::shared_ptr<TaskRuntime>(std::make_shared<TaskRuntime>());
    return *runtime;
}

}  // namespace qel::app
