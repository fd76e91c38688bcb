#pragma once
// The built front end as the executable carries it: every file Brotli-compressed, found by the path a page
// requests, with the digests the content security policy needs. The tables are generated at build time from
// the front-end build folder and live in static storage; nothing here allocates or owns.

#include <cstddef>
#include <span>
#include <string_view>

namespace qel::config {

struct EmbeddedFile {
    std::string_view key;                     // the requested path, with its leading "/": "/index.html"
    std::span<const unsigned char> brotli;    // the file compressed with Brotli
    std::size_t size = 0;                     // the uncompressed size
    std::string_view media_type;              // "text/html", "text/javascript", ...
};

// The inline scripts of one HTML file, as CSP sources ("'sha256-…'").
struct PageDigests {
    std::string_view key;
    std::span<const std::string_view> inline_scripts;
};

// Names under which the shell offers its command entry point and its desktop marker on each page's global
// object. The front end keeps them; the build copies them here.
struct BridgeNames {
    std::string_view entry;
    std::string_view marker;
};

struct EmbeddedFiles {
    std::span<const EmbeddedFile> files;            // sorted by key in byte order
    std::span<const std::string_view> script_digests;  // one per script file, "'sha256-<base64>'"
    std::span<const PageDigests> page_digests;      // sorted by key in byte order
    BridgeNames bridge;
};

// Binary search over the sorted file map: no allocation for a lookup.
const EmbeddedFile* find_embedded_file(const EmbeddedFiles& files, std::string_view key);
// The inline-script digests of one HTML file (empty when it has none).
std::span<const std::string_view> page_script_digests(const EmbeddedFiles& files, std::string_view key);

// The front end built into this executable (generated at build time).
EmbeddedFiles embedded_front_end();

}  // namespace qel::config
