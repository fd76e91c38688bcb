/*
 * Runs a callable on a new POSIX thread with the requested stack size and blocks until it ends. A
 * job on the caller's stack carries the callable in and the context out, so the join must come
 * before the result is read and before the function returns.
 */
#include "shell/context_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <optional>

namespace qel::shell {

namespace {

struct ContextJob {
    const std::function<config::AppContext()>* body;
    std::optional<config::AppContext> result;
};

void* context_thread_entry(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    // An exception leaving a thread's start routine would end the process, so it becomes an empty
    // result.
    try {
        job->result.emplace((*job->body)());
    } catch (...) {
        job->result.reset();
    }
    return nullptr;
}

}  // namespace

Result<config::AppContext> build_context_on_thread(const std::function<config::AppContext()>& body,
                                                   std::size_t stack_size) {
    ContextJob job{&body, std::nullopt};
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0)
        return fail(app_error_with_reason(new_app_error(kContextThreadUnavailable), std::strerror(rc)));
    int rc = pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread{};
    if (rc == 0) rc = pthread_create(&thread, &attr, context_thread_entry, &job);
    pthread_attr_destroy(&attr);
    // The pthread calls return their error number instead of setting errno, so rc still holds it
    // after the destroy above.
    if (rc != 0) return fail(app_error_with_reason(new_app_error(kContextThreadUnavailable), std::strerror(rc)));
    pthread_join(thread, nullptr);
    if (!job.result) return fail(kContextBuildFailed);
    return std::move(*job.result);
}

}  // namespace qel::shell
