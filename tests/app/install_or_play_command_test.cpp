// roblox_install_or_play through the real dispatcher, the in-process shell and the real task runtime: one run at
// a time, the busy flag free again after every way a run can end (a pool that can start no thread for the work
// included), and the work's answers handed on. The platform
// object holds its start of the player until the test lets it go.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/async_services.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/player/install_or_play_command.hpp"
#include "command_helpers.hpp"
#include "runtime_helpers.hpp"

namespace qel {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// start_installed_player waits at a gate: the test sees it arrive and decides when and how it ends.
class GatedPlatform final : public platform::PlatformService {
public:
    enum class Ending { started, error, abnormal };

    platform::InstallationStatus detect_installation() override {
        return platform::InstallationStatus::installed(true);
    }
    Status open_official_page(std::string_view) override { return fail("PLATFORM_OPEN_FAILED"); }
    Result<bool> start_installed_player() override {
        std::unique_lock lock(mutex_);
        ++arrivals_;
        changed_.notify_all();
        changed_.wait_for(lock, test::long_wait, [&] { return open_; });
        switch (ending_) {
            case Ending::error: return fail("OFFICIAL_PLAYER_START_FAILED");
            case Ending::abnormal: throw std::runtime_error("start failed abnormally");
            case Ending::started: break;
        }
        return true;
    }
    Result<platform::ChildProcess> start_verified_executable(const std::filesystem::path&) override {
        return fail("OFFICIAL_SIGNATURE_INVALID");
    }

    void open(Ending ending = Ending::started) {
        std::lock_guard lock(mutex_);
        ending_ = ending;
        open_ = true;
        changed_.notify_all();
    }
    bool wait_for_arrivals(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, test::long_wait, [&] { return arrivals_ >= count; });
    }
    int arrivals() {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrivals_ = 0;
    bool open_ = false;
    Ending ending_ = Ending::started;
};

class InstallOrPlayCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(app::player_operation_busy().load()) << "left taken by an earlier test";
        services_->runtime = std::make_shared<app::TaskRuntime>();
        // The player is reported running, so the preset is never touched here.
        services_->optimization.sample = [] {
            infra::PerformanceSnapshot snapshot;
            snapshot.robloxState = "running";
            return snapshot;
        };
        ASSERT_TRUE(fixture_.shell().state().manage(services_));
        auto locked = fixture_.state().lock();
        ASSERT_TRUE(locked);
        (*locked)->platform = platform_;
    }

    void TearDown() override {
        platform_->open();
        // A run still in progress ends before the next test looks at the flag.
        test::eventually([] { return !app::player_operation_busy().load(); });
    }

    std::size_t replies() { return fixture_.shell().replies().size(); }

    // Starts a call; its answer is looked for in the shell's replies (a quick one may come before the call
    // returns, from the task's thread).
    void start_call() { (void)fixture_.call("roblox_install_or_play"); }

    // The answer number `index`, once it has come.
    std::optional<shell::PageReply> answer(std::size_t index, std::chrono::milliseconds wait = test::long_wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (replies() <= index && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        if (replies() <= index) return std::nullopt;
        return fixture_.shell().replies()[index];
    }

    test::CommandFixture fixture_;
    std::shared_ptr<app::AsyncServices> services_ = std::make_shared<app::AsyncServices>();
    std::shared_ptr<GatedPlatform> platform_ = std::make_shared<GatedPlatform>();
};

