/*
 * Pins the JSON written for performance snapshots, single metrics and player processes. The
 * snapshot tests compare whole documents with literal text, so key order, spacing and explicit
 * nulls are all part of the contract. The metric tests then look at numbers alone: each must read
 * back to the same double, and in no more significant digits than that takes, which value_text and
 * digits_suffice help to measure. A last test matches the sampling time against a pattern. The
 * tests share no state, so their order does not matter.
 */
#include "infrastructure/performance/performance_snapshot.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <regex>

#include <gtest/gtest.h>

namespace qel::infra {
namespace {

TEST(PerformanceSnapshotJson, InitialValueGoldenText) {
    const auto snapshot = initial_performance_snapshot("2024-02-29T12:34:56.12Z");
    const std::string warming = R"({"value":null,"status":"warming_up","reason":"first_sample"})";
    // The first piece is wrapped in std::string because two adjacent literals cannot be joined
    // with +; every later piece then appends to that string.
    EXPECT_EQ(serialize_performance_snapshot(snapshot),
              std::string(R"({"sampledAt":"2024-02-29T12:34:56.12Z","launcherStartedAtUnixMs":null,)") +
                  R"("launcherUptimeSeconds":0,"robloxState":"unavailable","processCount":0,)" +
                  R"("robloxUptimeSeconds":null,"logicalProcessorCount":0,"physicalMemoryTotalBytes":null,)" +
                  R"("cpuPercent":)" + warming + R"(,"gpuPercent":)" + warming +
                  R"(,"memoryWorkingSetBytes":)" + warming + R"(,"memoryPrivateBytes":)" + warming +
                  R"(,"memoryPercent":)" + warming +
                  R"(,"processes":[],"gpuSource":"windows_pdh_gpu_engine_busiest_process_engine","issues":[]})");
    // An unformattable start time stays an empty text, not a missing key.
    EXPECT_NE(serialize_performance_snapshot(initial_performance_snapshot("")).find(R"({"sampledAt":"",)"),
              std::string::npos);
}

// Starts from a default-constructed snapshot, so the zero process count, the null uptime and the
// two empty arrays in the expected text come from the defaults.
TEST(PerformanceSnapshotJson, NotRunningSampleKeepsTheMachineFigures) {
    PerformanceSnapshot snapshot;
    snapshot.sampledAt = "2024-03-01T08:00:00Z";
    // 9.877 seconds before sampledAt, which gives 9 in the whole seconds of the uptime below.
    snapshot.launcherStartedAtUnixMs = 1'709'279'990'123;
    snapshot.launcherUptimeSeconds = 9;
    snapshot.robloxState = std::string(roblox_state::not_running);
    snapshot.logicalProcessorCount = 16;
    // 32 GiB, a figure too large for 32 bits.
    snapshot.physicalMemoryTotalBytes = 34'359'738'368;
    const Metric idle = metric_with_reason(MetricStatus::not_running, metric_reason::roblox_not_running);
    snapshot.cpuPercent = snapshot.gpuPercent = snapshot.memoryWorkingSetBytes = snapshot.memoryPrivateBytes =
        snapshot.memoryPercent = idle;
    snapshot.gpuSource = std::string(gpu_source_text);
    const std::string m = R"({"value":null,"status":"not_running","reason":"roblox_not_running"})";
    EXPECT_EQ(serialize_performance_snapshot(snapshot),
              std::string(R"({"sampledAt":"2024-03-01T08:00:00Z","launcherStartedAtUnixMs":1709279990123,)") +
                  R"("launcherUptimeSeconds":9,"robloxState":"not_running","processCount":0,)" +
                  R"("robloxUptimeSeconds":null,"logicalProcessorCount":16,"physicalMemoryTotalBytes":34359738368,)" +
                  R"("cpuPercent":)" + m + R"(,"gpuPercent":)" + m + R"(,"memoryWorkingSetBytes":)" + m +
                  R"(,"memoryPrivateBytes":)" + m + R"(,"memoryPercent":)" + m +
                  R"(,"processes":[],"gpuSource":"windows_pdh_gpu_engine_busiest_process_engine","issues":[]})");
}

// Overrides the initial snapshot field by field; gpuSource is not set here and so keeps its
// initial text.
TEST(PerformanceSnapshotJson, RunningSampleWithTwoProcesses) {
    PerformanceSnapshot snapshot = initial_performance_snapshot("2024-03-01T08:00:01.5Z");
    snapshot.launcherStartedAtUnixMs = std::nullopt;
    snapshot.launcherUptimeSeconds = 0;
    snapshot.robloxState = std::string(roblox_state::running);
    // The first process starts 1001.5 seconds before sampledAt, hence 1001 whole seconds. The
    // second start time is the largest 64-bit value, which would come out changed if it passed
    // through a double or a signed integer.
    snapshot.processes = {{4242, 1'709'279'000'000, 1001}, {4300, std::numeric_limits<std::uint64_t>::max(), 0}};
    snapshot.processCount = 2;
    snapshot.robloxUptimeSeconds = 1001;
    snapshot.logicalProcessorCount = 8;
    snapshot.physicalMemoryTotalBytes = std::nullopt;
    snapshot.cpuPercent = ready_metric(12.5);
    snapshot.gpuPercent = metric_with_reason(MetricStatus::warming_up, metric_reason::gpu_first_sample);
    snapshot.memoryWorkingSetBytes = ready_metric(1'073'741'824.0);
    snapshot.memoryPrivateBytes = ready_metric(0.1);
    snapshot.memoryPercent = metric_with_reason(MetricStatus::unavailable, metric_reason::physical_memory_unavailable);
    // Not in alphabetical order, so the expected text also shows that issues are written in the
    // order given.
    snapshot.issues = {std::string(issue::summed_working_sets_can_share_pages),
                       std::string(issue::launcher_creation_time_unavailable)};
    EXPECT_EQ(
        serialize_performance_snapshot(snapshot),
        std::string(R"({"sampledAt":"2024-03-01T08:00:01.5Z","launcherStartedAtUnixMs":null,)") +
            R"("launcherUptimeSeconds":0,"robloxState":"running","processCount":2,"robloxUptimeSeconds":1001,)" +
            R"("logicalProcessorCount":8,"physicalMemoryTotalBytes":null,)" +
            R"("cpuPercent":{"value":12.5,"status":"ready","reason":null},)" +
            R"("gpuPercent":{"value":null,"status":"warming_up","reason":"gpu_first_sample"},)" +
            R"("memoryWorkingSetBytes":{"value":1073741824.0,"status":"ready","reason":null},)" +
            R"("memoryPrivateBytes":{"value":0.1,"status":"ready","reason":null},)" +
            R"("memoryPercent":{"value":null,"status":"unavailable","reason":"physical_memory_unavailable"},)" +
            R"("processes":[{"pid":4242,"startedAtUnixMs":1709279000000,"uptimeSeconds":1001},)" +
            R"({"pid":4300,"startedAtUnixMs":18446744073709551615,"uptimeSeconds":0}],)" +
            R"("gpuSource":"windows_pdh_gpu_engine_busiest_process_engine",)" +
            R"("issues":["summed_working_sets_can_share_pages","launcher_creation_time_unavailable"]})");
    // A process serialized alone has the same text as its entry in the processes array.
    EXPECT_EQ(serialize_player_process(snapshot.processes[0]),
              R"({"pid":4242,"startedAtUnixMs":1709279000000,"uptimeSeconds":1001})");
}

TEST(MetricJson, ValuesReadBackExactlyAndNonFiniteValuesAreNull) {
    // Mixes everyday figures with the extremes of the exponent range; 33.333333333333336 needs all
    // 17 significant digits.
    const double finite[] = {0.0, 100.0, 33.333333333333336, 74.0685320642392, 1e-7, 123456789012.75,
                             std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min()};
    for (const double value : finite) {
        const auto parsed = nlohmann::json::parse(serialize_metric(ready_metric(value)));
        // EXPECT_EQ compares doubles exactly, with no tolerance, so a single lost bit fails.
        EXPECT_EQ(parsed["value"].get<double>(), value) << serialize_metric(ready_metric(value));
    }
    EXPECT_EQ(serialize_metric(ready_metric(33.333333333333336)),
              R"({"value":33.333333333333336,"status":"ready","reason":null})");
    // JSON has no notation for NaN or infinity. The status still reads ready with a null reason,
    // so a reader must check the value itself for null.
    for (const double value : {std::nan(""), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(serialize_metric(ready_metric(value)), R"({"value":null,"status":"ready","reason":null})");
    }
}

// The text between `"value":` and the next comma.
std::string value_text(const std::string& metric) {
    // Relies on value being the first key. In {"value":12.5,"status"... the colon is at 8 and the
    // comma at 13, so four characters from 9 are taken: 12.5.
    const std::size_t start = metric.find(':') + 1;
    return metric.substr(start, metric.find(',') - start);
}

// Whether some text of `digits` significant digits reads back to `value`.
bool digits_suffice(double value, int digits) {
    char buffer[400];
    // Tries the decimal that rounding to this many digits gives. For 33.333333333333336 and 16
    // digits that is 33.33333333333334, which reads back as a different double, so the answer is
    // false.
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    return std::strtod(buffer, nullptr) == value;
}

TEST(MetricJson, ValuesAreWrittenInTheShortestFormThatReadsBack) {
    EXPECT_EQ(value_text(serialize_metric(ready_metric(59.43471089640936))), "59.43471089640936");
    EXPECT_EQ(value_text(serialize_metric(ready_metric(1024.0))), "1024.0") << "a whole value keeps its mark";

    // Random percentages and byte figures: each text reads back, and one significant digit fewer never does.
    std::mt19937_64 random(20240301);
    std::uniform_real_distribution<double> percent(0.0, 100.0);
    std::uniform_real_distribution<double> bytes(0.0, 64.0 * 1024 * 1024 * 1024);
    // Even rounds draw a percentage and odd rounds a byte figure up to 64 GiB, so both small and
    // large magnitudes are covered.
    for (int i = 0; i < 200'000; ++i) {
        const double value = i % 2 == 0 ? percent(random) : bytes(random);
        const std::string text = value_text(serialize_metric(ready_metric(value)));
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
        // The significant digits of the text: its mantissa's digits without leading and trailing zeros.
        std::string digits;
        // Stops before any exponent, whose digits say nothing about precision.
        for (const char c : text.substr(0, text.find_first_of("eE"))) {
            if (c >= '0' && c <= '9') digits += c;
        }
        digits.erase(0, digits.find_first_not_of('0'));
        // 1024.0 gives 10240 and is cut to 1024, four digits. For a zero value nothing is left:
        // find_last_not_of returns npos, adding 1 wraps to 0, and erasing from 0 leaves the empty
        // string as it is.
        digits.erase(digits.find_last_not_of('0') + 1);
        const int significant = static_cast<int>(digits.size());
        // A single digit cannot be shortened. The guard is needed because printf treats a %g
        // precision of 0 as 1, so the check would succeed and fail the test wrongly.
        if (significant > 1) {
            ASSERT_FALSE(digits_suffice(value, significant - 1)) << text << " is longer than it needs to be";
        }
    }
}

TEST(PerformanceSnapshot, SampledAtIsTheCurrentTimeText) {
    // The fraction is optional, has one to nine digits and may not end in zero: .12Z matches,
    // .120Z does not, and a whole second has no point at all.
    static const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{0,8}[1-9])?Z)");
    const std::string text = format_sampled_at();
    EXPECT_TRUE(std::regex_match(text, form)) << text;
}

}  // namespace
}  // namespace qel::infra
