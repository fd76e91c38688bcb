/*
 * Looks up embedded files and page digests by binary search in tables that must be sorted by key
 * in byte order. Results point into the tables' own storage, so nothing is copied.
 */
#include "config/embedded_files.hpp"

#include <algorithm>

namespace qel::config {

const EmbeddedFile* find_embedded_file(const EmbeddedFiles& files, std::string_view key) {
    // lower_bound yields the first key not less than the requested one, so equality is checked
    // afterwards: "/b" among "/a" and "/c" lands on "/c".
    const auto it = std::lower_bound(files.files.begin(), files.files.end(), key,
                                     [](const EmbeddedFile& file, std::string_view k) { return file.key < k; });
    if (it == files.files.end() || it->key != key) return nullptr;
    return &*it;
}

std::span<const std::string_view> page_script_digests(const EmbeddedFiles& files, std::string_view key) {
    const auto it = std::lower_bound(files.page_digests.begin(), files.page_digests.end(), key,
                                     [](const PageDigests& page, std::string_view k) { return page.key < k; });
    if (it == files.page_digests.end() || it->key != key) return {};
    return it->inline_scripts;
}

}  // namespace qel::config
