/*
 * Tests that a file is replaced as a whole or not at all, by running the real writer with file
 * operations that can be made to fail, cut short or record each step. A write goes to a temporary
 * file that is flushed, given a name and renamed over the target, after which the folder is
 * flushed; write_file_atomically also reads the result back, replace_file_atomically does not.
 * Each case works in a temporary folder of its own and checks the returned code, the target's
 * bytes and that no temporary file is left.
 */
#include "support/atomic_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.hpp"

namespace qel::support {
namespace {

using qel::test::entry_names;
using qel::test::read_bytes;
using qel::test::TempDir;
using qel::test::write_bytes;

// The step to break; one FaultyOps breaks at most one. The numeric values appear only in failure
// labels, so reordering changes the labels and not the results.
enum class Fault {
    none,
    draw_name,
    create,
    write_error,
    write_takes_nothing,
    sync,
    close,
    link,
    rename,
    sync_folder,
    // Matters for replace_file_atomically, which creates parent folders; write_file_atomically
    // leaves a missing folder missing.
    create_folders,
    read_back_error,
    read_back_other_bytes,
    read_back_too_large,
};

// The real operations, with one step made to fail and a record of what was done.
class FaultyOps : public FileOps {
public:
    // `refuse_unnamed` is separate from the fault, so each fault can be tried on both ways of
    // writing.
    explicit FaultyOps(Fault fault = Fault::none, bool refuse_unnamed = false)
        : fault_(fault), refuse_unnamed_(refuse_unnamed) {}

    std::size_t max_chunk = std::numeric_limits<std::size_t>::max();  // write at most this much per call
    int interruptions = 0;                                              // EINTR answers before the first write
    // Filled only on success, by create_new_file for a named file and by link_file for an unnamed
    // one, so a finished write adds one name either way.
    std::vector<std::filesystem::path> created;  // the temporary names, however they were given
    int unnamed_created = 0;
    std::vector<std::filesystem::path> renamed_from;
    int folder_syncs = 0;
    int write_calls = 0;

