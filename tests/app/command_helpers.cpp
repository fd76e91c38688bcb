#include "command_helpers.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "common/process_runner.hpp"
#include "config/app_config.hpp"

namespace qel::test {

std::string sqlite_query(const std::filesystem::path& file, const std::string& sql) {
    auto outcome = run_process({"/usr/bin/sqlite3", "-init", "/dev/null", file.string(), sql}, minimal_environment());
    return outcome.out;
}

void poison(app::SharedAppState& state) {
    try {
        auto guard = state.lock();
        throw std::runtime_error("a holder ends abnormally");
    } catch (const std::runtime_error&) {
    }
}

CommandFixture::CommandFixture(platform::InstallationStatus status, bool register_state)
    : folder_(dir_ / "xyz.tolvane.qel"), status_(std::move(status)) {
    shell::ShellHandlers handlers;
    handlers.command = &app::handle_invocation;
    shell_ = std::make_unique<shell::FakeShell>(config::build_app_context({}), std::move(handlers), folder_);
    if (register_state) start();
}

void CommandFixture::start() {
    auto state = app::init_app_state(folder_, std::make_unique<FixedPlatform>(status_, detect_calls_));
    if (!state) throw std::runtime_error("init_app_state failed: " + state.error().code);
    state_ = std::make_shared<app::SharedAppState>(std::move(*state));
    if (!shell_->state().manage(state_)) throw std::runtime_error("state registered twice");
}

std::optional<shell::PageReply> CommandFixture::call(std::string_view command, std::string_view args,
                                                     std::string_view window) {
    return shell_->invoke(window, command, args);
}

nlohmann::json CommandFixture::resolved(std::string_view command, std::string_view args) {
    auto reply = call(command, args);
    if (!reply) {
        ADD_FAILURE() << command << " did not answer";
        return nullptr;
    }
    EXPECT_TRUE(reply->ok) << command << " rejected: " << reply->value.dump();
    return reply->value;
}

}  // namespace qel::test
