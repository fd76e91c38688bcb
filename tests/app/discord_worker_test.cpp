/*
 * Runs the Discord presence worker on a real thread against a Unix socket that the test itself
 * answers, and checks the commands it writes and the status it publishes. start() fills the shared
 * settings and performance snapshot, wires a wake channel in and a done channel out, and launches
 * the thread. accept_ready() then completes the handshake, and next_command() and reply() carry
 * the exchange from there. Test and worker share the locks in RuntimeShared, the stop flag and a
 * counter of log reads, so a test steers the worker by changing those or by sending a signal.
 */
#include "app/workers/discord_worker.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/runtime_helpers.hpp"
#include "common/temp_dir.hpp"
#include "common/unix_socket_peer.hpp"
#include "platform/linux/discord/unix_socket_ipc.hpp"

namespace qel::app {
namespace {

using namespace std::chrono_literals;
using infra::DiscordConnectionState;
using test::long_wait;
using test::PeerConnection;

constexpr const char* client_id = "123456789012345678";
const std::string ready_payload = R"({"cmd":"DISPATCH","data":{"v":1,"user":{"id":"1"}},"evt":"READY"})";

domain::Settings presence_settings(bool enabled = true) {
    domain::Settings settings = domain::default_settings();
    settings.discord = {enabled, client_id};
    return settings;
}

infra::PerformanceSnapshot snapshot_with_player(std::string_view roblox_state) {
    infra::PerformanceSnapshot snapshot;
    snapshot.robloxState = std::string(roblox_state);
    // The second number is the start time in milliseconds. Its 999 shows that the activity's start
    // is cut to whole seconds rather than rounded: 1700000000999 is published as 1700000000.
    if (roblox_state == infra::roblox_state::running) snapshot.processes = {{4100, 1700000000999, 3}};
    return snapshot;
}

// The worker on its own thread against a fake Discord client in a temporary folder; the test plays the peer.
class DiscordWorkerTest : public ::testing::Test {
protected:
    // May be called again in one test, but only after the previous thread was joined: assigning
    // over a joinable std::thread ends the process. The shared state and both channels are new
    // each time, while the stop flag and the read counter carry over.
    void start(const domain::Settings& settings, const infra::PerformanceSnapshot& snapshot) {
        shared_ = new_runtime_shared(settings, "");
        **shared_->performance.lock() = snapshot;
        auto [wake_sender, wake_receiver] = support::make_channel<WorkerSignal>();
        auto [done_sender, done_receiver] = support::make_channel<WorkerDone>();
        wake_ = std::move(wake_sender);
        done_ = std::move(done_receiver);
        DiscordWorkerOptions options;
        // Short, so that the worker soon makes a pass by itself: some tests change a lock or the
        // stop flag and send no wake signal.
        options.wait = 20ms;
        options.connector = [folder = dir_.path()] { return platform::linux_ipc::unix_socket_ipc_connector(folder); };
        // Counts the attempts to read a log and answers that there is none. A count of 0 therefore
        // shows that no player was described. The counter is atomic because the worker thread
        // raises it while the test reads it.
        options.presence_environment = [reads = log_reads_] {
            infra::PresenceEnvironment env = infra::system_presence_environment();
            env.read_log = [reads](std::uint64_t) -> std::optional<std::string> {
                ++*reads;
                return std::nullopt;
            };
            return env;
        };
        worker_ = std::thread([receiver = std::move(wake_receiver), shared = shared_, flag = stop_flag_,
                               sender = std::move(done_sender), options = std::move(options)]() mutable {
            discord_presence_worker(std::move(receiver), std::move(shared), std::move(flag), std::move(sender),
                                    std::move(options));
        });
    }
    // The flag goes up before the signal, so a worker that wakes finds it set. The send may fail
    // when the worker has already ended, hence the ignored result. The join has to come before the
    // members go, because destroying a joinable std::thread ends the process.
    ~DiscordWorkerTest() override {
        stop_flag_->store(true);
        (void)wake_.send(WorkerSignal::Stop);
        if (worker_.joinable()) worker_.join();
    }

    // The worker's connection, handshake read and READY sent.
    PeerConnection accept_ready() {
        std::optional<PeerConnection> peer;
        EXPECT_TRUE(test::eventually([&] { return (peer = listener_.accept_pending()).has_value(); }));
        if (!peer) throw std::runtime_error("the worker did not connect");
        const auto handshake = test::read_frame(*peer);
        EXPECT_TRUE(handshake && handshake->opcode == 0U);
        peer->send_all(platform::encode_ipc_frame(1, ready_payload));
        return std::move(*peer);
    }
    // A frame that does not come within the limit gives a null value; value() throws on that,
    // which fails the test.
    static nlohmann::json next_command(PeerConnection& peer, std::chrono::milliseconds limit = 5s) {
        const auto frame = test::read_frame(peer, limit);
        if (!frame) return nlohmann::json();
        return nlohmann::json::parse(frame->payload);
    }
    static void reply(PeerConnection& peer, const nlohmann::json& command) {
        peer.send_all(platform::encode_ipc_frame(
            1, R"({"cmd":"SET_ACTIVITY","data":{},"evt":null,"nonce":")" + command.value("nonce", "") + R"("})"));
    }
    infra::DiscordStatus published() {
        auto status = shared_->discord_status.lock();
        return status ? **status : infra::DiscordStatus{DiscordConnectionState::error, "poisoned"};
    }
    bool eventually_published(DiscordConnectionState state, const char* reason) {
        return test::eventually([&] { return published() == infra::DiscordStatus{state, std::string(reason)}; });
    }
    bool done_within(std::chrono::milliseconds limit) { return done_.recv_for(limit).has_value(); }

