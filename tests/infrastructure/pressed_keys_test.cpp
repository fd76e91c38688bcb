/*
 * Checks how held keys are read and reported only while a known player process is in front. A
 * scripted input answers which codes are held and who owns the front window, and notes what it was
 * asked. The reader compares the front process's id and creation time with the sampled processes,
 * reads the keys, then checks the front again. A failure at either check gives an empty result,
 * and the notes show whether keys were touched.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <string>

#include "infrastructure/keyviewer/pressed_keys.hpp"

namespace qel::infra {
namespace {

// Held codes and a script of foreground owners, one per question (the last one repeats).
class FakeInput final : public platform::InputState {
public:
    std::set<std::uint16_t> held;
    // Must hold at least one entry, because the front one is read without a test. It starts with a
    // single empty answer, meaning no window.
    std::deque<std::optional<std::uint32_t>> foreground{std::optional<std::uint32_t>{}};
    std::vector<std::uint16_t> asked;
    int foreground_questions = 0;

    bool is_held(std::uint16_t code) override {
        // Noted before the answer, so codes that are not held show up too.
        asked.push_back(code);
        return held.contains(code);
    }
    std::optional<std::uint32_t> foreground_window_pid() override {
        ++foreground_questions;
        auto answer = foreground.front();
        // The last answer stays, so {4242} serves both checks, while {4242, 1001} changes the
        // front between them.
        if (foreground.size() > 1) foreground.pop_front();
        return answer;
    }
};

struct Fixture {
    FakeInput input;
    std::map<std::uint32_t, std::uint64_t> creation{{4242, 1'700'000'000'123}};
    std::vector<PlayerProcess> processes{{4242, 1'700'000'000'123, 5}};

    KeyReadPorts ports() {
        // The ports point into this fixture, so it has to outlive them.
        return {&input, [this](std::uint32_t pid) -> std::optional<std::uint64_t> {
                    const auto found = creation.find(pid);
                    if (found == creation.end()) return std::nullopt;
                    return found->second;
                }};
    }
};

const std::vector<std::uint16_t> wasd{87, 65, 83, 68};

TEST(PressedKeys, HeldKeysThenMouseButtonsInSequenceOrder) {
    Fixture f;
    f.input.foreground = {4242};
    f.input.held = {1, 65, 87, 4, 90};  // 90 is not watched
    // Results follow the watched sequence and not the numeric order of the held set: 87 comes
    // before 65, then mouse buttons 1 and 4.
    EXPECT_EQ(read_pressed_keys(f.ports(), wasd, true, f.processes), (PressedKeys{true, {87, 65, 1, 4}}));
    EXPECT_EQ(f.input.asked, (std::vector<std::uint16_t>{87, 65, 83, 68, 1, 2, 4}));
    EXPECT_EQ(f.input.foreground_questions, 2) << "the front is checked before and after the keys";

    f.input.asked.clear();
    EXPECT_EQ(read_pressed_keys(f.ports(), wasd, false, f.processes), (PressedKeys{true, {87, 65}}));
    EXPECT_EQ(f.input.asked, wasd) << "no mouse button is asked for without the mouse row";
}

TEST(PressedKeys, NothingIsReportedUnlessTheVerifiedPlayerIsInFrontBothTimes) {
    struct Case {
        std::string name;
        std::deque<std::optional<std::uint32_t>> foreground;
        std::map<std::uint32_t, std::uint64_t> creation;
        std::vector<PlayerProcess> processes;
        bool asks_keys;
    };
    const std::map<std::uint32_t, std::uint64_t> same{{4242, 1'700'000'000'123}};
    const std::vector<PlayerProcess> player{{4242, 1'700'000'000'123, 5}};
    const Case cases[] = {
        {"no foreground window", {std::nullopt}, same, player, false},
        {"another program in front", {1001}, same, player, false},
        {"no player sampled", {4242}, same, {}, false},
        {"pid reused by a later process", {4242}, {{4242, 1'700'000'000'124}}, player, false},
        {"creation time unreadable", {4242}, {}, player, false},
        {"the first sampled process with the pid decides",
         {4242},
         same,
         {{4242, 1'600'000'000'000, 1}, {4242, 1'700'000'000'123, 5}},
         false},
        {"front lost while the keys were read", {4242, 1001}, same, player, true},
        {"front lost to no window while the keys were read", {4242, std::nullopt}, same, player, true},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.input.held = {87, 1};
        f.input.foreground = c.foreground;
        f.creation = c.creation;
        EXPECT_EQ(read_pressed_keys(f.ports(), wasd, true, c.processes), PressedKeys{}) << c.name;
        // Tells the two kinds of failure apart: a bad first check must leave the keys unasked, a
        // front lost later comes after they were read.
        EXPECT_EQ(!f.input.asked.empty(), c.asks_keys) << c.name;
    }
}

TEST(PressedKeys, WithoutADesktopNothingIsInFront) {
    Fixture f;
    KeyReadPorts ports = f.ports();
    ports.input = nullptr;
    EXPECT_FALSE(is_roblox_foreground(ports, f.processes));
    EXPECT_EQ(read_pressed_keys(ports, wasd, true, f.processes), PressedKeys{});
}

// A code listed twice is reported twice, and 87 is left out because it is not held.
TEST(PressedKeys, CollectKeepsTheGivenOrderAndRepeats) {
    FakeInput input;
    input.held = {32, 9};
    const std::uint16_t sequence[] = {9, 87, 32, 9};
    EXPECT_EQ(collect_pressed_keys(input, sequence), (std::vector<std::uint16_t>{9, 32, 9}));
}

}  // namespace
}  // namespace qel::infra
