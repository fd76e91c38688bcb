/*
 * Exercises the framing and the Linux socket transport of the IPC client against real Unix sockets
 * in temporary directories. Frames are compared byte by byte. The folder search is checked first
 * as plain path computation from a variable lookup, then through connectors that must choose among
 * several listeners, where a pending connection on one of them shows which was chosen. The fixture
 * tests then take connectors and connected pairs through searching, reading, writing, timing out
 * and closing. A listener has to exist before connect is called, and only afterwards can
 * accept_pending find anything.
 */
#include "platform/discord_ipc.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.hpp"
#include "common/unix_socket_peer.hpp"
#include "platform/linux/discord/unix_socket_ipc.hpp"

namespace qel::platform {
namespace {

using namespace std::chrono_literals;
using test::PeerConnection;
using test::UnixSocketListener;

TEST(IpcFrame, EncodesOpcodeAndLengthLittleEndianBeforeThePayload) {
    // The explicit length of 10 is needed because the literal contains zero bytes and would
    // otherwise end after the first one. Opcode 1 and length 2 take four bytes each, low byte
    // first, then come the two payload bytes.
    EXPECT_EQ(encode_ipc_frame(1, "{}"), std::string("\x01\x00\x00\x00\x02\x00\x00\x00{}", 10));
    EXPECT_EQ(encode_ipc_frame(0, ""), std::string(8, '\0'));
    // The length 0x010203 is 66051, so its bytes 03 02 01 00 all differ and a swapped order cannot
    // pass unnoticed. The opcode below does the same with its top bit set.
    const std::string payload(0x01'02'03, 'a');
    const std::string frame = encode_ipc_frame(0xA1B2C3D4U, payload);
    EXPECT_EQ(frame.substr(0, 8), std::string("\xD4\xC3\xB2\xA1\x03\x02\x01\x00", 8));
    EXPECT_EQ(frame.size(), payload.size() + 8);
    EXPECT_EQ(frame.substr(8), payload);
}

TEST(IpcFolder, EveryFolderDiscordMayUseInOrderEachOnce) {
    using Variables = std::map<std::string, std::string>;
    struct Case {
        std::string name;
        Variables variables;
        std::vector<std::string> folders;
    };
    const std::string flatpak = "app/com.discordapp.Discord";
    // The expected order is XDG_RUNTIME_DIR, TMPDIR, TMP, TEMP, the built-in /tmp, then the
    // Flatpak and Snap folders under the runtime folder, which drop out when that variable is
    // unusable. A trailing slash does not make a folder different: "/run/user/7" repeats
    // "/run/user/7/", and the first spelling is the one kept.
    const Case cases[] = {
        {"all set",
         {{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"TMPDIR", "/var/tmp"}, {"TMP", "/tmp/a"}, {"TEMP", "/tmp/b"}},
         {"/run/user/1000", "/var/tmp", "/tmp/a", "/tmp/b", "/tmp", "/run/user/1000/" + flatpak,
          "/run/user/1000/snap.discord"}},
        {"nothing set", {}, {"/tmp"}},
        {"empty and relative values are passed over",
         {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", "tmp"}, {"TMP", ""}, {"TEMP", "/var/tmp"}},
         {"/var/tmp", "/tmp"}},
        {"a folder named twice is looked in once, at its first place",
         {{"XDG_RUNTIME_DIR", "/run/user/7/"}, {"TMPDIR", "/tmp/"}, {"TMP", "/run/user/7"}},
         {"/run/user/7/", "/tmp/", "/run/user/7/" + flatpak, "/run/user/7/snap.discord"}},
    };
    for (const Case& c : cases) {
        const auto variables = c.variables;
        // An unset variable gives nullopt while one set to nothing gives an empty string, so the
        // search meets both forms and has to pass over each.
        const auto folders = linux_ipc::discord_ipc_folders([&](std::string_view name) -> std::optional<std::string> {
            const auto found = variables.find(std::string(name));
            if (found == variables.end()) return std::nullopt;
            return found->second;
        });
        // Compared as text so that the exact spelling counts; path equality would overlook doubled
        // separators.
        std::vector<std::string> texts;
        for (const auto& folder : folders) texts.push_back(folder.string());
        EXPECT_EQ(texts, c.folders) << c.name;
    }
}

// Every folder is looked in, all ten names of one before the next; the first socket that opens wins, so a later
// folder's socket is reached only when none of an earlier one opens.
TEST(IpcFolder, TheSocketsOfEachFolderAreTriedInTurn) {
    test::TempDir runtime, temporary;
    const auto flatpak = runtime.path() / "app" / "com.discordapp.Discord";
    const auto snap = runtime.path() / "snap.discord";
    std::filesystem::create_directories(flatpak);
    std::filesystem::create_directories(snap);
    const std::vector<std::filesystem::path> folders = {runtime.path(), temporary.path(), flatpak, snap};

    // A dead socket in the very first place must not end the search.
    test::make_stale_socket(runtime.path() / "discord-ipc-0");
    UnixSocketListener in_flatpak(flatpak / "discord-ipc-0");
    UnixSocketListener in_snap(snap / "discord-ipc-0");
    // The transport is a temporary that is gone by the end of this statement. The listener can
    // still accept it, because the kernel has already queued the connection.
    ASSERT_TRUE(linux_ipc::unix_socket_ipc_connector(folders)->connect());
    EXPECT_TRUE(in_flatpak.accept_pending()) << "the Flatpak folder comes before the Snap one";
    EXPECT_FALSE(in_snap.accept_pending());

    // The ninth name of an earlier folder comes before the first of a later one.
    UnixSocketListener temporary_last(temporary.path() / "discord-ipc-9");
    // Earlier listeners stay open, so each new one has to beat them. Ten names per folder make
    // discord-ipc-9 of the second folder the 20th attempt, just ahead of the Flatpak folder's
    // discord-ipc-0 as the 21st.
    ASSERT_TRUE(linux_ipc::unix_socket_ipc_connector(folders)->connect());
    EXPECT_TRUE(temporary_last.accept_pending());
    EXPECT_FALSE(in_flatpak.accept_pending());

    UnixSocketListener runtime_fifth(runtime.path() / "discord-ipc-5");
    ASSERT_TRUE(linux_ipc::unix_socket_ipc_connector(folders)->connect());
    EXPECT_TRUE(runtime_fifth.accept_pending());
    EXPECT_FALSE(temporary_last.accept_pending());
}

class IpcSocketTest : public ::testing::Test {
protected:
    std::filesystem::path socket_path(int index) const { return dir_ / ("discord-ipc-" + std::to_string(index)); }
    std::unique_ptr<IpcConnector> connector(IpcTimings timings = {}) const {
        return linux_ipc::unix_socket_ipc_connector(dir_.path(), timings);
    }
    // A connected transport and the peer's end of it, over discord-ipc-0.
    std::pair<std::unique_ptr<IpcTransport>, PeerConnection> connected_pair(IpcTimings timings = {}) {
        // Kept in the fixture so that the listener outlives this call. A second call in the same
        // test would replace it.
        listener_.emplace(socket_path(0));
        auto transport = connector(timings)->connect();
        // Throws because the fatal gtest assertions can only be used in functions returning void.
        if (!transport) throw std::runtime_error("no connection");
        auto peer = listener_->accept_pending();
        if (!peer) throw std::runtime_error("nothing to accept");
        return {std::move(*transport), std::move(*peer)};
    }

    // Declared before the listener, so it is destroyed after it and the folder is still there
    // while the listener shuts down.
    test::TempDir dir_;
    std::optional<UnixSocketListener> listener_;
};

TEST_F(IpcSocketTest, NoSocketAtAllIsNotRunning) {
    const auto started = std::chrono::steady_clock::now();
    const auto result = connector()->connect();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), IpcFailure::not_running);
    EXPECT_EQ(ipc_failure_text(result.error()), "DISCORD_NOT_RUNNING");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);  // ten immediate failures, no waiting
}

