/*
 * Drives the Discord client against a real Unix socket in a temporary directory, with the test
 * playing Discord's side of the connection. Time is passed in as an offset from a fixed start, so
 * waits of several seconds are checked without sleeping. A typical test steps the client so that
 * it connects, reads the handshake at the peer, sends READY, then steps again so that the client
 * reads it and writes its SET_ACTIVITY command. What the peer sends has no effect until the next
 * step, so the order of sends and steps is what each test is about.
 */
#include "infrastructure/discord/discord_client.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "common/temp_dir.hpp"
#include "common/unix_socket_peer.hpp"
#include "infrastructure/discord/discord_messages.hpp"
#include "platform/linux/discord/unix_socket_ipc.hpp"
#include "support/strict_json.hpp"

namespace qel::infra {

// googletest finds this through argument-dependent lookup, so it stands in qel::infra rather than
// in the unnamed namespace below, where that lookup would not see it. Failed comparisons then
// print the serialized status.
void PrintTo(const DiscordStatus& status, std::ostream* out) { *out << serialize_discord_status(status); }

namespace {

using namespace std::chrono_literals;
using State = DiscordConnectionState;
using test::PeerConnection;
using test::PeerFrame;

constexpr const char* client_id = "123456789012345678";

domain::DiscordSettings enabled_with(std::string id = client_id) { return {true, std::move(id)}; }

nlohmann::json game_activity(std::string_view state) {
    return nlohmann::json{{"type", 0}, {"state", state}, {"details", "게임 플레이 중"}};
}

std::string opcode1(std::string_view payload) { return platform::encode_ipc_frame(1, payload); }

const std::string ready_payload = R"({"cmd":"DISPATCH","data":{"v":1,"user":{"id":"1"}},"evt":"READY"})";

// The answer that acknowledges a command: evt is null and the nonce is the one the command
// carried.
std::string reply_to(std::string_view nonce) {
    return opcode1(R"({"cmd":"SET_ACTIVITY","data":{},"evt":null,"nonce":")" + std::string(nonce) + R"("})");
}

// Member order matters: the directory must exist before the listener binds in it, and the client
// is built from the directory and t0_. Destruction runs the other way round, so the directory goes
// last.
class DiscordClientTest : public ::testing::Test {
protected:
    // The listener is bound first, but building the client opens no connection; the first step
    // does that. Tests can therefore still remove the socket file beforehand.
    DiscordClientTest()
        : listener_(dir_ / "discord-ipc-0"),
          client_(platform::linux_ipc::unix_socket_ipc_connector(dir_.path()), t0_) {}

    // One update of the client. `at` counts from t0_, not from the previous step, so 4999ms
    // followed by 5000ms is one millisecond of simulated time.
    void step(const domain::DiscordSettings& settings, std::optional<nlohmann::json> activity,
              std::chrono::milliseconds at) {
        update_discord_presence(client_, settings, std::move(activity), t0_ + at);
    }
    void step(std::optional<nlohmann::json> activity, std::chrono::milliseconds at) {
        step(enabled_with(), std::move(activity), at);
    }

    // The peer's end of the connection the client just made, with its handshake read.
    PeerConnection accept_with_handshake(std::string_view id = client_id) {
        auto peer = listener_.accept_pending();
        // Throws because the ASSERT macros need a function that returns void, and without a peer
        // there is nothing to return.
        if (!peer) throw std::runtime_error("the client did not connect");
        const auto handshake = test::read_frame(*peer);
        EXPECT_TRUE(handshake);
        if (handshake) {
            EXPECT_EQ(handshake->opcode, 0U);
            EXPECT_EQ(handshake->payload, R"({"client_id":")" + std::string(id) + R"(","v":1})");
        }
        return std::move(*peer);
    }

    // Connected and READY at `at`: the SET_ACTIVITY of that step is read and its nonce returned.
    std::pair<PeerConnection, std::string> ready_connection(std::optional<nlohmann::json> activity,
                                                            std::chrono::milliseconds at = 0ms) {
        // The first step connects and writes the handshake, the second reads READY and writes the
        // command. Both use the same `at`, so time limits can be counted from it.
        step(activity, at);
        PeerConnection peer = accept_with_handshake();
        peer.send_all(opcode1(ready_payload));
        step(activity, at);
        const auto command = read_command(peer);
        return {std::move(peer), command.value("nonce", "")};
    }

