// How the check treats the path and the file: path rules, what it refuses to open, the read lock it holds,
// and headers that lie about where things are.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/official_signature.hpp"
#include "common/signature_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using qel::platform::VerifiedFile;
using qel::platform::verify_official_signature;
using qel::test::signature_fixtures;

// The tests below expect the first code for a path or content that is refused, and the second when
// the file cannot be opened or its lock cannot be had.
constexpr const char* invalid = "OFFICIAL_SIGNATURE_INVALID";
constexpr const char* unavailable = "OFFICIAL_SIGNATURE_UNAVAILABLE";

// Reduces a check to one comparable word. A successful result is destroyed on return, which
// releases its file and lock, so consecutive calls on one path do not disturb each other.
std::string verdict(const fs::path& path) {
    auto result = verify_official_signature(path);
    return result ? std::string("OK") : result.error().code;
}

// Another open file description asking for a write lock on the whole file, as a cooperating writer would.
class WriteLockAttempt {
public:
    // Opened for writing as well, because fcntl grants a write lock only on a descriptor that is
    // open for writing.
    explicit WriteLockAttempt(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
    ~WriteLockAttempt() {
        // Closing the only descriptor of this open file description also drops its lock.
        if (fd_ >= 0) ::close(fd_);
    }
    bool lock() const {
        // Zero initialisation matters: start 0 with length 0 means the whole file however long it
        // grows, and the open-file-description commands require a zero pid.
        struct flock l {};
        l.l_type = F_WRLCK;
        l.l_whence = SEEK_SET;
        // The non-waiting form returns at once when another holder conflicts, so a held lock shows
        // as false and not as a hang. A failed open also gives false.
        return fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &l) == 0;
    }

private:
    int fd_;
};

// Gives each test its own folder, named after the test, with a fresh copy of the signed file, so
// edits and locks in one test cannot reach another.
class SignatureFile : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Runs once before the first test. When the fixtures could not be built nothing is
        // installed here, and SetUp reports the reason for each test.
        if (signature_fixtures().error.empty()) qel::test::use_fixture_trust(signature_fixtures());
    }
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against
        // missing fixtures.
        if (!signature_fixtures().error.empty()) GTEST_FAIL() << signature_fixtures().error;
        dir_ = signature_fixtures().root / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);  // what a repeated run of the same case left
        fs::create_directories(dir_);
        official_ = dir_ / "RobloxPlayerBeta.exe";
        fs::copy_file(signature_fixtures().pe("official"), official_, fs::copy_options::overwrite_existing);
    }
    fs::path dir_;
    fs::path official_;
};

