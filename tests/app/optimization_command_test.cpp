// optimization_change through the real dispatcher and the in-process shell: arguments refused before any lock,
// the three outcomes on real files, the preset's errors handed on, and the code of work that cannot complete.
// The task runtime is the real one; the sample and the player's folder are made up.

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/async_services.hpp"
#include "app/commands/dispatcher.hpp"
#include "command_helpers.hpp"
#include "common/temp_dir.hpp"

namespace qel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

const std::string settings_60_5 =
    "<roblox><int name=\"FramerateCap\">60</int><token name=\"SavedQualityLevel\">5</token></roblox>";
const std::string settings_preset =
    "<roblox><int name=\"FramerateCap\">240</int><token name=\"SavedQualityLevel\">1</token></roblox>";

// What the made-up sampler saw of its calls.
struct SampleLog {
    std::mutex mutex;
    std::vector<pthread_t> threads;  // the thread of each call
};

class OptimizationCommand : public ::testing::Test {
protected:
    void SetUp() override { use_sampler("not_running"); }

    // The services the command finds in the shell's registry: the real runtime, a sampler answering `state`
    // (or throwing), and the player's folder in the test's folder.
    void use_sampler(std::string state, bool throws = false) {
        if (!services_) {
            services_ = std::make_shared<app::AsyncServices>();
            services_->runtime = std::make_shared<app::TaskRuntime>();
            ASSERT_TRUE(fixture_.shell().state().manage(services_));
        }
        services_->optimization = infra::OptimizationEnvironment{
            [log = log_, state, throws] {
                {
                    std::lock_guard lock(log->mutex);
                    log->threads.push_back(pthread_self());
                }
                if (throws) throw std::runtime_error("sampler failed");
                infra::PerformanceSnapshot snapshot;
                snapshot.robloxState = state;
                return snapshot;
            },
            [local = local_.path().string()] { return std::optional<std::string>(local); }};
    }

    // Calls the command from the test's thread (the main thread of the in-process shell) and waits for its answer.
    shell::PageReply call(std::string_view args) {
        const auto before = fixture_.shell().replies().size();
        auto reply = fixture_.call("optimization_change", args);
        const auto deadline = std::chrono::steady_clock::now() + test::long_wait;
        while (fixture_.shell().replies().size() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        const auto replies = fixture_.shell().replies();
        EXPECT_EQ(replies.size(), before + 1) << "one answer";
        if (replies.size() <= before) return {false, "no answer"};
        if (reply) {
            EXPECT_EQ(reply->value, replies[before].value);
        }
        return replies[before];
    }

    // The names of the threads the samples ran on. A pool thread gets its name as it starts, which may land just
    // after its first job began, so a name is read again for a while until it is the pool's.
    std::vector<std::string> sample_threads() {
        std::lock_guard lock(log_->mutex);
        std::vector<std::string> names;
        for (pthread_t thread : log_->threads) {
            std::string name;
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            do {
                char buffer[32] = {};
                pthread_getname_np(thread, buffer, sizeof buffer);
                name = buffer;
            } while (name != "qel-blocking" && std::chrono::steady_clock::now() < deadline &&
                     (std::this_thread::sleep_for(1ms), true));
            names.push_back(name);
        }
        return names;
    }

    fs::path player_file() const { return local_.path() / "Roblox" / "GlobalBasicSettings_13.xml"; }
    fs::path rollback_file() { return fixture_.folder() / "optimization.rollback.json"; }
    void put_player_file(std::string_view bytes) {
        fs::create_directories(player_file().parent_path());
        test::write_bytes(player_file(), bytes);
    }

    test::CommandFixture fixture_;
    test::TempDir local_;
    std::shared_ptr<app::AsyncServices> services_;
    std::shared_ptr<SampleLog> log_ = std::make_shared<SampleLog>();
};

TEST_F(OptimizationCommand, IsServedAsAnAsynchronousCommand) {
    const auto* row = app::select_command("optimization_change");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->sync, nullptr);
    EXPECT_NE(row->async, nullptr);
}

