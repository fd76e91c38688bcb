/*
 * Asks the sqlite3 tool with /dev/null as its init file, so a user's own settings cannot change
 * the output format.
 */
#include "common/sqlite_cli.hpp"

#include <chrono>

#include "common/process_runner.hpp"

namespace qel::test {

std::string sqlite_query(const std::filesystem::path& file, const std::string& sql) {
    auto outcome = run_process({"/usr/bin/sqlite3", "-init", "/dev/null", file.string(), sql}, minimal_environment(),
                               std::chrono::seconds(30));
    return outcome.out;
}

}  // namespace qel::test
