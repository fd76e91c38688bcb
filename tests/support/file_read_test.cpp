/*
 * Checks read_file_capped against real files, folders, devices, a FIFO and symbolic links made in
 * a temporary folder. Each case compares either the exact bytes or the error value, which
 * separates a file over the cap, a missing path, something that is not a regular file, and other
 * failures. The FIFO case runs a second thread beside the read, so that a blocking open ends as a
 * failed check.
 */
#include "support/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "common/temp_dir.hpp"

namespace qel::support {
namespace {

using qel::test::TempDir;
using qel::test::write_bytes;

// Steps by 131 modulo 256, giving 7, 138, 13 and so on. As 131 is odd, the pattern repeats only
// after 256 bytes, so content shifted by another distance does not compare equal.
std::string pattern_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) & 0xff);
    return bytes;
}

TEST(ReadFileCapped, TheCapIsInclusive) {
    const TempDir dir;
    struct Case {
        std::size_t size;
        std::size_t cap;
        bool accepted;
    };
    // Sizes around the settings limit and across the reader's internal chunk boundary.
    const Case cases[] = {
        {0, 0, true},          {1, 0, false},          {65'536, 65'536, true}, {65'537, 65'536, false},
        {200'000, 200'000, true}, {200'001, 200'000, false}, {10, 1'000'000, true},
        {70'000, std::numeric_limits<std::size_t>::max(), true},
    };
    // The case with the largest size_t as its cap would catch a reader that computes cap + 1 and
    // wraps to 0.
    for (const auto& c : cases) {
        const auto path = dir / ("f" + std::to_string(c.size) + "_" + std::to_string(c.cap));
        const std::string bytes = pattern_bytes(c.size);
        write_bytes(path, bytes);
        const auto read = read_file_capped(path, c.cap);
        if (c.accepted) {
            ASSERT_TRUE(read.has_value()) << c.size << " cap " << c.cap;
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing up to 200'000 bytes of
            // pattern.
            EXPECT_TRUE(*read == bytes) << c.size << " cap " << c.cap;
        } else {
            ASSERT_FALSE(read.has_value()) << c.size << " cap " << c.cap;
            EXPECT_EQ(read.error(), FileReadError::too_large) << c.size << " cap " << c.cap;
        }
    }
}

TEST(ReadFileCapped, MissingPathsAreToldApartFromOtherFailures) {
    const TempDir dir;
    write_bytes(dir / "plain", "x");
    EXPECT_EQ(read_file_capped(dir / "absent", 10).error(), FileReadError::not_found);
    EXPECT_EQ(read_file_capped(dir / "no-folder" / "absent", 10).error(), FileReadError::not_found);
    // The system reports ENOTDIR here, not ENOENT as for the two paths above, and both have to map
    // to not_found.
    EXPECT_EQ(read_file_capped(dir / "plain" / "below-a-file", 10).error(), FileReadError::not_found);

    if (::geteuid() != 0) {  // permissions do not bind root
        write_bytes(dir / "locked", "secret");
        ASSERT_EQ(::chmod((dir / "locked").c_str(), 0), 0);
        EXPECT_EQ(read_file_capped(dir / "locked", 10).error(), FileReadError::failed);
    }
}

TEST(ReadFileCapped, RefusesFoldersAndDevices) {
    const TempDir dir;
    EXPECT_EQ(read_file_capped(dir.path(), 10).error(), FileReadError::not_regular);
    // A device that would answer endlessly: refused before any byte is read.
    EXPECT_EQ(read_file_capped("/dev/zero", 10).error(), FileReadError::not_regular);
    EXPECT_EQ(read_file_capped("/dev/null", 10).error(), FileReadError::not_regular);
}

// A FIFO without a writer would block a plain open for reading forever. The watchdog plays the missing writer
// after a while, so a regression shows up as a failed expectation instead of a hanging test.
TEST(ReadFileCapped, RefusesAFifoWithoutBlocking) {
    const TempDir dir;
    const auto fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    std::mutex mutex;
    std::condition_variable finished_cv;
    bool finished = false;
    bool rescued = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // The predicate is tested before sleeping, so a finish that came before this wait is not
        // missed. After 10 seconds without one the call returns false and the rescue goes ahead.
        if (finished_cv.wait_for(lock, std::chrono::seconds(10), [&] { return finished; })) return;
        rescued = true;
        // A reader blocked in open is released by this writer. O_NONBLOCK keeps the watchdog from
        // blocking in turn: with no reader present the open fails with ENXIO.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    });

    const auto read = read_file_capped(fifo, 10);
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    finished_cv.notify_all();
    // Joining first makes the unlocked read of rescued below well ordered, and a std::thread still
    // joinable at the end of the scope would terminate the process.
    watchdog.join();

    EXPECT_FALSE(rescued) << "opening the FIFO blocked";
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), FileReadError::not_regular);
}

TEST(ReadFileCapped, SymbolicLinksAreFollowedUnlessRefused) {
    const TempDir dir;
    write_bytes(dir / "target", "linked bytes");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink(dir / "folder", dir / "folder-link");
    const FileReadOptions refuse{.refuse_symlink = true};

    // On failure value_or supplies a text that differs from the file's, so the check fails without
    // touching a missing value.
    EXPECT_EQ(read_file_capped(dir / "link", 100).value_or("<error>"), "linked bytes");
    EXPECT_EQ(read_file_capped(dir / "link", 100, refuse).error(), FileReadError::not_regular);
    EXPECT_EQ(read_file_capped(dir / "dangling", 100).error(), FileReadError::not_found);
    // With refuse_symlink the link itself decides the answer, so a missing target no longer shows
    // as not_found.
    EXPECT_EQ(read_file_capped(dir / "dangling", 100, refuse).error(), FileReadError::not_regular);
    EXPECT_EQ(read_file_capped(dir / "folder-link", 100).error(), FileReadError::not_regular);
    // Only the last component is checked: a link in a folder above is followed.
    std::filesystem::create_symlink(dir.path(), dir / "dir-link");
    EXPECT_EQ(read_file_capped(dir / "dir-link" / "target", 100, refuse).value_or("<error>"), "linked bytes");
}

}  // namespace
}  // namespace qel::support