    // The next SET_ACTIVITY written, parsed.
    static nlohmann::json read_command(PeerConnection& peer) {
        const auto frame = test::read_frame(peer);
        // A missing frame gives a null JSON value, which is not an object, so asking it for the
        // nonce in ready_connection throws and the test fails there.
        if (!frame) return nlohmann::json();
        EXPECT_EQ(frame->opcode, 1U);
        return nlohmann::json::parse(frame->payload);
    }

    DiscordStatus status() const { return client_.status; }

    test::TempDir dir_;
    test::UnixSocketListener listener_;
    const MonotonicInstant t0_ = MonotonicInstant{} + 1000s;
    DiscordClient client_;
};

// Without a reason the status holds an empty optional, which does not compare equal to an optional
// with an empty string.
DiscordStatus status_of(State state, const char* reason = nullptr) {
    return {state, reason ? std::optional<std::string>(reason) : std::nullopt};
}

TEST_F(DiscordClientTest, SettingsThatRuleOutAConnectionOpenNothing) {
    struct Case {
        domain::DiscordSettings settings;
        DiscordStatus expected;
    };
    // Disabled is reported even though the ID is valid. A missing ID gets its own state, while a
    // leading zero or a letter makes the ID invalid.
    const Case cases[] = {
        {{false, client_id}, status_of(State::disabled)},
        {{true, ""}, status_of(State::unconfigured, "DISCORD_CLIENT_ID_REQUIRED")},
        {{true, "0123"}, status_of(State::error, "INVALID_DISCORD_CLIENT_ID")},
        {{true, "12a4"}, status_of(State::error, "INVALID_DISCORD_CLIENT_ID")},
    };
    for (const Case& c : cases) {
        step(c.settings, game_activity("x"), 0ms);
        EXPECT_EQ(status(), c.expected) << c.settings.clientId;
        // Nothing waiting at the listener shows that the settings were judged before any
        // connection was tried.
        EXPECT_FALSE(listener_.accept_pending()) << c.settings.clientId;
    }
}

TEST_F(DiscordClientTest, ConnectsWithTheHandshakeAndWaitsForReady) {
    step(std::nullopt, 0ms);
    EXPECT_EQ(status(), status_of(State::connecting));
    auto peer = listener_.accept_pending();
    ASSERT_TRUE(peer);
    const std::string expected_payload = R"({"client_id":"123456789012345678","v":1})";
    // The frame is two 32-bit little-endian numbers, opcode and length, then the payload. The
    // payload here has 40 characters, so the length is the byte 40 and three zeros. The explicit
    // count of 4 keeps the zero bytes, at which a plain literal would end.
    std::string expected = std::string("\x00\x00\x00\x00", 4) + static_cast<char>(expected_payload.size()) +
                           std::string(3, '\0') + expected_payload;
    // Asks for one byte more than the 48 expected, so anything sent after the handshake would show
    // up in the comparison.
    EXPECT_EQ(peer->read_exact(expected.size() + 1, 100ms), expected);

    // The limit is inclusive: at 4999ms the client still waits, at exactly 5000ms it gives up.
    step(std::nullopt, 4999ms);
    EXPECT_EQ(status(), status_of(State::connecting));
    step(std::nullopt, 5000ms);
    EXPECT_EQ(status(), status_of(State::error, "DISCORD_HANDSHAKE_TIMEOUT"));
    EXPECT_TRUE(peer->closed_by_other_end());
    EXPECT_TRUE(peer->read_waiting().empty());  // closed without a clearing command
}

TEST_F(DiscordClientTest, WithoutDiscordRetriesOnlyFiveSecondsLater) {
    std::filesystem::remove(dir_ / "discord-ipc-0");
    step(game_activity("x"), 0ms);
    EXPECT_EQ(status(), status_of(State::disconnected, "DISCORD_NOT_RUNNING"));

    // Uses the second socket name, so the later success also shows that the connector looks beyond
    // discord-ipc-0.
    test::UnixSocketListener started_later(dir_ / "discord-ipc-1");
    step(game_activity("x"), 4999ms);
    EXPECT_EQ(status(), status_of(State::disconnected, "DISCORD_NOT_RUNNING"));
    // A socket is there by now, but until the wait is over the client does not even try it.
    EXPECT_FALSE(started_later.accept_pending());

    step(game_activity("x"), 5000ms);
    EXPECT_EQ(status(), status_of(State::connecting));
    EXPECT_TRUE(started_later.accept_pending());
}

TEST_F(DiscordClientTest, AnotherClientIdTriesAtOnceDuringTheRetryWait) {
    std::filesystem::remove(dir_ / "discord-ipc-0");
    step(std::nullopt, 0ms);
    ASSERT_EQ(status(), status_of(State::disconnected, "DISCORD_NOT_RUNNING"));
    test::UnixSocketListener started_later(dir_ / "discord-ipc-0");
    // The failure at 0ms would hold back the same ID until 5000ms. A different ID drops that wait,
    // so this step connects at 1000ms.
    step(enabled_with("42"), std::nullopt, 1000ms);
    EXPECT_EQ(status(), status_of(State::connecting));
    EXPECT_TRUE(started_later.accept_pending());
}

TEST_F(DiscordClientTest, ReadyWithoutActivityClearsItAndReportsNoPlayerOnceAcknowledged) {
    auto [peer, nonce] = ready_connection(std::nullopt);
    // Having no activity still means sending a command, a clearing one, and the client stays in
    // connecting until that is acknowledged.
    EXPECT_EQ(status(), status_of(State::connecting, "DISCORD_ACTIVITY_PENDING"));
    // The text form of a UUID: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(nonce.size(), 36U);

    peer.send_all(reply_to(nonce));
    step(std::nullopt, 100ms);
    EXPECT_EQ(status(), status_of(State::connected, "DISCORD_READY_NO_PLAYER"));
    step(std::nullopt, 10s);  // nothing pending: no time-out, nothing sent again
    EXPECT_EQ(status(), status_of(State::connected, "DISCORD_READY_NO_PLAYER"));
    EXPECT_TRUE(peer.read_waiting().empty());
}

TEST_F(DiscordClientTest, SetActivityCarriesTheActivityThisProcessAndANonce) {
    step(game_activity("Obby"), 0ms);
    PeerConnection peer = accept_with_handshake();
    peer.send_all(opcode1(ready_payload));
    step(game_activity("Obby"), 0ms);
    const auto frame = test::read_frame(peer);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->opcode, 1U);
    // The nonce differs on each run, so it is taken from the frame and put into the expected text.
    const std::string nonce = nlohmann::json::parse(frame->payload).at("nonce");
    // The JSON library keeps object keys sorted, so details comes before state and type although
    // game_activity lists type first. The pid is that of the test, because the client runs in this
    // process.
    EXPECT_EQ(frame->payload, R"({"args":{"activity":{"details":"게임 플레이 중","state":"Obby","type":0},"pid":)" +
                                  std::to_string(::getpid()) + R"(},"cmd":"SET_ACTIVITY","nonce":")" + nonce + R"("})");

