#pragma once
// The command layer against the in-process shell: a real application state in a temporary folder, registered as
// the desktop start-up registers it, a platform object with a fixed answer, and the sqlite3 tool as the oracle
// of the database.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/state/app_state.hpp"
#include "app/state/registered_state.hpp"
#include "common/fake_platform.hpp"
#include "common/sqlite_cli.hpp"
#include "common/temp_dir.hpp"
#include "platform/platform_service.hpp"
#include "runtime_helpers.hpp"
#include "shell/fake_shell.hpp"

namespace qel::test {

// A reply sink that keeps every envelope delivered to it, in order.
struct RecordingSink final : shell::ReplySink {
    explicit RecordingSink(std::vector<std::string>& out) : out_(out) {}
    void deliver(std::string envelope) override { out_.push_back(std::move(envelope)); }
    std::vector<std::string>& out_;
};

class CommandFixture {
public:
    // `prepare` may put files into the data folder before the state is initialised.
    explicit CommandFixture(platform::InstallationStatus status = platform::InstallationStatus::not_installed(),
                            bool register_state = true, bool browser_opens = true);

    std::optional<shell::PageReply> call(std::string_view command, std::string_view args = "{}",
                                         std::string_view window = "main");
    // Calls a command that answers later (an asynchronous one) and waits up to `wait` for its answer; a reply
    // that is not ok with the text "no answer" when none came.
    shell::PageReply call_and_wait(std::string_view command, std::string_view args = "{}",
                                   std::chrono::milliseconds wait = long_wait);
    // The reply value of a call that must resolve.
    nlohmann::json resolved(std::string_view command, std::string_view args = "{}");

    // Creates the state from what the folder holds and registers it with a runtime built from its settings; once.
    void start();

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path database() const { return folder_ / "launcher.sqlite3"; }
    app::SharedAppState& state() { return *state_; }
    // The registered runtime; no worker runs, the test holds the far ends of its channels.
    app::BackgroundRuntime& runtime() { return *manual_.runtime; }
    // The signals sent towards the Discord worker so far.
    std::vector<app::WorkerSignal> take_signals();
    shell::FakeShell& shell() { return *shell_; }
    int detect_calls() const { return log_->detect_calls(); }
    // Every platform operation so far, and the addresses the browser was handed.
    const PlatformLog& platform_log() const { return *log_; }

private:
    TempDir dir_;
    std::filesystem::path folder_;
    platform::InstallationStatus status_;
    std::shared_ptr<PlatformLog> log_ = std::make_shared<PlatformLog>();
    bool browser_opens_ = true;
    std::unique_ptr<shell::FakeShell> shell_;
    app::RegisteredAppState state_;
    ManualRuntime manual_;
};

}  // namespace qel::test
