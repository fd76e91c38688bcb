#pragma once
// The asynchronous task runtime of the page commands that may take long: a few task threads on which each
// command's task decodes its inputs and copies what it needs, and an elastic blocking pool on which the real work
// (file dialogs, signature checks, downloads, the player's files) runs. Neither is ever the main thread, so the
// window event loop keeps running meanwhile. A task does not wait on its thread for its work: the work answers
// the page itself when it ends, so a task thread is free again as soon as it has handed the work over.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/named_thread.hpp"

namespace qel::app {

// Why a job is let go without running.
enum class DiscardReason {
    shutting_down,  // the runtime takes no more work
    no_thread,      // no thread was left to take it and none could be started; the runtime goes on
};

// One piece of work for a thread. Exactly one of the two runs, once: `run` on a thread of the runtime, or
// `discard` (on the caller's thread or the one shutting down) when the runtime no longer takes work or cannot
// start a thread for it.
struct Job {
    std::move_only_function<void()> run;
    std::move_only_function<void(DiscardReason)> discard;
};

// Threads of one name taking jobs from one queue in order. A thread is started when more jobs wait than threads
// are idle, up to `max_threads`; with a keep-alive, a thread idle for that long ends (a later job starts a new
// one). Threads are detached and share the queue with the executor, so an executor may go away under them.
// `start_thread` starts them (empty: support::start_detached_thread).
class Executor {
public:
    Executor(std::string thread_name, std::size_t max_threads,
             std::optional<std::chrono::milliseconds> keep_alive = std::nullopt,
             support::ThreadStarter start_thread = {});
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;
    ~Executor();

    void submit(Job job);
    // Takes no more jobs and discards those still queued; jobs already running run to their end.
    void shut_down();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

struct TaskRuntimeOptions {
    std::size_t task_threads = 2;
    // Blocking work may wait for minutes (an installer, a dialog), so the pool grows rather than queue behind it.
    std::size_t max_blocking_threads = 64;
    std::chrono::milliseconds blocking_keep_alive{10'000};
    support::ThreadStarter start_thread;  // empty: support::start_detached_thread
};

class TaskRuntime {
public:
    explicit TaskRuntime(TaskRuntimeOptions options = {});

    // A command's task, on a thread named "qel-task".
    void spawn(Job task) { tasks_.submit(std::move(task)); }
    // Work that blocks, on a thread of the pool named "qel-blocking".
    void spawn_blocking(Job work) { blocking_.submit(std::move(work)); }
    // Tasks and work not yet started are discarded; what runs goes on to its end.
    void shut_down();

private:
    Executor tasks_;
    Executor blocking_;
};

// The runtime of the program's own commands: started on first use and kept to the end of the process, since
// its detached threads may still run when the process ends.
std::shared_ptr<TaskRuntime> process_task_runtime();

}  // namespace qel::app