    peer.send_all(reply_to(nonce));
    step(game_activity("Obby"), 100ms);
    EXPECT_EQ(status(), status_of(State::connected, "DISCORD_ACTIVITY_SET"));
    EXPECT_TRUE(peer.read_waiting().empty());  // the same activity is not sent twice
}

TEST_F(DiscordClientTest, ReadyRules) {
    struct Case {
        const char* name;
        std::string payload;
        bool ready;
    };
    // The version must be the integer 1. The text "1" and the number 1.0 are refused as well as 2,
    // and so is a READY under another cmd.
    const Case cases[] = {
        {"valid", ready_payload, true},
        {"v 2", R"({"cmd":"DISPATCH","data":{"v":2},"evt":"READY"})", false},
        {"v as text", R"({"cmd":"DISPATCH","data":{"v":"1"},"evt":"READY"})", false},
        {"v with a fraction", R"({"cmd":"DISPATCH","data":{"v":1.0},"evt":"READY"})", false},
        {"no data", R"({"cmd":"DISPATCH","evt":"READY"})", false},
        {"another cmd", R"({"cmd":"AUTHORIZE","data":{"v":1},"evt":"READY"})", false},
    };
    for (const Case& c : cases) {
        // A refused READY starts the five-second wait, which would keep the next case from
        // connecting at 0ms. Each case therefore starts with a fresh client.
        client_ = DiscordClient(platform::linux_ipc::unix_socket_ipc_connector(dir_.path()), t0_);
        step(std::nullopt, 0ms);
        PeerConnection peer = accept_with_handshake();
        peer.send_all(opcode1(c.payload));
        step(std::nullopt, 1ms);
        if (c.ready) {
            EXPECT_EQ(status(), status_of(State::connecting, "DISCORD_ACTIVITY_PENDING")) << c.name;
            EXPECT_TRUE(test::read_frame(peer)) << c.name;
        } else {
            EXPECT_EQ(status(), status_of(State::error, "DISCORD_INVALID_HANDSHAKE")) << c.name;
            EXPECT_TRUE(peer.closed_by_other_end()) << c.name;
        }
    }
}

TEST_F(DiscordClientTest, EveryReadyIsCheckedAlsoOnAReadyConnection) {
    auto [peer, nonce] = ready_connection(std::nullopt);
    // A second valid READY does no harm on a ready connection, and the reply behind it in the same
    // write still counts.
    peer.send_all(opcode1(ready_payload) + reply_to(nonce));
    step(std::nullopt, 10ms);
    EXPECT_EQ(status(), status_of(State::connected, "DISCORD_READY_NO_PLAYER"));

    peer.send_all(opcode1(R"({"cmd":"OTHER","data":{"v":1},"evt":"READY"})"));
    step(std::nullopt, 20ms);
    EXPECT_EQ(status(), status_of(State::error, "DISCORD_INVALID_HANDSHAKE"));
}

TEST_F(DiscordClientTest, ReceivedFramesThatEndTheConnection) {
    // Correct JSON with 200 levels of arrays, so it is the depth that gets it refused, not the
    // syntax.
    std::string deep = std::string(200, '[') + std::string(200, ']');
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    // The last case sends a header without any payload: a length of 65,537, one above the limit,
    // is refused at once instead of waiting for the bytes.
    const Case cases[] = {
        {"close", platform::encode_ipc_frame(2, R"({"code":1000})"), "DISCORD_CONNECTION_CLOSED"},
        {"opcode 0", platform::encode_ipc_frame(0, "{}"), "DISCORD_INVALID_OPCODE"},
        {"opcode 5", platform::encode_ipc_frame(5, "{}"), "DISCORD_INVALID_OPCODE"},
        {"not JSON", opcode1("{\"evt\":"), "DISCORD_INVALID_FRAME"},
        {"nested too deep", opcode1(deep), "DISCORD_INVALID_FRAME"},
        {"error event", opcode1(R"({"cmd":"DISPATCH","data":{"code":4000},"evt":"ERROR"})"), "DISCORD_RPC_REJECTED"},
        {"header above the limit", test::frame_header(1, 65537), "DISCORD_FRAME_TOO_LARGE"},
    };
    for (const Case& c : cases) {
        client_ = DiscordClient(platform::linux_ipc::unix_socket_ipc_connector(dir_.path()), t0_);
        step(std::nullopt, 0ms);
        PeerConnection peer = accept_with_handshake();
        peer.send_all(c.bytes);
        step(std::nullopt, 1ms);
        EXPECT_EQ(status(), status_of(State::error, c.reason)) << c.name;
        // The wait counts from the step that failed, not from the connection attempt: 1ms + 5s
        // gives 5001ms after t0_.
        EXPECT_EQ(client_.next_attempt_at, t0_ + 1ms + 5s) << c.name;
        EXPECT_TRUE(peer.closed_by_other_end()) << c.name;
    }
}

TEST_F(DiscordClientTest, IgnoresPongsRepliesToNobodyAndUnknownMessages) {
    step(std::nullopt, 0ms);
    PeerConnection peer = accept_with_handshake();
    // A pong, JSON that is not an object, an unknown event and a reply whose nonce matches no
    // command. None of them may end the connection or pass for READY.
    peer.send_all(platform::encode_ipc_frame(4, "{}") + opcode1("[1,2]") + opcode1(R"({"evt":"ACTIVITY_JOIN"})") +
                  reply_to("00000000-0000-4000-8000-000000000000"));
    step(std::nullopt, 1ms);
    EXPECT_EQ(status(), status_of(State::connecting));
}

TEST_F(DiscordClientTest, APingIsAnsweredInTheSameStepWithTheSamePayload) {
    step(std::nullopt, 0ms);
    PeerConnection peer = accept_with_handshake();
    // Two frames in one read, both handled in the same step.
    peer.send_all(platform::encode_ipc_frame(3, R"({"n":1})") + platform::encode_ipc_frame(3, "ping two"));
    step(std::nullopt, 1ms);
    // The exact comparison also checks the order of the answers. The second payload is not JSON,
    // so a ping's payload has to be echoed without being parsed.
    EXPECT_EQ(peer.read_waiting(),
              platform::encode_ipc_frame(4, R"({"n":1})") + platform::encode_ipc_frame(4, "ping two"));
}

TEST_F(DiscordClientTest, AFrameSplitAcrossReadsIsHandledInTheStepThatCompletesIt) {
    step(std::nullopt, 0ms);
    PeerConnection peer = accept_with_handshake();
    const std::string ready = opcode1(ready_payload);
    // Five bytes end inside the 8-byte header, so not even the length is known yet. The next piece
    // completes the header and brings 17 bytes of payload.
    peer.send_all(ready.substr(0, 5));
    step(std::nullopt, 1ms);
    peer.send_all(ready.substr(5, 20));
    step(std::nullopt, 2ms);
    EXPECT_EQ(status(), status_of(State::connecting));
    // An incomplete READY must not trigger the command.
    EXPECT_TRUE(peer.read_waiting().empty());
    peer.send_all(ready.substr(25));
    step(std::nullopt, 3ms);
    EXPECT_EQ(status(), status_of(State::connecting, "DISCORD_ACTIVITY_PENDING"));
    EXPECT_TRUE(test::read_frame(peer));
}

TEST_F(DiscordClientTest, APayloadOfTheLargestSizeIsAccepted) {
    step(std::nullopt, 0ms);
    PeerConnection peer = accept_with_handshake();
    // A JSON text of exactly 65,536 bytes: the frame fills the buffer to its limit and is taken out whole.
    const std::string largest = "\"" + std::string(65534, 'a') + "\"";
    ASSERT_EQ(largest.size(), 65536U);
    peer.send_all(opcode1(largest));
    // With its header the frame has 65,544 bytes. Four reads bring 65,536 of them, and the fifth
    // step gets the last 8 and completes it.
    for (int i = 1; i <= 5; ++i) step(std::nullopt, std::chrono::milliseconds(i));  // 16,384 bytes per read
    EXPECT_EQ(status(), status_of(State::connecting));
    ASSERT_TRUE(client_.connection);
    EXPECT_EQ(client_.connection->receive_buffer.size(), 0U);

    // The connection must still work after the large frame, so an ordinary READY is sent through
    // it.
    peer.send_all(opcode1(ready_payload));
    step(std::nullopt, 6ms);
    EXPECT_EQ(status(), status_of(State::connecting, "DISCORD_ACTIVITY_PENDING"));
}

TEST_F(DiscordClientTest, TheLimitCountsBufferedBytesNotJustOneFrame) {
    step(std::nullopt, 0ms);
    PeerConnection peer = accept_with_handshake();
    // A frame of the largest size, of which 60,000 bytes arrive first.
    const std::string frame = opcode1("\"" + std::string(65534, 'a') + "\"");
    peer.send_all(frame.substr(0, 60000));
    for (int i = 1; i <= 4; ++i) step(std::nullopt, std::chrono::milliseconds(i));  // 16,384 bytes per read
    // Three full reads give 49,152 bytes and the fourth the other 10,848. The frame is still
    // incomplete, so all of it stays in the buffer.
    ASSERT_EQ(client_.connection->receive_buffer.size(), 60000U);
    EXPECT_EQ(status(), status_of(State::connecting));

    // The rest of it and well-formed frames after it (2,048 empty pongs): only the count of bytes is wrong.
    std::string pongs;
    for (int i = 0; i < 2048; ++i) pongs += platform::encode_ipc_frame(4, "");
    // This sends the missing 5,544 bytes and 16,384 bytes of pongs. One read takes 16,384 of them,
    // which makes 76,384 buffered, more than the 65,544 of the largest frame. Counting after
    // complete frames were taken out would let this pass.
    peer.send_all(frame.substr(60000) + pongs);
    step(std::nullopt, 5ms);
    EXPECT_EQ(status(), status_of(State::error, "DISCORD_FRAME_TOO_LARGE"));
}

TEST_F(DiscordClientTest, ANewActivityWhilePendingReplacesTheCommandAndItsNonce) {
    auto [peer, first_nonce] = ready_connection(game_activity("A"));
    // B goes out at once, without waiting for the reply to A.
    step(game_activity("B"), 100ms);
    const auto second = read_command(peer);
    EXPECT_EQ(second["args"]["activity"]["state"], "B");
    const std::string second_nonce = second["nonce"];
    EXPECT_NE(second_nonce, first_nonce);

    // The late reply to A must not confirm B, which is why each command has its own nonce.
    peer.send_all(reply_to(first_nonce));
    step(game_activity("B"), 200ms);
    EXPECT_EQ(status(), status_of(State::connecting, "DISCORD_ACTIVITY_PENDING"));

    peer.send_all(reply_to(second_nonce));
    step(game_activity("B"), 300ms);
    EXPECT_EQ(status(), status_of(State::connected, "DISCORD_ACTIVITY_SET"));

    // The player leaves: the activity is cleared with a null one.
    step(std::nullopt, 400ms);
    const auto cleared = read_command(peer);
    EXPECT_TRUE(cleared["args"]["activity"].is_null());
    EXPECT_EQ(status(), status_of(State::connecting, "DISCORD_ACTIVITY_PENDING"));
}

TEST_F(DiscordClientTest, ARejectedReplyWithTheRightNonceIsNoAcknowledgement) {
    auto [peer, nonce] = ready_connection(game_activity("A"));
    // The nonce matches, but evt is ERROR, and the rejection takes precedence over the match.
    peer.send_all(opcode1(R"({"cmd":"SET_ACTIVITY","data":{"code":4000},"evt":"ERROR","nonce":")" + nonce + "\"}"));
    step(game_activity("A"), 100ms);
    EXPECT_EQ(status(), status_of(State::error, "DISCORD_RPC_REJECTED"));
}

