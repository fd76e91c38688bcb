// Temporary files left by killed writers: which files the next replacement removes and which it must leave, and
// writers killed at random moments, many times over, on a real file system.

#include "support/temp_leftovers.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.hpp"
#include "support/atomic_file.hpp"

namespace qel::support {
namespace {

namespace fs = std::filesystem;
using qel::test::entry_names;
using qel::test::read_bytes;
using qel::test::TempDir;
using qel::test::write_bytes;

std::vector<std::string> temp_entries(const fs::path& folder) {
    std::vector<std::string> temps;
    for (const auto& name : entry_names(folder)) {
        if (name.starts_with(".tmp")) temps.push_back(name);
    }
    return temps;
}

TEST(TempLeftovers, TheNamingIsExactlyTmpAndSixLettersOrDigits) {
    for (const char* name : {".tmpAbC123", ".tmpzzzzzz", ".tmp000000"}) EXPECT_TRUE(is_temp_file_name(name)) << name;
    for (const char* name : {".tmpAbC12", ".tmpAbC1234", ".tmpAb-123", ".tmpAb_123", ".TMPAbC123", "x.tmpAbC12",
                             ".tmpAbC12\xc3\xa9", "", ".tmp"}) {
        EXPECT_FALSE(is_temp_file_name(name)) << name;
    }
}

// A child process that holds a file open until it is killed.
class Holder {
public:
    explicit Holder(const fs::path& path) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(path.c_str(), O_RDONLY);
            char byte = fd >= 0 ? 1 : 0;
            [[maybe_unused]] const auto wrote = ::write(ready[1], &byte, 1);
            while (true) ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        held_ = ::read(ready[0], &byte, 1) == 1 && byte == 1;
        ::close(ready[0]);
    }
    ~Holder() { end(); }
    bool held() const { return held_; }
    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

TEST(TempLeftovers, OnlyUnheldRegularFilesOfTheNamingAreRemoved) {
    const TempDir dir;
    struct Entry {
        const char* name;
        bool removed;
    };
    const std::vector<Entry> plain_files = {
        {".tmpAbC123", true},     // a leftover of this naming
        {".tmpq9Z0xY", true},     // another
        {".tmpAbC12", false},     // one letter short
        {".tmpAbC1234", false},   // one too many
        {".tmpAb-123", false},    // not a letter or digit
        {".TMPAbC123", false},    // another naming
        {"x.tmpAbC123", false},   // another name that holds it
        {"settings.json", false}, // the user's files
    };
    for (const auto& entry : plain_files) write_bytes(dir / entry.name, entry.name);
    write_bytes(dir / ".tmpHeld01", "this process writes it");
    const int held = ::open((dir / ".tmpHeld01").c_str(), O_RDONLY | O_CLOEXEC);
    write_bytes(dir / ".tmpChild1", "another process writes it");
    Holder child(dir / ".tmpChild1");
    ASSERT_TRUE(child.held());
    write_bytes(dir / "linked-to", "kept");
    fs::create_symlink(dir / "linked-to", dir / ".tmpLink01");
    fs::create_directory(dir / ".tmpDir001");
    write_bytes(dir / ".tmpHard01", "a file with another name too");
    fs::create_hard_link(dir / ".tmpHard01", dir / "other-name");
    const bool root = ::geteuid() == 0;
    if (root) {
        write_bytes(dir / ".tmpUser01", "another user's");
        ASSERT_EQ(::chown((dir / ".tmpUser01").c_str(), 4242, 4242), 0);
    }

    ASSERT_TRUE(replace_file_atomically(dir / "target", "new"));

    for (const auto& entry : plain_files) EXPECT_EQ(!fs::exists(dir / entry.name), entry.removed) << entry.name;
    for (const char* kept : {".tmpHeld01", ".tmpChild1", ".tmpLink01", ".tmpDir001", ".tmpHard01", "linked-to"}) {
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir / kept))) << kept;
    }
    if (root) {
        EXPECT_TRUE(fs::exists(dir / ".tmpUser01"));
    }
    EXPECT_EQ(read_bytes(dir / "target"), "new");
    EXPECT_EQ(read_bytes(dir / "linked-to"), "kept");

    // Once their writers are gone, the next write takes them away too.
    ::close(held);
    child.end();
    ASSERT_TRUE(replace_file_atomically(dir / "target", "newer"));
    EXPECT_FALSE(fs::exists(dir / ".tmpHeld01"));
    EXPECT_FALSE(fs::exists(dir / ".tmpChild1"));
    EXPECT_TRUE(fs::exists(dir / ".tmpHard01"));
}

// The real operations, without the tidying, so that what the kills leave stays to be counted; optionally on a
// file system that has no unnamed files.
class KilledWriterOps : public FileOps {
public:
    explicit KilledWriterOps(bool unnamed) : unnamed_(unnamed) {}
    void tidy_folder(const fs::path&) override {}
    int create_unnamed_file(const fs::path& folder) override {
        if (unnamed_) return FileOps::create_unnamed_file(folder);
        errno = EOPNOTSUPP;
        return -1;
    }

private:
    bool unnamed_;
};

// Starts a writer that replaces `target` over and over and kills it after a few milliseconds, `kills` times;
// the target must hold one whole version after each.
void kill_writers(const fs::path& target, bool unnamed, int kills, const std::string& a, const std::string& b) {
    for (int i = 0; i < kills; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            KilledWriterOps ops(unnamed);
            for (unsigned n = 0;; ++n) (void)replace_file_atomically(target, n % 2 ? a : b, "SETTINGS_WRITE_FAILED", ops);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(1000 + (i * 7919) % 12000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const std::string now = read_bytes(target);
        ASSERT_TRUE(now == a || now == b) << "a torn target after kill " << i;
    }
}

TEST(TempLeftovers, KilledWritersLeaveAtMostAFewAndTheNextWriteRemovesThem) {
    const std::string a(256 * 1024, 'a');
    const std::string b(192 * 1024, 'b');
    constexpr int kills = 100;
    for (const bool unnamed : {true, false}) {
        const TempDir dir;
        const auto target = dir / "GlobalBasicSettings_13.xml";
        write_bytes(target, a);
        kill_writers(target, unnamed, kills, a, b);
        const auto left = temp_entries(dir.path());
        if (unnamed) {
            // Only a kill between naming and renaming leaves a file: a few at most, though a loaded machine that
            // preempts the writer there leaves more of them than an idle one (named writes leave about 40).
            EXPECT_LE(left.size(), 10u) << "unnamed";
        } else {
            // Named from the start, nearly every kill leaves one: the tidying below is what removes them.
            EXPECT_GT(left.size(), 0u) << "named";
        }
        ASSERT_TRUE(replace_file_atomically(target, "after the kills"));
        EXPECT_TRUE(temp_entries(dir.path()).empty()) << (unnamed ? "unnamed" : "named");
        EXPECT_EQ(read_bytes(target), "after the kills");
    }
}

}  // namespace
}  // namespace qel::support
