/*
 * Builds an embedded file table in memory from plain test contents, compressing each one on the
 * way. The constructor sorts files and pages by key and copies texts and compressed bytes into
 * deques, whose elements stay in place while more are appended, so the string views taken from
 * them remain valid. The table itself is put together last, when the lists it is made from are
 * complete.
 */
#include "embedded_helpers.hpp"

#include <algorithm>

#include <brotli/encode.h>

namespace qel::test {

// The size variable goes in as the buffer's capacity and comes back as the number of bytes
// written, to which the buffer is then cut.
std::vector<unsigned char> brotli_compress(const std::string& content) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                          reinterpret_cast<const uint8_t*>(content.data()), &size, out.data());
    out.resize(size);
    return out;
}

TestEmbeddedFiles::TestEmbeddedFiles(std::vector<TestFile> files, std::vector<std::string> script_digests,
                                     std::vector<std::pair<std::string, std::vector<std::string>>> pages) {
    std::sort(files.begin(), files.end(), [](const TestFile& a, const TestFile& b) { return a.key < b.key; });
    for (const auto& f : files) {
        const auto& key = strings_.emplace_back(f.key);
        const auto& type = strings_.emplace_back(f.media_type);
        const auto& blob = blobs_.emplace_back(brotli_compress(f.content));
        entries_.push_back(config::EmbeddedFile{key, blob, f.content.size(), type});
    }
    for (const auto& d : script_digests) digests_.push_back(strings_.emplace_back(d));
    std::sort(pages.begin(), pages.end());
    for (const auto& [key, list] : pages) {
        auto& views = page_lists_.emplace_back();
        for (const auto& d : list) views.push_back(strings_.emplace_back(d));
        pages_.push_back(config::PageDigests{strings_.emplace_back(key), views});
    }
    files_ = config::EmbeddedFiles{entries_, digests_, pages_, config::BridgeNames{"__qelInvoke", "__qelDesktop"}};
}

// The index counts in key order, not in the order given to the constructor. The entry is pointed
// at the new bytes but keeps the size of the original content.
void TestEmbeddedFiles::set_compressed(std::size_t index, std::vector<unsigned char> bytes) {
    blobs_[index] = std::move(bytes);
    entries_[index].brotli = blobs_[index];
}

}  // namespace qel::test
