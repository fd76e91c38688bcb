/*
 * Drives the real command dispatcher through a fake shell. The constructor wires
 * app::handle_invocation into the shell, and start() opens the state and registers it with a
 * runtime that has no worker threads. Calls then go through the shell, and their answers come back
 * directly or through its list of replies.
 */
#include "command_helpers.hpp"

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "app/commands/dispatcher.hpp"
#include "common/process_runner.hpp"
#include "config/app_config.hpp"

namespace qel::test {

// With register_state false nothing is opened yet, so a test can fill the folder or call commands
// without a state, and run start() later.
CommandFixture::CommandFixture(platform::InstallationStatus status, bool register_state, bool browser_opens)
    : folder_(dir_ / "xyz.tolvane.qel"), status_(std::move(status)), browser_opens_(browser_opens) {
    shell::ShellHandlers handlers;
    handlers.command = &app::handle_invocation;
    shell_ = std::make_unique<shell::FakeShell>(config::build_app_context({}), std::move(handlers), folder_);
    if (register_state) start();
}

void CommandFixture::start() {
    auto state = app::init_app_state(folder_, std::make_unique<FakePlatform>(status_, log_, browser_opens_));
    if (!state) throw std::runtime_error("init_app_state failed: " + state.error().code);
    // Must come before the next line, which moves the state and its settings away.
    manual_ = make_manual_runtime(state->settings);
    state_ = std::make_shared<app::SharedAppState>(std::move(*state));
    if (!shell_->state().manage(state_)) throw std::runtime_error("state registered twice");
    if (!shell_->state().manage(app::RegisteredRuntime(manual_.runtime)))
        throw std::runtime_error("runtime registered twice");
}

std::vector<app::WorkerSignal> CommandFixture::take_signals() {
    // Drains the channel without blocking, so a second call returns only signals sent since the
    // first.
    std::vector<app::WorkerSignal> signals;
    while (auto signal = manual_.wake.try_recv()) signals.push_back(*signal);
    return signals;
}

std::optional<shell::PageReply> CommandFixture::call(std::string_view command, std::string_view args,
                                                     std::string_view window) {
    return shell_->invoke(window, command, args);
}

shell::PageReply CommandFixture::call_and_wait(std::string_view command, std::string_view args,
                                              std::chrono::milliseconds wait) {
    // The count before the call is the index of the answer: with 3 earlier replies, the new one is
    // replies[3].
    const auto before = shell_->replies().size();
    (void)call(command, args);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (shell_->replies().size() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto replies = shell_->replies();
    if (replies.size() <= before) return {false, "no answer"};
    return replies[before];
}

nlohmann::json CommandFixture::resolved(std::string_view command, std::string_view args) {
    auto reply = call(command, args);
    if (!reply) {
        // This failure does not end the test; the caller goes on with a null value.
        ADD_FAILURE() << command << " did not answer";
        return nullptr;
    }
    EXPECT_TRUE(reply->ok) << command << " rejected: " << reply->value.dump();
    return reply->value;
}

}  // namespace qel::test
