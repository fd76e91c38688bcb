// The page commands are named in three lists kept by hand: the dispatcher's table, the grants, and the front
// end's api.ts. A name in one and not the others is a command that cannot be called, or one granted for nothing.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/commands/dispatcher.hpp"
#include "config/permissions.hpp"

namespace qel {
namespace {

std::set<std::string> front_end_commands() {
    std::ifstream file(std::string(QEL_SOURCE_DIR) + "/web/src/api.ts");
    std::stringstream text;
    text << file.rdbuf();
    const std::string source = text.str();
    std::set<std::string> names;
    const std::regex call(R"re(invokeCommand(?:<[^>]*>)?\(\s*"([a-z_]+)")re");
    for (auto it = std::sregex_iterator(source.begin(), source.end(), call); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1].str());
    return names;
}

TEST(CommandNames, DispatcherGrantsAndFrontEndNameTheSameCommands) {
    std::set<std::string> dispatched;
    for (const auto& row : app::command_table()) dispatched.insert(std::string(row.name));
    std::set<std::string> granted;
    for (const auto& [name, grant] : config::resolve_command_authority().grants) granted.insert(name);
    const auto called = front_end_commands();

    EXPECT_EQ(dispatched.size(), 19u);
    EXPECT_EQ(granted, dispatched);
    EXPECT_EQ(called, dispatched);
}

}  // namespace
}  // namespace qel