    std::optional<std::string> draw_temp_name() override {
        if (fault_ == Fault::draw_name) return std::nullopt;
        return FileOps::draw_temp_name();
    }
    int create_new_file(const std::filesystem::path& path) override {
        // The same fault also stops create_unnamed_file, otherwise the writer could get round it
        // by using the other way of creating a file.
        if (fault_ == Fault::create) return failing(EACCES);
        const int fd = FileOps::create_new_file(path);
        if (fd >= 0) created.push_back(path);
        return fd;
    }
    int create_unnamed_file(const std::filesystem::path& folder) override {
        if (fault_ == Fault::create) return failing(EACCES);
        // EOPNOTSUPP is what open reports where the file system has no unnamed files, and it sends
        // the writer to a named file.
        if (refuse_unnamed_) return failing(EOPNOTSUPP);
        const int fd = FileOps::create_unnamed_file(folder);
        if (fd >= 0) ++unnamed_created;
        return fd;
    }
    int link_file(int fd, const std::filesystem::path& path) override {
        if (fault_ == Fault::link) return failing(EIO);
        const int linked = FileOps::link_file(fd, path);
        if (linked == 0) created.push_back(path);
        return linked;
    }
    ssize_t write_some(int fd, const char* data, std::size_t size) override {
        // Counted before anything can fail, so interrupted and refused calls are included in the
        // tests' totals.
        ++write_calls;
        // Interruptions come before the write faults and are used up one per call, so a writer
        // that retries gets through.
        if (interruptions > 0) {
            --interruptions;
            return failing(EINTR);
        }
        if (fault_ == Fault::write_error) return failing(EIO);
        // Nothing taken, a number of times; then an error, so that a writer that keeps retrying ends.
        if (fault_ == Fault::write_takes_nothing) return write_calls <= 100 ? 0 : failing(EIO);
        // Cutting the size makes a real short write: the bytes reported as taken are in the file
        // and the writer must go on from there.
        return FileOps::write_some(fd, data, std::min(size, max_chunk));
    }
    int sync_file(int fd) override { return fault_ == Fault::sync ? failing(EIO) : FileOps::sync_file(fd); }
    int close_file(int fd) override {
        const int closed = FileOps::close_file(fd);  // the descriptor is released either way
        return fault_ == Fault::close ? failing(EIO) : closed;
    }
    int rename_over(const std::filesystem::path& from, const std::filesystem::path& to) override {
        // Recorded before the outcome is known, so a failed rename is listed too.
        renamed_from.push_back(from);
        return fault_ == Fault::rename ? failing(EXDEV) : FileOps::rename_over(from, to);
    }
    int sync_folder(const std::filesystem::path& folder) override {
        ++folder_syncs;
        return fault_ == Fault::sync_folder ? failing(EINVAL) : FileOps::sync_folder(folder);
    }
    bool create_folders(const std::filesystem::path& folder) override {
        // With the fault set the real call is skipped, so no folder appears on the disk.
        return fault_ != Fault::create_folders && FileOps::create_folders(folder);
    }
    std::expected<std::string, FileReadError> read_back(const std::filesystem::path& path, std::size_t cap) override {
        // The three read-back faults differ in what the writer can know: a failed read says
        // nothing about the content and gives SETTINGS_READ_FAILED, while other bytes or too many
        // of them prove a difference and give SETTINGS_VERIFY_FAILED.
        if (fault_ == Fault::read_back_error) return std::unexpected(FileReadError::failed);
        if (fault_ == Fault::read_back_other_bytes) return std::string("other bytes");
        if (fault_ == Fault::read_back_too_large) return std::unexpected(FileReadError::too_large);
        return FileOps::read_back(path, cap);
    }

private:
    // Imitates a failing system call: errno is set and -1 returned, so the writer sees what it
    // would see from the real one.
    static int failing(int error) {
        errno = error;
        return -1;
    }
    Fault fault_;
    bool refuse_unnamed_;
};

std::vector<std::string> temp_entries(const std::filesystem::path& folder) {
    std::vector<std::string> temps;
    for (const auto& name : entry_names(folder)) {
        if (name.starts_with(".tmp")) temps.push_back(name);
    }
    return temps;
}

// Turns success into "ok", so one comparison covers both outcomes and a mismatch prints the code.
std::string code_of(const Status& status) { return status ? std::string("ok") : status.error().code; }

const std::string new_bytes = "{\n  \"schemaVersion\": 3\n}";

TEST(WriteFileAtomically, CreatesAndReplacesWithTheTempFileBesideTheTarget) {
    const TempDir dir;
    FaultyOps ops;
    ASSERT_EQ(code_of(write_file_atomically(dir.path(), "settings.json", "first", ops)), "ok");
    EXPECT_EQ(read_bytes(dir / "settings.json"), "first");
    ASSERT_EQ(code_of(write_file_atomically(dir.path(), "settings.json", new_bytes, ops)), "ok");
    EXPECT_EQ(read_bytes(dir / "settings.json"), new_bytes);
    // Empty content is a valid write: the target must end up as an existing file of zero bytes.
    ASSERT_EQ(code_of(write_file_atomically(dir.path(), "settings.json", "", ops)), "ok");
    EXPECT_EQ(read_bytes(dir / "settings.json"), "");

    EXPECT_EQ(entry_names(dir.path()), std::vector<std::string>{"settings.json"});
    ASSERT_EQ(ops.created.size(), 3u);
    for (const auto& temp : ops.created) {
        EXPECT_EQ(temp.parent_path(), dir.path());
        EXPECT_TRUE(temp.filename().string().starts_with(".tmp")) << temp;
        // ".tmp" and six more characters make 10.
        EXPECT_EQ(temp.filename().string().size(), 10u) << temp;
    }
    // Equal lists show that each temporary file was renamed once, in the order of creation, and
    // that nothing else was renamed.
    EXPECT_EQ(ops.renamed_from, ops.created);
    EXPECT_EQ(ops.folder_syncs, 3);
    // Written unnamed, and given the permissions any new file of this user gets.
    EXPECT_EQ(ops.unnamed_created, 3);
    // Comparing with a freshly made file, not with a fixed mode, keeps the check independent of
    // the umask.
    write_bytes(dir / "reference", "");
    EXPECT_EQ(std::filesystem::status(dir / "settings.json").permissions(),
              std::filesystem::status(dir / "reference").permissions());
}

TEST(WriteFileAtomically, InterruptedAndShortWritesStillWriteEveryByte) {
    const TempDir dir;
    FaultyOps ops;
    ops.max_chunk = 3;
    ops.interruptions = 2;
    const std::string bytes(1000, 'x');
    ASSERT_EQ(code_of(write_file_atomically(dir.path(), "f", bytes, ops)), "ok");
    EXPECT_EQ(read_bytes(dir / "f"), bytes);
    // The 2 interrupted calls take nothing; then 333 calls take 3 bytes each and a last one takes
    // the remaining byte, since 1000 = 333 * 3 + 1. A higher count would mean calls after the last
    // byte.
    EXPECT_EQ(ops.write_calls, 2 + 334);
}

struct FaultCase {
    Fault fault;
    const char* code;
    bool target_replaced;  // the failure comes after the rename
};

// Every failure before the rename leaves no temporary file and the target as it was; the read-back failures come
// after the rename and leave the new bytes in place. Both ways of writing: an unnamed file linked at the end, and
// a named one from the start where the file system has no unnamed files.
TEST(WriteFileAtomically, EachFailingStepHasItsCodeAndLeavesNoTemporaryFile) {
    const FaultCase cases[] = {
        {Fault::draw_name, "SETTINGS_WRITE_FAILED", false},
        {Fault::create, "SETTINGS_WRITE_FAILED", false},
        {Fault::write_error, "SETTINGS_WRITE_FAILED", false},
        {Fault::write_takes_nothing, "SETTINGS_WRITE_FAILED", false},
        {Fault::sync, "SETTINGS_WRITE_FAILED", false},
        {Fault::rename, "SETTINGS_WRITE_FAILED", false},
        {Fault::read_back_error, "SETTINGS_READ_FAILED", true},
        {Fault::read_back_other_bytes, "SETTINGS_VERIFY_FAILED", true},
        {Fault::read_back_too_large, "SETTINGS_VERIFY_FAILED", true},
        // The rename already happened and cannot be taken back: a failed folder flush is not reported.
        {Fault::sync_folder, "ok", true},
        // Closed once renamed, after the flush that put the bytes on the disk: nothing is lost.
        {Fault::close, "ok", true},
        // A file that cannot be linked is written again under a name of its own.
        {Fault::link, "ok", true},
    };
    for (const auto& c : cases) {
        // Each of the 12 faults runs with and without an old target and in both ways of writing,
        // 48 runs in all, each in a new folder so that no run sees files of another.
        for (const bool target_existed : {true, false}) {
          for (const bool refuse_unnamed : {false, true}) {
            const TempDir dir;
            if (target_existed) write_bytes(dir / "settings.json", "old bytes");
            FaultyOps ops(c.fault, refuse_unnamed);
            const auto status = write_file_atomically(dir.path(), "settings.json", new_bytes, ops);
            // For example "7 existing named" is Fault::link with an old target and unnamed files
            // refused.
            const std::string label = std::to_string(static_cast<int>(c.fault)) +
                                      (target_existed ? " existing" : " new") + (refuse_unnamed ? " named" : "");
            EXPECT_EQ(code_of(status), c.code) << label;
            if (!status) {
                // The error is the bare code, with no field or reason that would tell which step
                // failed.
                EXPECT_FALSE(status.error().details.has_value()) << label;
            }
            EXPECT_TRUE(temp_entries(dir.path()).empty()) << label;
            if (c.fault == Fault::write_takes_nothing) {
                EXPECT_EQ(ops.write_calls, 1) << "a zero-byte write was retried";
            }
            if (c.target_replaced) {
                EXPECT_EQ(read_bytes(dir / "settings.json"), new_bytes) << label;
            } else if (target_existed) {
                EXPECT_EQ(read_bytes(dir / "settings.json"), "old bytes") << label;
            } else {
                // A failed first write must not leave an empty or partial target, which a later
                // reader would take for real content.
                EXPECT_FALSE(std::filesystem::exists(dir / "settings.json")) << label;
            }
          }
        }
    }
}

// Draws the given names first, then random ones.
class ScriptedNames : public FaultyOps {
public:
    std::vector<std::string> names;
    std::size_t draws = 0;
    std::optional<std::string> draw_temp_name() override {
        ++draws;
        if (!names.empty()) {
            std::string name = names.front();
            // The last name stays in the list, so a single name is drawn for ever; random names
            // come only when the list was empty from the start.
            if (names.size() > 1) names.erase(names.begin());
            return name;
        }
        return FileOps::draw_temp_name();
    }
};

// Another writer changes the target between the rename and the check: the real read-back reports it.
class TamperingOps : public FileOps {
public:
    explicit TamperingOps(std::string replacement) : replacement_(std::move(replacement)) {}
    std::expected<std::string, FileReadError> read_back(const std::filesystem::path& path, std::size_t cap) override {
        // read_back runs after the rename, so writing here changes the finished target, and the
        // real read that follows must notice it.
        write_bytes(path, replacement_);
        return FileOps::read_back(path, cap);
    }

private:
    std::string replacement_;
};

TEST(WriteFileAtomically, AChangeAfterTheRenameIsAVerifyFailure) {
    // new_bytes has 24 bytes; the replacements have 25, 23, 24 and 0. The one of equal length
    // shows that comparing sizes is not enough, and the longer one that extra bytes at the end are
    // noticed.
    for (const std::string& replacement : {new_bytes + " ", new_bytes.substr(1), std::string(new_bytes.size(), 'x'),
                                           std::string()}) {
        const TempDir dir;
        TamperingOps ops(replacement);
        EXPECT_EQ(code_of(write_file_atomically(dir.path(), "settings.json", new_bytes, ops)),
                  "SETTINGS_VERIFY_FAILED")
            << replacement;
        // The failure is only reported: the writer neither restores its own bytes nor removes the
        // other writer's.
        EXPECT_EQ(read_bytes(dir / "settings.json"), replacement);
    }
}

// Holds a file open, as the writer of a temporary file in progress does.
struct HeldOpen {
    explicit HeldOpen(const std::filesystem::path& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~HeldOpen() { ::close(fd); }
    int fd;
};

TEST(WriteFileAtomically, ATakenNameIsDrawnAgainAndNeverTouched) {
    const TempDir dir;
    write_bytes(dir / ".tmpAAAAAA", "someone else's");
    write_bytes(dir / ".tmpBBBBBB", "someone else's too");
    // Declared after `dir`, so both descriptors are closed before the folder object is destroyed.
    const HeldOpen a(dir / ".tmpAAAAAA"), b(dir / ".tmpBBBBBB");
    ScriptedNames ops;
    ops.names = {".tmpAAAAAA", ".tmpBBBBBB", ".tmpCCCCCC"};
    ASSERT_EQ(code_of(write_file_atomically(dir.path(), "settings.json", new_bytes, ops)), "ok");
    // Two taken names and one free one: a name in use costs another draw, and the bytes are not
    // written under it.
    EXPECT_EQ(ops.draws, 3u);
    EXPECT_EQ(read_bytes(dir / ".tmpAAAAAA"), "someone else's");
    EXPECT_EQ(read_bytes(dir / ".tmpBBBBBB"), "someone else's too");
    EXPECT_EQ(read_bytes(dir / "settings.json"), new_bytes);
}

TEST(WriteFileAtomically, GivesUpAfter65536TakenNamesInARow) {
    const TempDir dir;
    write_bytes(dir / ".tmpAAAAAA", "taken");
    const HeldOpen taken(dir / ".tmpAAAAAA");
    write_bytes(dir / "settings.json", "old bytes");
    ScriptedNames ops;
    ops.names = {".tmpAAAAAA"};  // always the same, always taken
    EXPECT_EQ(code_of(write_file_atomically(dir.path(), "settings.json", new_bytes, ops)), "SETTINGS_WRITE_FAILED");
    // The limit is what ends this run, since the only name offered is never free. It counts draws,
    // and the last one is refused like the first.
    EXPECT_EQ(ops.draws, 65'536u);
    EXPECT_EQ(read_bytes(dir / "settings.json"), "old bytes");
    EXPECT_EQ(read_bytes(dir / ".tmpAAAAAA"), "taken");
}

TEST(WriteFileAtomically, NeverCreatesTheFolderNorWritesOutsideIt) {
    const TempDir dir;
    const auto missing = dir / "missing";
    // The default operations are used here, so these results come from the real file system calls.
    EXPECT_EQ(code_of(write_file_atomically(missing, "settings.json", new_bytes)), "SETTINGS_WRITE_FAILED");
    EXPECT_FALSE(std::filesystem::exists(missing));

    std::filesystem::create_directory(dir / "store");
    // None of these is a plain file name: the first three name no file, "../escape.json" would
    // land beside the store and "sub/settings.json" in a folder below it.
    for (const char* name : {"", ".", "..", "../escape.json", "sub/settings.json"}) {
        EXPECT_EQ(code_of(write_file_atomically(dir / "store", name, new_bytes)), "SETTINGS_WRITE_FAILED") << name;
    }
    // Checking the outer folder as well shows that "../escape.json" left nothing there.
    EXPECT_EQ(entry_names(dir.path()), std::vector<std::string>{"store"});
    EXPECT_TRUE(entry_names(dir / "store").empty());
}

TEST(WriteFileAtomically, AFolderAtTheTargetNameIsLeftAlone) {
    const TempDir dir;
    std::filesystem::create_directory(dir / "settings.json");
    // A file cannot be renamed over a folder, so the write must fail and still clean up after
    // itself.
    EXPECT_EQ(code_of(write_file_atomically(dir.path(), "settings.json", new_bytes)), "SETTINGS_WRITE_FAILED");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "settings.json"));
    EXPECT_TRUE(temp_entries(dir.path()).empty());
}

TEST(WriteFileAtomically, ConcurrentWritersLeaveOneWholeVersion) {
    const TempDir dir;
    // The two versions differ in length and letter, so a mixed or cut-off file equals neither.
    const std::string a(100'000, 'a');
    const std::string b(50'000, 'b');
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // `t` is copied because the loop goes on changing it; the rest is taken by reference,
        // which holds because the threads are joined before those variables go.
        writers.emplace_back([&, t] {
            // Writers 0 and 2 write `b`, 1 and 3 write `a`, 80 replacements in all. The results
            // are ignored because only what remains on the disk is tested.
            for (int i = 0; i < 20; ++i) (void)replace_file_atomically(dir / "shared.bin", t % 2 ? a : b);
        });
    }
    for (auto& writer : writers) writer.join();
    const std::string final_bytes = read_bytes(dir / "shared.bin");
    EXPECT_TRUE(final_bytes == a || final_bytes == b);
    EXPECT_TRUE(temp_entries(dir.path()).empty());
}

TEST(ReplaceFileAtomically, CreatesTheParentFoldersAndReplaces) {
    const TempDir dir;
    const auto target = dir / "skybox" / "backup" / "sky512_up.tex";
    ASSERT_EQ(code_of(replace_file_atomically(target, "face")), "ok");
    EXPECT_EQ(read_bytes(target), "face");
    ASSERT_EQ(code_of(replace_file_atomically(target, "new face")), "ok");
    EXPECT_EQ(read_bytes(target), "new face");
    EXPECT_EQ(entry_names(target.parent_path()), std::vector<std::string>{"sky512_up.tex"});
}

TEST(ReplaceFileAtomically, FailuresCarryTheCallersCodeAndLeaveTheTargetUnchanged) {
    // Fault::link is left out because the writer recovers from it by using a named file.
    const Fault faults[] = {Fault::draw_name, Fault::create, Fault::write_error, Fault::write_takes_nothing,
                            Fault::sync, Fault::rename, Fault::create_folders};
    for (const Fault fault : faults) {
        const TempDir dir;
        write_bytes(dir / "optimization.rollback.json", "old bytes");
        FaultyOps ops(fault);
        const auto status =
            replace_file_atomically(dir / "optimization.rollback.json", new_bytes, "SKY_FILE_UNAVAILABLE", ops);
        // The caller's code replaces the default for each step, including the creation of folders.
        EXPECT_EQ(code_of(status), "SKY_FILE_UNAVAILABLE") << static_cast<int>(fault);
        EXPECT_EQ(read_bytes(dir / "optimization.rollback.json"), "old bytes") << static_cast<int>(fault);
        EXPECT_TRUE(temp_entries(dir.path()).empty()) << static_cast<int>(fault);
    }
    // The default code, and no read-back at all.
    const TempDir dir;
    // Any read-back would fail with these operations, so "ok" proves that none took place.
    FaultyOps no_read_back(Fault::read_back_error);
    EXPECT_EQ(code_of(replace_file_atomically(dir / "f", "x", "SETTINGS_WRITE_FAILED", no_read_back)), "ok");
    FaultyOps failing(Fault::rename);
    EXPECT_EQ(code_of(replace_file_atomically(dir / "f", "y", "SETTINGS_WRITE_FAILED", failing)),
              "SETTINGS_WRITE_FAILED");
    // Joining with "" leaves a path that ends in a separator and has no file name, so there is
    // nothing to replace.
    EXPECT_EQ(code_of(replace_file_atomically(dir.path() / "", "x")), "SETTINGS_WRITE_FAILED");
}

TEST(ReplaceFileAtomically, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
    const TempDir dir;
    write_bytes(dir / "elsewhere", "must stay");
    std::filesystem::create_symlink(dir / "elsewhere", dir / "target");
    ASSERT_EQ(code_of(replace_file_atomically(dir / "target", "new")), "ok");
    // The rename replaces the link itself; opening the target for writing would have followed it
    // and changed "elsewhere".
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "target"));
    EXPECT_EQ(read_bytes(dir / "target"), "new");
    EXPECT_EQ(read_bytes(dir / "elsewhere"), "must stay");
}

}  // namespace
}  // namespace qel::support
