#pragma once
// The sqlite3 command-line tool as the oracle of a database file.

#include <filesystem>
#include <string>

namespace qel::test {

// Runs one statement (or several) with the sqlite3 tool, bounded in time, and gives its standard output.
std::string sqlite_query(const std::filesystem::path& file, const std::string& sql);

}  // namespace qel::test
