/*
 * Hands functions from any thread to the one that called bind_current_thread, running them at once
 * if the caller is already there. Otherwise queue files a Task in the shared HandOff and attaches
 * a source to GLib's default context; dispatch later runs the work there and, for run, wakes the
 * waiting caller through the promise. Until a thread is bound, and again after shut_down, queued
 * work is refused. shut_down also fails what still waits, so no caller hangs on a loop that has
 * ended.
 */
#include "shell/gtk/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "shell/shell.hpp"

namespace qel::shell::main_thread {

namespace {

struct Task {
    std::function<void()> work;
    std::atomic<int> state{0};  // 0 waiting, 1 taken by the main thread, 2 failed by the shut-down
    std::promise<bool> done;
    bool waited = false;
};

struct HandOff {
    std::mutex mutex;
    std::thread::id main_id;
    bool open = false;
    std::unordered_set<std::shared_ptr<Task>> waiting;
};

// Lives for the whole run: callers on detached threads may still reach it while the process ends.
HandOff& hand_off() {
    static auto* instance = new HandOff();
    return *instance;
}

gboolean dispatch(gpointer data) {
    std::shared_ptr<Task> task = *static_cast<std::shared_ptr<Task>*>(data);
    {
        std::lock_guard lock(hand_off().mutex);
        hand_off().waiting.erase(task);
    }
    int expected = 0;
    // Whoever moves the state off 0 settles the task. If shut_down got there first, the work must
    // not run, as its caller may have returned and taken the captured locals along.
    if (!task->state.compare_exchange_strong(expected, 1)) return G_SOURCE_REMOVE;
    bool ok = true;
    try {
        task->work();
    } catch (...) {
        ok = false;
    }
    // Captures are released before the caller wakes.
    task->work = nullptr;
    if (task->waited) task->done.set_value(ok);
    return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<std::shared_ptr<Task>*>(data); }

Status queue(std::function<void()> work, bool wait) {
    auto task = std::make_shared<Task>();
    task->work = std::move(work);
    task->waited = wait;
    auto future = task->done.get_future();
    {
        std::lock_guard lock(hand_off().mutex);
        // Checked and filed under one lock, so a task is either refused here or in the set that
        // shut_down takes.
        if (!hand_off().open) return fail(kShellUnavailable);
        hand_off().waiting.insert(task);
    }
    // Always through a source on the default context: g_main_context_invoke would run the work right here, on
    // the calling thread, whenever that thread can acquire the context — as it can before the loop runs.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, dispatch, new std::shared_ptr<Task>(task), destroy);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
    if (!wait) return {};
    if (!future.get()) return fail(kShellUnavailable);
    return {};
}

}  // namespace

void bind_current_thread() {
    std::lock_guard lock(hand_off().mutex);
    hand_off().main_id = std::this_thread::get_id();
    hand_off().open = true;
}

void shut_down() {
    std::unordered_set<std::shared_ptr<Task>> waiting;
    {
        std::lock_guard lock(hand_off().mutex);
        hand_off().open = false;
        waiting.swap(hand_off().waiting);
    }
    for (const auto& task : waiting) {
        int expected = 0;
        // A task already in state 1 is left alone: dispatch will answer its caller.
        if (task->state.compare_exchange_strong(expected, 2) && task->waited) task->done.set_value(false);
    }
}

bool on_main_thread() {
    std::lock_guard lock(hand_off().mutex);
    return hand_off().main_id == std::this_thread::get_id();
}

bool accepting() {
    std::lock_guard lock(hand_off().mutex);
    return hand_off().open;
}

Status run(std::function<void()> work) {
    // Queueing and waiting here would block the very loop that has to run the work.
    if (on_main_thread()) {
        try {
            work();
        } catch (...) {
            return fail(kShellUnavailable);
        }
        return {};
    }
    return queue(std::move(work), true);
}

Status post(std::function<void()> work) {
    if (on_main_thread()) {
        try {
            work();
        } catch (...) {
        }
        return {};
    }
    return queue(std::move(work), false);
}

}  // namespace qel::shell::main_thread