TEST_F(IpcSocketTest, OpensTheFirstSocketThatAnswersAndTriesNoFurther) {
    // The first three names fail in different ways: a dead socket, a regular file and a directory.
    // Index 3 is then the first that opens, and index 5 must see no connection.
    test::make_stale_socket(socket_path(0));
    test::write_bytes(socket_path(1), "not a socket");
    std::filesystem::create_directory(socket_path(2));
    UnixSocketListener third(socket_path(3));
    UnixSocketListener fifth(socket_path(5));

    auto transport = connector()->connect();
    ASSERT_TRUE(transport);
    EXPECT_TRUE(third.accept_pending());
    EXPECT_FALSE(fifth.accept_pending());
}

TEST_F(IpcSocketTest, StaleSocketsOnlyAreNotRunning) {
    for (int i = 0; i < 10; ++i) test::make_stale_socket(socket_path(i));
    const auto result = connector()->connect();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), IpcFailure::not_running);
}

TEST_F(IpcSocketTest, TheLastOfTheTenIsTried) {
    // The names run from 0 to 9. The listener on 10 would catch a loop that goes one step too far.
    UnixSocketListener last(socket_path(9));
    UnixSocketListener beyond(socket_path(10));
    ASSERT_TRUE(connector()->connect());
    EXPECT_TRUE(last.accept_pending());
    EXPECT_FALSE(beyond.accept_pending());
}