TEST_F(OptimizationCommand, ArgumentsAreRefusedBeforeTheStateIsLocked) {
    // The state lock is held throughout: a call that reached for it could not answer.
    auto held = fixture_.state().lock();
    ASSERT_TRUE(held);
    const std::string prefix = "invalid args `restore` for command `optimization_change`: ";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{}", prefix + "command optimization_change missing required key restore"},
        {R"({"Restore":true})", prefix + "command optimization_change missing required key restore"},
        {R"({"restore":"true"})", prefix + "invalid type: string \"true\", expected a boolean"},
        {R"({"restore":1})", prefix + "invalid type: integer `1`, expected a boolean"},
        {R"({"restore":null})", prefix + "invalid type: null, expected a boolean"},
        {"[true]", prefix + "command optimization_change missing required key restore"},
    };
    for (const auto& [args, text] : cases) {
        const auto reply = call(args);
        EXPECT_FALSE(reply.ok) << args;
        EXPECT_EQ(reply.value, json(text)) << args;
    }
    EXPECT_TRUE(sample_threads().empty()) << "a refused call samples nothing";
}

TEST_F(OptimizationCommand, UnregisteredStateIsTheShellsRefusal) {
    test::CommandFixture bare(platform::InstallationStatus::not_installed(), false);
    auto services = std::make_shared<app::AsyncServices>(*services_);
    ASSERT_TRUE(bare.shell().state().manage(services));
    const auto before = bare.shell().replies().size();
    (void)bare.call("optimization_change", R"({"restore":false})");
    const auto deadline = std::chrono::steady_clock::now() + test::long_wait;
    while (bare.shell().replies().size() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(bare.shell().replies().size(), before + 1);
    EXPECT_EQ(bare.shell().replies().back().value,
              json("state not managed for field `state` on command `optimization_change`"));
}

TEST_F(OptimizationCommand, PoisonedStateAnswersUnavailableWithoutSampling) {
    test::poison(fixture_.state());
    const auto reply = call(R"({"restore":false})");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, json({{"code", "APPLICATION_STATE_UNAVAILABLE"}}));
    EXPECT_TRUE(sample_threads().empty());
}

TEST_F(OptimizationCommand, AnswersTheThreeOutcomesFromTheBlockingPool) {
    auto reply = call(R"({"restore":false})");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, json("not_created_yet"));
    EXPECT_FALSE(fs::exists(rollback_file()));

    put_player_file(settings_60_5);
    reply = call(R"({"restore":false})");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, json("applied"));
    EXPECT_EQ(test::read_bytes(player_file()), settings_preset);
    EXPECT_EQ(test::read_bytes(rollback_file()), R"({"cap":60,"quality":5})") << "in the state's data folder";

    // The state lock is free again between calls: the task held it only for the copy.
    EXPECT_TRUE(test::can_lock_from_another_thread(fixture_.state()));

    reply = call(R"({"restore":true})");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, json("restored"));
    EXPECT_EQ(test::read_bytes(player_file()), settings_60_5);
    EXPECT_FALSE(fs::exists(rollback_file()));

    // Every sample was taken on the blocking pool, never on the calling thread.
    EXPECT_EQ(sample_threads(), (std::vector<std::string>{"qel-blocking", "qel-blocking", "qel-blocking"}));
}

TEST_F(OptimizationCommand, ThePresetsErrorsAreHandedOnUnchanged) {
    put_player_file(settings_60_5);
    use_sampler("running");
    auto reply = call(R"({"restore":false})");
    EXPECT_EQ(reply.value, json({{"code", "CLOSE_ROBLOX_FIRST"}}));

    use_sampler("not_running");
    reply = call(R"({"restore":true})");
    EXPECT_EQ(reply.value, json({{"code", "OPTIMIZATION_BACKUP_MISSING"}}));
    EXPECT_EQ(test::read_bytes(player_file()), settings_60_5);
}

TEST_F(OptimizationCommand, WorkThatCannotCompleteAnswersOptimizationFailed) {
    put_player_file(settings_60_5);
    use_sampler("not_running", true);
    auto reply = call(R"({"restore":false})");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, json({{"code", "OPTIMIZATION_FAILED"}})) << "no details";
    EXPECT_EQ(test::read_bytes(player_file()), settings_60_5);

    // A runtime that has shut down discards the work: the same code.
    use_sampler("not_running");
    services_->runtime->shut_down();
    reply = call(R"({"restore":false})");
    EXPECT_EQ(reply.value, json({{"code", "OPTIMIZATION_FAILED"}}));
    EXPECT_FALSE(fs::exists(rollback_file()));
}

}  // namespace
}  // namespace qel
