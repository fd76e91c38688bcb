/*
 * Takes a command through two jobs: the first prepares the work on a task thread, the second runs
 * it on the blocking pool. Both jobs and their discard handlers share one TaskAnswer, which keeps
 * the responder alive between stages. A refusal ends the course before the second job is queued.
 */
#include "app/commands/async_task.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace qel::app {

namespace {

// The one answer of a task, shared by the task, its work and their discards: whichever comes first answers.
class TaskAnswer {
public:
    TaskAnswer(shell::Responder responder, std::string_view failure_code)
        : responder_(std::move(responder)), failure_code_(failure_code) {}

    void cannot_complete() { responder_.reject(new_app_error(failure_code_)); }

    void refuse(const TaskRefusal& refusal) {
        if (const auto* text = std::get_if<std::string>(&refusal)) responder_.reject_text(*text);
        else responder_.reject(std::get<AppError>(refusal));
    }

    // The writer runs in its own try block, so a failure to produce JSON is reported with its own
    // text and not with the command's failure code.
    void finish(Result<JsonAnswer> result) {
        if (!result) return responder_.reject(result.error());
        std::string json;
        try {
            json = (*result)();
        } catch (const std::exception& error) {
            return responder_.reject_text(error.what());
        } catch (...) {
            return responder_.reject_text("Command " + responder_.command() + " produced an invalid result");
        }
        responder_.resolve(json);
    }

private:
    shell::Responder responder_;
    // An owned copy, because the answer outlives the call that passed the view.
    std::string failure_code_;
};

void run_work(TaskAnswer& answer, TaskWork& work) {
    std::optional<Result<JsonAnswer>> result;
    try {
        result.emplace(work.run());
    } catch (...) {
        return answer.cannot_complete();
    }
    answer.finish(std::move(*result));
}

}  // namespace

void start_async_task(std::shared_ptr<TaskRuntime> runtime, shell::Responder responder, std::string_view failure_code,
                      TaskStart start) {
    auto answer = std::make_shared<TaskAnswer>(std::move(responder), failure_code);
    Job task;
    task.run = [runtime, answer, start = std::move(start)]() mutable {
        std::optional<std::expected<TaskWork, TaskRefusal>> prepared;
        try {
            prepared.emplace(start());
        } catch (...) {
            return answer->cannot_complete();
        }
        if (!*prepared) return answer->refuse(prepared->error());
        Job work;
        // Take `unrun` out before the whole TaskWork is moved into work.run below; afterwards it
        // would be gone. It runs before the answer, so whatever it releases is free when the page
        // hears back.
        work.discard = [answer, unrun = std::move((*prepared)->unrun)](DiscardReason reason) mutable {
            if (reason == DiscardReason::no_thread && unrun) unrun();
            answer->cannot_complete();
        };
        work.run = [answer, work = std::move(**prepared)]() mutable { run_work(*answer, work); };
        runtime->spawn_blocking(std::move(work));
    };
    task.discard = [answer](DiscardReason) { answer->cannot_complete(); };
    auto& tasks = *runtime;
    tasks.spawn(std::move(task));
}

}  // namespace qel::app