TEST_F(InstallOrPlayCommand, OneRunAtATime) {
    start_call();
    ASSERT_TRUE(platform_->wait_for_arrivals(1));

    // The second call is refused at once, while the first still waits at the gate.
    start_call();
    const auto refused = answer(0);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->ok);
    EXPECT_EQ(refused->value, json({{"code", "PLAYER_OPERATION_BUSY"}}));
    EXPECT_EQ(platform_->arrivals(), 1);
    EXPECT_TRUE(app::player_operation_busy().load()) << "the refused call left the running one's flag alone";

    platform_->open();
    const auto first = answer(1);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->ok);
    EXPECT_EQ(first->value, json::parse(R"({"status":"player_started","installedNow":false})"));

    // After the first has answered, a third is admitted.
    start_call();
    const auto third = answer(2);
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->ok);
    EXPECT_EQ(platform_->arrivals(), 2);
    EXPECT_FALSE(app::player_operation_busy().load());
}

TEST_F(InstallOrPlayCommand, APoisonedStateLockAnswersUnavailableAndFreesTheFlag) {
    test::poison(fixture_.state());
    for (int call = 0; call < 2; ++call) {
        start_call();
        const auto reply = answer(call);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->value, json({{"code", "APPLICATION_STATE_UNAVAILABLE"}})) << "not busy on call " << call;
        EXPECT_FALSE(app::player_operation_busy().load());
    }
    EXPECT_EQ(platform_->arrivals(), 0);
}

TEST_F(InstallOrPlayCommand, TheWorksErrorOrAbnormalEndIsAnsweredAndTheFlagFreed) {
    struct Row {
        GatedPlatform::Ending ending;
        json answer;
    };
    const Row rows[] = {
        {GatedPlatform::Ending::error, json({{"code", "OFFICIAL_PLAYER_START_FAILED"}})},
        {GatedPlatform::Ending::abnormal, json({{"code", "PLAYER_OPERATION_FAILED"}})},
    };
    std::size_t index = 0;
    for (const auto& row : rows) {
        platform_->open(row.ending);
        start_call();
        const auto reply = answer(index++);
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->ok);
        EXPECT_EQ(reply->value, row.answer);
        EXPECT_FALSE(app::player_operation_busy().load());
    }
}

TEST_F(InstallOrPlayCommand, WorkThePoolLetsGoUnrunFreesTheFlagUnlessTheRuntimeShutsDown) {
    struct Row {
        std::string name;
        bool shuts_down;  // the runtime stops as the pool is asked for a thread
        bool flag_left_set;
    };
    const Row rows[] = {
        // The pool's threads have all ended after their idle time and the system refuses a new one (EAGAIN).
        {"no thread can be started for the work", false, false},
        {"the runtime shuts down", true, true},
    };
    platform_->open();
    std::size_t index = 0;
    for (const auto& row : rows) {
        test::RecordingStarter starts;
        app::TaskRuntimeOptions options;
        options.start_thread = starts.starter();
        auto runtime = std::make_shared<app::TaskRuntime>(std::move(options));
        services_->runtime = runtime;
        std::weak_ptr<app::TaskRuntime> stopping = runtime;
        starts.refuse_once("qel-blocking", [row, stopping] {
            if (auto live = stopping.lock(); live && row.shuts_down) live->shut_down();
        });

        const int arrivals = platform_->arrivals();
        start_call();
        const auto refused = answer(index++);
        ASSERT_TRUE(refused) << row.name;
        EXPECT_EQ(refused->value, json({{"code", "PLAYER_OPERATION_FAILED"}})) << row.name;
        EXPECT_EQ(app::player_operation_busy().load(), row.flag_left_set) << row.name;
        EXPECT_EQ(platform_->arrivals(), arrivals) << row.name << ": nothing ran";
        if (row.shuts_down) {
            app::player_operation_busy().store(false);  // the process would be ending; the next test starts clean
            continue;
        }
        // The next Play is admitted and runs, on a thread the pool can now start.
        start_call();
        const auto next = answer(index++);
        ASSERT_TRUE(next) << row.name;
        EXPECT_TRUE(next->ok) << row.name;
        EXPECT_EQ(platform_->arrivals(), arrivals + 1) << row.name;
        EXPECT_FALSE(app::player_operation_busy().load()) << row.name;
    }
}

}  // namespace
}  // namespace qel