TEST_F(IpcSocketTest, ASocketOfAnotherUserIsSkippedAsIfItDidNotOpen) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    // A process without root needs write permission in the folder to bind a socket there.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
    const uid_t nobody = 65534;
    test::ForeignUserListener foreign(socket_path(0), nobody);

    auto alone = connector()->connect();
    ASSERT_FALSE(alone);
    EXPECT_EQ(alone.error(), IpcFailure::not_running);

    // Nor does it stop the search in the folders after it.
    test::TempDir later;
    UnixSocketListener own_later(later / "discord-ipc-0");
    ASSERT_TRUE(linux_ipc::unix_socket_ipc_connector(std::vector<std::filesystem::path>{dir_.path(), later.path()})
                    ->connect());
    EXPECT_TRUE(own_later.accept_pending());

    // The same holds within one folder: index 0 still belongs to the other user, so the connection
    // has to land on index 1.
    UnixSocketListener own(socket_path(1));
    auto transport = connector()->connect();
    ASSERT_TRUE(transport);
    EXPECT_TRUE(own.accept_pending());
}

TEST_F(IpcSocketTest, AReadWithNothingWaitingReturnsNoBytesAndLeavesTheTransportUsable) {
    auto [transport, peer] = connected_pair();
    const auto started = std::chrono::steady_clock::now();
    // Success with an empty string means nothing has arrived yet, which callers must keep apart
    // from the disconnected error.
    const auto nothing = transport->read();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->empty());

    peer.send_all("hello");
    const auto bytes = transport->read();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, "hello");
}

TEST_F(IpcSocketTest, AReadTakesAtMostOneChunkAndLeavesTheRestForTheNext) {
    auto [transport, peer] = connected_pair();
    std::string waiting(20000, '\0');
    // As 7 is odd, all 256 byte values appear before the pattern repeats, zero included, so a read
    // that treated the data as a C string would be noticed.
    for (std::size_t i = 0; i < waiting.size(); ++i) waiting[i] = static_cast<char>(i * 7);
    // Everything is sent before the first read, so its size shows the chunk limit: 16384 bytes,
    // leaving 20000 - 16384 = 3616.
    peer.send_all(waiting);

    const auto first = transport->read();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 16384U);
    const auto second = transport->read();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->size(), 3616U);
    EXPECT_EQ(*first + *second, waiting);
}

TEST_F(IpcSocketTest, AWrittenFrameArrivesWholeAndUnchanged) {
    auto [transport, peer] = connected_pair();
    const std::string frame = encode_ipc_frame(1, R"({"a":1})");
    ASSERT_TRUE(transport->write(frame));
    // Asks for one byte more than was written, since a read of exactly the frame's size would
    // never notice a surplus.
    EXPECT_EQ(peer.read_exact(frame.size() + 1, 100ms), frame);  // nothing more than the frame
}

TEST_F(IpcSocketTest, AFrameThePeerDoesNotTakeWithinTheDeadlineTimesOut) {
    auto [transport, peer] = connected_pair({.write_deadline = 100ms, .read_wait = 1ms});
    // 16 MiB is far more than a socket buffer normally holds, and the peer reads nothing until the
    // write has returned, so the write can only run into its 100 ms deadline.
    const std::string frame = encode_ipc_frame(1, std::string(16 << 20, 'x'));
    const auto started = std::chrono::steady_clock::now();
    const auto result = transport->write(frame);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), IpcFailure::write_timeout);
    EXPECT_EQ(ipc_failure_text(result.error()), "DISCORD_WRITE_TIMEOUT");
    EXPECT_GE(took, 100ms);
    EXPECT_LT(took, 2s);
    EXPECT_FALSE(peer.read_waiting().empty());  // part of the frame went out before it was abandoned
}

TEST_F(IpcSocketTest, APeerThatClosedIsDisconnectedForReadsAndWrites) {
    auto [transport, peer] = connected_pair();
    peer.close();
    // A closed peer is an error here, unlike the empty success of an idle connection.
    const auto read = transport->read();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), IpcFailure::disconnected);
    // Without MSG_NOSIGNAL this write would end the test program with SIGPIPE.
    const auto written = transport->write(encode_ipc_frame(1, "{}"));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), IpcFailure::disconnected);
}

TEST_F(IpcSocketTest, DroppingTheTransportClosesTheSocket) {
    auto [transport, peer] = connected_pair();
    // Destroying the transport is the only way this test closes it, so the descriptor has to be
    // released by the destructor.
    transport.reset();
    EXPECT_TRUE(peer.closed_by_other_end());
}

}  // namespace
}  // namespace qel::platform