TEST_F(SignatureFile, ValidFileIsHandedOverOpenWithItsIdentity) {
    auto verified = verify_official_signature(official_);
    ASSERT_TRUE(verified) << verified.error().code;
    EXPECT_EQ(verified->path(), official_);
    struct stat st {};
    ASSERT_EQ(::stat(official_.c_str(), &st), 0);
    // The change time is part of the identity along with device, inode and size, so a rewrite that
    // keeps the size can still be noticed.
    const qel::platform::FileIdentity expected{static_cast<std::uint64_t>(st.st_dev),
                                               static_cast<std::uint64_t>(st.st_ino),
                                               static_cast<std::uint64_t>(st.st_size), st.st_ctim.tv_sec,
                                               st.st_ctim.tv_nsec};
    EXPECT_EQ(verified->identity(), expected);
    struct stat by_fd {};
    ASSERT_EQ(::fstat(verified->fd(), &by_fd), 0);
    EXPECT_EQ(by_fd.st_ino, st.st_ino);
    // Close-on-exec keeps the descriptor, and the lock that lives with it, from leaking into a
    // program started later.
    EXPECT_NE(::fcntl(verified->fd(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(SignatureFile, PathsThatAreNotAbsoluteOrHoldNulAreRefusedWithoutLookingAtThem) {
    // The working folder holds a valid file of that name: only refusing the path itself explains INVALID.
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    EXPECT_EQ(verdict("RobloxPlayerBeta.exe"), invalid);
    EXPECT_EQ(verdict("./RobloxPlayerBeta.exe"), invalid);
    EXPECT_EQ(verdict(""), invalid);
    // The working folder belongs to the whole process, so it is put back before the next test.
    fs::current_path(before);
    // The explicit length 2 keeps the NUL and the x after it. Passed to a C function the path
    // would end at the NUL and name the valid file, so only a check of the full string can refuse
    // it.
    const std::string with_nul = official_.string() + std::string("\0x", 2);
    EXPECT_EQ(verdict(fs::path(with_nul)), invalid);
}

TEST_F(SignatureFile, WhatCannotBeOpenedOrIsNoRegularFile) {
    EXPECT_EQ(verdict(dir_ / "missing.exe"), unavailable);
    EXPECT_EQ(verdict(dir_ / "missing-folder" / "x.exe"), unavailable);
    // A folder and a device can be opened for reading, so these two are refused for their type,
    // hence the other code.
    EXPECT_EQ(verdict(dir_), invalid);
    EXPECT_EQ(verdict("/dev/null"), invalid);
    // A FIFO without a writer would block a plain open for ever.
    const fs::path fifo = dir_ / "fifo.exe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(verdict(fifo), invalid);
    if (::geteuid() != 0) {  // root reads anything
        const fs::path closed = dir_ / "closed.exe";
        fs::copy_file(official_, closed);
        fs::permissions(closed, fs::perms::none);
        EXPECT_EQ(verdict(closed), unavailable);
    }
}

TEST_F(SignatureFile, SymbolicLinksAreFollowedAndThePathKeptAsGiven) {
    const fs::path link = dir_ / "link.exe";
    fs::create_symlink(official_, link);
    auto verified = verify_official_signature(link);
    ASSERT_TRUE(verified) << verified.error().code;
    EXPECT_EQ(verified->path(), link);
    struct stat target {};
    ASSERT_EQ(::stat(official_.c_str(), &target), 0);
    // stat follows links, so equal inodes show that the identity describes the target while the
    // path stays that of the link.
    EXPECT_EQ(verified->identity().inode, static_cast<std::uint64_t>(target.st_ino));
}

TEST_F(SignatureFile, FileWriteLockedByAnotherIsUnavailable) {
    // This lock belongs to its own open file description, so it conflicts with the check even
    // inside one process; classic per-process record locks would not.
    WriteLockAttempt writer(official_);
    ASSERT_TRUE(writer.lock());
    EXPECT_EQ(verdict(official_), unavailable);
}

TEST_F(SignatureFile, VerifiedFileKeepsWritersOutUntilReleased) {
    auto verified = verify_official_signature(official_);
    ASSERT_TRUE(verified) << verified.error().code;
    // The temporary closes its descriptor at the end of the statement, so no attempt lingers to
    // influence the next one.
    EXPECT_FALSE(WriteLockAttempt(official_).lock());

    VerifiedFile moved = std::move(*verified);
    // Moving hands over the descriptor and leaves -1 behind, so the source cannot close it and the
    // lock passes on without a gap.
    EXPECT_EQ(verified->fd(), -1);
    EXPECT_FALSE(WriteLockAttempt(official_).lock());
    {
        // Leaving this block destroys the last owner, which is what frees the file for the writer
        // below.
        VerifiedFile gone = std::move(moved);
    }
    EXPECT_TRUE(WriteLockAttempt(official_).lock());
}

// Both results stay alive together, which works only because the checks take shared read locks.
TEST_F(SignatureFile, TwoChecksOfOneFileMayHoldItTogether) {
    auto first = verify_official_signature(official_);
    auto second = verify_official_signature(official_);
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
}

// PE fields of the generated file: the PE header at 0x40, the optional header 24 bytes later.
constexpr std::size_t pe_at = 0x40;
// The 24 bytes are the 4-byte signature and the 20-byte file header, which gives 0x58.
constexpr std::size_t optional_at = pe_at + 24;
// In PE32+ the data directories start 112 bytes into the optional header, 8 bytes each. The
// certificate table is index 4, so its entry lies at 0x58 + 112 + 32 = 0xE8: offset first, size 4
// bytes later.
constexpr std::size_t entry_at = optional_at + 112 + 4 * 8;

// Reads byte by byte, so alignment and host byte order do not matter. There is no range check: the
// caller must ensure that four bytes exist at the offset.
std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

void put16(std::vector<unsigned char>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

void put32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

TEST_F(SignatureFile, HostileHeadersAreRefusedSafely) {
    using Bytes = std::vector<unsigned char>;
    const Bytes official = qel::test::read_binary(official_);
    // Unlike the other directories, this one holds a file offset and not a memory address, so it
    // can index the bytes directly.
    const std::uint32_t table = le32(official, entry_at);
    const std::uint32_t table_size = le32(official, entry_at + 4);
    struct Row {
        const char* name;
        // Plain function pointers accept only lambdas without captures, so the table's place and
        // size are passed in as arguments.
        void (*edit)(Bytes&, std::uint32_t table, std::uint32_t size);
    };
    // Each row breaks one fact the parser relies on. The field at 0x3c locates the PE header, and
    // the one at optional_at + 108 counts directories: with four of them index 4 does not exist,
    // although its bytes are still there.
    const Row rows[] = {
        {"empty", [](Bytes& b, std::uint32_t, std::uint32_t) { b.clear(); }},
        {"tiny", [](Bytes& b, std::uint32_t, std::uint32_t) { b.resize(10); }},
        {"not-mz", [](Bytes& b, std::uint32_t, std::uint32_t) { b[0] = 'X'; }},
        {"pe-offset-past-end", [](Bytes& b, std::uint32_t, std::uint32_t) { put32(b, 0x3c, 0xFFFFFFF0u); }},
        {"pe-offset-at-end",
         [](Bytes& b, std::uint32_t, std::uint32_t) { put32(b, 0x3c, static_cast<std::uint32_t>(b.size() - 4)); }},
        {"no-pe-signature", [](Bytes& b, std::uint32_t, std::uint32_t) { b[pe_at] = 'X'; }},
        {"optional-header-too-small", [](Bytes& b, std::uint32_t, std::uint32_t) { put16(b, pe_at + 20, 100); }},
        {"optional-header-past-end",
         [](Bytes& b, std::uint32_t, std::uint32_t) {
             // Builds a PE header 30 bytes before the end: 24 bytes of signature and file header
             // fit, leaving 6 for an optional header that claims 0xFFFF.
             put32(b, 0x3c, static_cast<std::uint32_t>(b.size() - 30));
             b[b.size() - 30] = 'P';
             b[b.size() - 29] = 'E';
             b[b.size() - 28] = 0;
             b[b.size() - 27] = 0;
             put16(b, b.size() - 30 + 20, 0xFFFF);
         }},
        {"unknown-magic", [](Bytes& b, std::uint32_t, std::uint32_t) { put16(b, optional_at, 0x30b); }},
        {"four-directories", [](Bytes& b, std::uint32_t, std::uint32_t) { put32(b, optional_at + 108, 4); }},
        {"table-wraps-32-bits",
         [](Bytes& b, std::uint32_t, std::uint32_t) {
             // The sum is 0x100000008, which wraps to 8 in 32 bits and would look like an end
             // inside the file; the bounds check must not add in that width.
             put32(b, entry_at, 0xFFFFFFF8u);
             put32(b, entry_at + 4, 0x10);
         }},
        {"table-size-huge", [](Bytes& b, std::uint32_t, std::uint32_t) { put32(b, entry_at + 4, 0xFFFFFFF8u); }},
        {"table-inside-headers", [](Bytes& b, std::uint32_t, std::uint32_t) { put32(b, entry_at, 0x08); }},
        {"table-size-tiny", [](Bytes& b, std::uint32_t, std::uint32_t) { put32(b, entry_at + 4, 4); }},
        {"certificate-longer-than-table",
         [](Bytes& b, std::uint32_t t, std::uint32_t size) { put32(b, t, size + 8); }},
        {"certificate-without-content", [](Bytes& b, std::uint32_t t, std::uint32_t) { put32(b, t, 8); }},
        {"certificate-of-other-type", [](Bytes& b, std::uint32_t t, std::uint32_t) { put16(b, t + 6, 0x0001); }},
        {"certificate-of-other-revision", [](Bytes& b, std::uint32_t t, std::uint32_t) { put16(b, t + 4, 0x0300); }},
        {"signature-garbage",
         [](Bytes& b, std::uint32_t t, std::uint32_t size) {
             // Starts after the 8-byte entry header, so length, revision and type stay valid and
             // only the content is wrong. The first byte becomes 0x31, not the 0x30 that opens a
             // DER sequence.
             for (std::uint32_t i = 8; i < size; ++i) b[t + i] = static_cast<unsigned char>(0x30 + i % 7);
         }},
        {"signature-cut-short",
         [](Bytes& b, std::uint32_t t, std::uint32_t) { put32(b, t, le32(b, t) / 2); }},
        {"data-after-table", [](Bytes& b, std::uint32_t, std::uint32_t) { b.insert(b.end(), 16, 0xAB); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts from the untouched bytes, so edits do not add up across rows.
        Bytes bytes = official;
        row.edit(bytes, table, table_size);
        const fs::path path = dir_ / (std::string(row.name) + ".exe");
        qel::test::write_binary(path, bytes);
        EXPECT_EQ(verdict(path), invalid);
    }
}

}  // namespace
