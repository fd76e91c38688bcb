// The texts the process layer reads: stat lines, the boot time, image names, DRM fdinfo, and the engine rates.

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/linux/proc/drm_fdinfo.hpp"
#include "platform/linux/proc/proc_process_source.hpp"
#include "platform/linux/proc/proc_stat.hpp"
#include "platform/process_creation_time.hpp"
#include "platform/process_source.hpp"

namespace qel::platform {
namespace {

using linux_proc::parse_proc_stat;

// Builds a line in the field order of /proc/PID/stat: the state is field 3, ten fillers take
// fields 4 to 13, then come utime (14) and stime (15), six more fillers, and starttime (22).
// Adding or dropping a filler would shift the values under test.
std::string stat_line(const std::string& name, char state, int utime, int stime, int starttime) {
    std::string fields = std::string(1, state) + " 1 2 3 4 5 6 7 8 9 10 " + std::to_string(utime) + " " +
                         std::to_string(stime) + " 0 0 20 0 1 0 " + std::to_string(starttime) + " 1000 2 3 4\n";
    // The name goes in unescaped, so a parenthesis inside it looks just like the closing one.
    return "4242 (" + name + ") " + fields;
}

TEST(ProcStat, FieldsAfterTheLastParenthesis) {
    // A name may hold spaces and parentheses; only the last ')' ends it.
    for (const std::string name : {"sleep", "Roblox) (x 1 2", "a b", "", ")("}) {
        SCOPED_TRACE(name);
        // The three numbers differ so that a mixed-up field shows. With "Roblox) (x 1 2", stopping
        // at the first ')' would give '(' as the state.
        const auto stat = parse_proc_stat(stat_line(name, 'S', 11, 22, 333));
        ASSERT_TRUE(stat.has_value());
        EXPECT_EQ(stat->state, 'S');
        EXPECT_EQ(stat->utime, 11u);
        EXPECT_EQ(stat->stime, 22u);
        EXPECT_EQ(stat->starttime, 333u);
    }
    EXPECT_EQ(parse_proc_stat(stat_line("z", 'Z', 0, 0, 5))->state, 'Z');
    // In turn: no text, no parentheses, too few fields, and a line that reaches starttime but has
    // -1 as utime, which must be refused rather than wrapped to a huge unsigned count.
    for (const std::string bad :
         {"", "4242 sleep S 1", "4242 (x) S 1 2 3", "4242 (x) S 1 2 3 4 5 6 7 8 9 10 -1 2 0 0 20 0 1 0 5 1"}) {
        EXPECT_FALSE(parse_proc_stat(bad).has_value()) << bad;
    }
}

TEST(ProcStat, BootTimeLine) {
    EXPECT_EQ(linux_proc::parse_boot_time("cpu  1 2 3\nintr 5\nbtime 1700000000\nprocesses 9\n"), 1700000000u);
    // A btime line without a number gives no value, the same as a missing line, so neither can
    // pass for boot time 0.
    EXPECT_EQ(linux_proc::parse_boot_time("cpu 1\nbtime x\n"), std::nullopt);
    EXPECT_EQ(linux_proc::parse_boot_time("cpu 1\n"), std::nullopt);
}

TEST(ProcessCreationTime, FiletimeAndUnixMillisAgree) {
    EXPECT_EQ(filetime_to_unix_ms(filetime_unix_epoch), 0u);
    // A FILETIME tick is 100 ns, so 10,000 ticks make a millisecond: 19,999 ticks are 1.9999 ms
    // and give 1.
    EXPECT_EQ(filetime_to_unix_ms(filetime_unix_epoch + 19'999), 1u);  // truncated
    // One tick before the Unix epoch has no unsigned millisecond value, so the answer is empty
    // instead of wrapping.
    EXPECT_EQ(filetime_to_unix_ms(filetime_unix_epoch - 1), std::nullopt);
    const auto self = static_cast<std::uint32_t>(::getpid());
    const auto filetime = process_creation_filetime(self);
    ASSERT_TRUE(filetime.has_value());
    EXPECT_EQ(process_creation_filetime(self), filetime);  // the same value on every call
    EXPECT_EQ(process_started_at_unix_ms(self), filetime_to_unix_ms(*filetime));
    EXPECT_EQ(process_creation_filetime(0), std::nullopt);
}

// The exe link's last component is the name, unless it is a Wine loader; then the first command
// line argument names the program, with both slash and backslash as separators.
TEST(ProcessImageName, FromExeLinkAndWineCommandLine) {
    using namespace std::string_literals;
    struct Case {
        const char* exe;
        std::optional<std::string> command_line;
        std::optional<std::string> name;
    };
    // The s suffix keeps the embedded NULs that end each argument. Only the first argument counts,
    // so a loader path there gives "wine64" although a program follows. An empty first argument or
    // one ending in a separator gives no name, and "wine64-other" shows that a loader must match
    // by its whole name.
    const Case cases[] = {
        {"/usr/bin/sleep", std::nullopt, "sleep"},
        {"/tmp/x/RobloxPlayerBeta.exe (deleted)", std::nullopt, "RobloxPlayerBeta.exe"},
        {"/usr/lib/wine/wine64", "C:\\game\\RobloxPlayerBeta.exe\0\0\0"s, "RobloxPlayerBeta.exe"},
        {"/usr/lib/wine/wine64-preloader", "./RobloxPlayerBeta.exe\0-x\0"s, "RobloxPlayerBeta.exe"},
        {"/usr/bin/wine", "C:\\windows\\system32\\services.exe\0"s, "services.exe"},
        {"/opt/w/bin/wine-preloader", "RobloxPlayerBeta.exe\0"s, "RobloxPlayerBeta.exe"},
        {"/usr/lib/wine/wine64", "/usr/lib/wine/wine64\0C:\\game\\RobloxPlayerBeta.exe\0"s, "wine64"},
        {"/usr/lib/wine/wine64", std::nullopt, std::nullopt},               // command line unreadable
        {"/usr/lib/wine/wine64", "C:\\game\\RobloxPlayer"s, std::nullopt},  // cut: no NUL
        {"/usr/lib/wine/wine64", "\0x\0"s, std::nullopt},
        {"/usr/lib/wine/wine64", "C:\\game\\\0"s, std::nullopt},
        {"/usr/bin/wine64-other", "C:\\a.exe\0"s, "wine64-other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe);
        std::optional<std::string_view> line;
        // An unreadable command line stays an empty optional, distinct from an empty text. The
        // view points into the cases array, which outlives the call.
        if (c.command_line) line = *c.command_line;
        EXPECT_EQ(linux_proc::image_name_of(c.exe, line), c.name);
    }
}

TEST(DrmFdinfo, ClientAndEngineLines) {
    const auto usage = linux_drm::parse_drm_fdinfo(
        "pos:\t0\nflags:\t02100002\ndrm-driver:\ti915\ndrm-client-id:\t37\n"
        "drm-engine-render:\t123456 ns\ndrm-engine-capacity-render:\t2\ndrm-engine-video:\t  9 ns\n"
        "drm-engine-copy:\t5\ndrm-memory-vram:\t4 KiB\ndrm-engine-:\t1 ns\n");
    ASSERT_TRUE(usage.has_value());
    EXPECT_EQ(usage->client_id, 37u);
    // Only two lines count as engines: capacity is a property of one, copy lacks the ns unit, and
    // the last has no engine name.
    const std::vector<std::pair<std::string, std::uint64_t>> expected = {{"render", 123456}, {"video", 9}};
    EXPECT_EQ(usage->engine_busy_ns, expected);
    EXPECT_FALSE(linux_drm::parse_drm_fdinfo("pos:\t0\nflags:\t0\n").has_value());  // not a DRM file
}

TEST(DrmEngineRates, GrowthOverWallTimeBetweenCollections) {
    // One object serves all the updates below, because each is measured against the readings kept
    // from earlier ones; their order and times matter.
    linux_drm::EngineRates rates;
    const auto reading = [](std::uint32_t pid, std::uint64_t client, std::uint64_t render_ns) {
        return linux_drm::EngineReading{pid, {client, {{"render", render_ns}}}};
    };
    // First collection: nothing to compare with.
    EXPECT_TRUE(rates.update(1'000'000'000, {reading(10, 1, 0), reading(10, 1, 0)}).empty());
    // 0.25 s busy over 0.5 s; the client seen through two descriptors counts once, under the first pid.
    auto values =
        rates.update(1'500'000'000, {reading(10, 1, 250'000'000), reading(11, 1, 250'000'000), reading(11, 2, 7)});
    ASSERT_EQ(values.size(), 1u);  // client 2 is new
    EXPECT_EQ(values[0].name, "pid_10_client_1_engine_render");
    // 250,000,000 ns busy over 500,000,000 ns elapsed is 50 percent.
    EXPECT_DOUBLE_EQ(values[0].value, 50.0);
    // More busy time than wall time (several engines behind one name) is capped; a shrinking counter is a new
    // client and gives no value.
    values = rates.update(2'000'000'000, {reading(10, 1, 1'250'000'000), reading(11, 2, 3)});
    ASSERT_EQ(values.size(), 1u);
    // Client 1 grew by 1,000,000,000 ns in 500,000,000 ns, which is 200 percent before the cap.
    // Client 2 fell from 7 to 3, so it is absent.
    EXPECT_DOUBLE_EQ(values[0].value, 100.0);
    // No time passed: no rates.
    EXPECT_TRUE(rates.update(2'000'000'000, {reading(10, 1, 1'300'000'000)}).empty());
}

}  // namespace
}  // namespace qel::platform
