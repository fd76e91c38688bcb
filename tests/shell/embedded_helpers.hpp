#pragma once
// A hand-made embedded file table for tests: files compressed with Brotli at test time.

#include <deque>
#include <string>
#include <vector>

#include "config/embedded_files.hpp"

namespace qel::test {

struct TestFile {
    std::string key;
    std::string content;
    std::string media_type;
};

class TestEmbeddedFiles {
public:
    explicit TestEmbeddedFiles(std::vector<TestFile> files, std::vector<std::string> script_digests = {},
                               std::vector<std::pair<std::string, std::vector<std::string>>> pages = {});
    const config::EmbeddedFiles& files() const { return files_; }
    // Replaces a file's compressed bytes, for corruption tests.
    void set_compressed(std::size_t index, std::vector<unsigned char> bytes);

private:
    std::deque<std::string> strings_;
    std::deque<std::vector<unsigned char>> blobs_;
    std::vector<config::EmbeddedFile> entries_;
    std::vector<std::string_view> digests_;
    std::deque<std::vector<std::string_view>> page_lists_;
    std::vector<config::PageDigests> pages_;
    config::EmbeddedFiles files_;
};

std::vector<unsigned char> brotli_compress(const std::string& content);

}  // namespace qel::test
