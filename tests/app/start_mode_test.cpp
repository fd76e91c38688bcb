/*
 * Holds `select_start_mode` against a table of command lines. In it, `--smoke-check` wins wherever
 * it stands, while `--setup-roblox` counts only as the sole argument after the program name. Both
 * must match exactly, case included; the other lines start the desktop.
 */
#include "app/startup/start_mode.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace qel::app {
namespace {

TEST(StartMode, CommandLineTable) {
    struct Case {
        std::vector<std::string_view> line;
        StartMode mode;
    };
    const Case cases[] = {
        {{"qel"}, StartMode::desktop},
        {{"qel", "--setup-roblox"}, StartMode::installer},
        {{"qel", "--setup-roblox", "--smoke-check"}, StartMode::smoke_check},
        {{"qel", "--smoke-check", "--setup-roblox"}, StartMode::smoke_check},
        {{"qel", "--setup-roblox", "other"}, StartMode::desktop},
        {{"qel", "a", "b", "--smoke-check"}, StartMode::smoke_check},
        {{"--smoke-check"}, StartMode::smoke_check},
        {{"qel", "--Smoke-Check"}, StartMode::desktop},
        {{"qel", "--smoke-check=1"}, StartMode::desktop},
        {{"qel", "--SETUP-ROBLOX"}, StartMode::desktop},
        {{"qel", "ignored"}, StartMode::desktop},
    };
    for (const auto& c : cases) {
        // `back()` needs at least one entry, so each line in the table must have one.
        EXPECT_EQ(select_start_mode(c.line), c.mode) << c.line.size() << " " << c.line.back();
    }
}

}  // namespace
}  // namespace qel::app