TEST_F(DiscordClientTest, WithoutAReplyTheActivityTimesOutAndIsSentAgainOnTheNextConnection) {
    auto [peer, nonce] = ready_connection(game_activity("A"), 0ms);
    step(game_activity("A"), 4999ms);
    EXPECT_EQ(status(), status_of(State::connecting, "DISCORD_ACTIVITY_PENDING"));
    // Five seconds after the command was sent at 0ms, the limit is reached and the connection is
    // closed.
    step(game_activity("A"), 5000ms);
    EXPECT_EQ(status(), status_of(State::error, "DISCORD_ACTIVITY_TIMEOUT"));
    EXPECT_TRUE(peer.closed_by_other_end());

    step(game_activity("A"), 9999ms);
    EXPECT_FALSE(listener_.accept_pending());
    // The time-out at 5000ms sets the next attempt to 10000ms. The activity has not changed, yet
    // the new connection gets it again under a new nonce: what was sent before does not count
    // there.
    auto [again, again_nonce] = ready_connection(game_activity("A"), 10000ms);
    EXPECT_NE(again_nonce, nonce);
    EXPECT_FALSE(again_nonce.empty());
}

TEST_F(DiscordClientTest, APeerThatGoesAwayIsDisconnectedAndRetriedLater) {
    auto [peer, nonce] = ready_connection(std::nullopt);
    peer.close();
    step(std::nullopt, 100ms);
    // Losing an open connection is reported as an error; the disconnected state appears where no
    // socket was found to connect to.
    EXPECT_EQ(status(), status_of(State::error, "DISCORD_DISCONNECTED"));
    EXPECT_FALSE(client_.connection);
    EXPECT_EQ(client_.next_attempt_at, t0_ + 100ms + 5s);
}