    test::TempDir dir_;
    // Declared after the folder it lies in, and listening before start() can launch a worker that
    // connects.
    test::UnixSocketListener listener_{dir_ / "discord-ipc-0"};
    std::shared_ptr<RuntimeShared> shared_;
    std::shared_ptr<StopFlag> stop_flag_ = std::make_shared<StopFlag>(false);
    support::Sender<WorkerSignal> wake_;
    support::Receiver<WorkerDone> done_;
    std::shared_ptr<std::atomic<int>> log_reads_ = std::make_shared<std::atomic<int>>(0);
    std::thread worker_;
};

TEST_F(DiscordWorkerTest, PublishesThePlayerAndClearsItOnStopBeforeTheDoneSignal) {
    start(presence_settings(), snapshot_with_player(infra::roblox_state::running));
    PeerConnection peer = accept_ready();
    const auto set = next_command(peer);
    EXPECT_EQ(set.value("cmd", ""), "SET_ACTIVITY");
    // The JSON library writes object keys in sorted order, so comparing the whole text pins down
    // every key and value, and an extra field would fail too.
    EXPECT_EQ(set["args"]["activity"].dump(),
              R"({"details":"Roblox","state":"Roblox 실행 중","timestamps":{"start":1700000000},"type":0})");
    reply(peer, set);
    EXPECT_TRUE(eventually_published(DiscordConnectionState::connected, "DISCORD_ACTIVITY_SET"));
    EXPECT_GE(log_reads_->load(), 1);

    ASSERT_TRUE(wake_.send(WorkerSignal::Stop));
    ASSERT_TRUE(done_within(long_wait));
    // Written before the done signal: already waiting when the signal has come.
    const auto cleared = next_command(peer, 0ms);
    EXPECT_EQ(cleared.value("cmd", ""), "SET_ACTIVITY");
    // The key has to be present with a null value. contains() is asked first because reading an
    // absent key of a const object is undefined.
    EXPECT_TRUE(cleared["args"].contains("activity") && cleared["args"]["activity"].is_null()) << cleared.dump();
    EXPECT_TRUE(peer.closed_by_other_end(long_wait));
    EXPECT_EQ(published(), (infra::DiscordStatus{DiscordConnectionState::connected, "DISCORD_ACTIVITY_SET"}))
        << "the last status stays published";
}

TEST_F(DiscordWorkerTest, WithoutARunningPlayerNothingIsBuiltAndThePresenceIsCleared) {
    start(presence_settings(), snapshot_with_player(infra::roblox_state::not_running));
    PeerConnection peer = accept_ready();
    const auto set = next_command(peer);
    EXPECT_TRUE(set["args"]["activity"].is_null()) << set.dump();
    reply(peer, set);
    EXPECT_TRUE(eventually_published(DiscordConnectionState::connected, "DISCORD_READY_NO_PLAYER"));

    // A settings change wakes the worker; with the presence turned off the player is not described either.
    **shared_->settings.lock() = presence_settings(false);
    **shared_->performance.lock() = snapshot_with_player(infra::roblox_state::running);
    // The settings were turned off before the snapshot got its player. The other way round, a pass
    // in between could describe the player under the old settings and raise the count that must
    // stay 0.
    ASSERT_TRUE(wake_.send(WorkerSignal::Wake));
    EXPECT_TRUE(test::eventually([&] { return published().status == DiscordConnectionState::disabled; }));
    EXPECT_EQ(log_reads_->load(), 0);
}

TEST_F(DiscordWorkerTest, APoisonedPerformanceLockClearsThePresenceAndTheWorkerGoesOn) {
    start(presence_settings(), snapshot_with_player(infra::roblox_state::running));
    PeerConnection peer = accept_ready();
    const auto set = next_command(peer);
    EXPECT_FALSE(set["args"]["activity"].is_null());
    reply(peer, set);
    // No wake signal follows: the worker has to meet the poisoned lock on a pass of its own.
    test::poison(shared_->performance);
    const auto cleared = next_command(peer);
    EXPECT_TRUE(cleared["args"]["activity"].is_null()) << cleared.dump();
    reply(peer, cleared);
    EXPECT_TRUE(eventually_published(DiscordConnectionState::connected, "DISCORD_READY_NO_PLAYER"));
    EXPECT_FALSE(done_within(100ms)) << "the worker keeps running";
}

TEST_F(DiscordWorkerTest, EndsWithTheDoneSignalOnAPoisonedSettingsCopyOrTheStopFlag) {
    start(presence_settings(false), snapshot_with_player(infra::roblox_state::not_running));
    EXPECT_FALSE(done_within(100ms));
    test::poison(shared_->settings);
    EXPECT_TRUE(done_within(long_wait)) << "a poisoned settings copy ends the worker";
    // Needed before the second start(), which assigns a new thread to worker_ and replaces the
    // poisoned shared state with a fresh one.
    worker_.join();

    start(presence_settings(false), snapshot_with_player(infra::roblox_state::not_running));
    stop_flag_->store(true);
    EXPECT_TRUE(done_within(long_wait)) << "the stop flag alone ends it at the next pass";
}

}  // namespace
}  // namespace qel::app