TEST_F(DiscordClientTest, ANewClientIdClearsTheActivityAndReconnectsInTheSameStep) {
    auto [peer, nonce] = ready_connection(game_activity("A"));
    peer.send_all(reply_to(nonce));
    step(game_activity("A"), 100ms);
    ASSERT_EQ(status(), status_of(State::connected, "DISCORD_ACTIVITY_SET"));

    const std::string other_id = "987654321098765432";
    // One step does it all: it clears the activity on the old connection, closes it and connects
    // with the new ID, without the five-second wait that follows an error.
    step(enabled_with(other_id), game_activity("A"), 200ms);
    // What was written before the close stays readable at the peer, so the command can be checked
    // after the client has gone.
    const auto cleared = read_command(peer);
    EXPECT_TRUE(cleared["args"]["activity"].is_null());
    EXPECT_TRUE(peer.closed_by_other_end());
    EXPECT_EQ(client_.current_client_id, other_id);
    EXPECT_EQ(status(), status_of(State::connecting));
    accept_with_handshake(other_id);
}

TEST_F(DiscordClientTest, DisablingClearsAReadyConnectionButNeverOneThatIsNotReady) {
    auto [peer, nonce] = ready_connection(game_activity("A"));
    // The command for A has not been acknowledged yet; being ready is enough for the clearing
    // command to be sent.
    step({false, client_id}, game_activity("A"), 100ms);
    EXPECT_EQ(status(), status_of(State::disabled));
    EXPECT_TRUE(read_command(peer)["args"]["activity"].is_null());
    EXPECT_TRUE(peer.closed_by_other_end());

    // Switching off leaves no retry wait behind, so enabling again connects in this step. No READY
    // follows, which makes the second connection the one that is not ready.
    step(game_activity("A"), 200ms);
    PeerConnection second = accept_with_handshake();
    step({true, ""}, game_activity("A"), 300ms);
    EXPECT_EQ(status(), status_of(State::unconfigured, "DISCORD_CLIENT_ID_REQUIRED"));
    EXPECT_TRUE(second.closed_by_other_end());
    // Before READY no activity can have been set, so the connection closes without a clearing
    // command.
    EXPECT_TRUE(second.read_waiting().empty());
}

TEST_F(DiscordClientTest, DisconnectKeepsTheStatusAndTheNextAttempt) {
    auto [peer, nonce] = ready_connection(game_activity("A"));
    const DiscordStatus before = status();
    const MonotonicInstant next = client_.next_attempt_at;
    // Clears the activity and closes, but leaves the status to the caller: it still says that the
    // activity is pending although the connection is gone.
    disconnect_discord(client_);
    EXPECT_FALSE(client_.connection);
    EXPECT_EQ(status(), before);
    EXPECT_EQ(client_.next_attempt_at, next);
    EXPECT_TRUE(read_command(peer)["args"]["activity"].is_null());
    EXPECT_TRUE(peer.closed_by_other_end());
}

TEST(DiscordMessages, NoncesAreFreshVersionFourUuids) {
    const auto first = new_ipc_nonce();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 36U);
    // Index 14 follows eight digits, a hyphen, four digits and another hyphen: it is the first
    // digit of the third group, which holds the UUID version.
    EXPECT_EQ((*first)[14], '4');
    EXPECT_NE(first, new_ipc_nonce());
}

}  // namespace
}  // namespace qel::infra
