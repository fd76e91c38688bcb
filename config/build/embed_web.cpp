// Build-time generator: turns the front-end build folder into a C++ source holding every file compressed with
// Brotli, the SHA-256 digests of its scripts for the content security policy, and the bridge names.
//
//   qel_embed_web <dist folder> <bridge-names.json or ""> <output .cpp>
//
// Written as a host program rather than a CMake script because the inline scripts of HTML files must be found
// and hashed byte for byte, which CMake's string handling cannot do reliably.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace fs = std::filesystem;

namespace {

struct File {
    std::string key;
    std::string bytes;
    std::string compressed;
    std::string media_type;
};

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string media_type_for(const std::string& key) {
    const auto dot = key.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : lower(key.substr(dot + 1));
    static const std::pair<const char*, const char*> table[] = {
        {"html", "text/html"},        {"htm", "text/html"},          {"js", "text/javascript"},
        {"mjs", "text/javascript"},   {"css", "text/css"},           {"json", "application/json"},
        {"map", "application/json"},  {"svg", "image/svg+xml"},      {"png", "image/png"},
        {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},        {"gif", "image/gif"},
        {"webp", "image/webp"},       {"ico", "image/x-icon"},       {"woff", "font/woff"},
        {"woff2", "font/woff2"},      {"ttf", "font/ttf"},           {"otf", "font/otf"},
        {"wasm", "application/wasm"}, {"txt", "text/plain"},         {"webmanifest", "application/manifest+json"},
    };
    for (const auto& [e, type] : table)
        if (ext == e) return type;
    return "application/octet-stream";
}

bool is_script(const std::string& key) {
    const auto type = media_type_for(key);
    return type == "text/javascript";
}

bool is_html(const std::string& key) { return media_type_for(key) == "text/html"; }

std::string sha256_source(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    const int n = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n)) + "'";
}

std::optional<std::string> compress(const std::string& bytes, bool text) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
                               bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        return std::nullopt;
    out.resize(size);
    return out;
}

// The text of every script element without a "src" attribute, as the browser hashes it (the raw characters
// between the start tag and "</script").
std::vector<std::string> inline_scripts(const std::string& html) {
    std::vector<std::string> scripts;
    const std::string low = lower(html);
    std::size_t pos = 0;
    while ((pos = low.find("<script", pos)) != std::string::npos) {
        const std::size_t after_name = pos + 7;
        if (after_name < low.size() && !std::isspace(static_cast<unsigned char>(low[after_name])) &&
            low[after_name] != '>' && low[after_name] != '/') {
            pos = after_name;
            continue;
        }
        const std::size_t tag_end = low.find('>', after_name);
        if (tag_end == std::string::npos) break;
        const std::string attributes = low.substr(after_name, tag_end - after_name);
        const std::size_t close = low.find("</script", tag_end + 1);
        if (close == std::string::npos) break;
        bool has_src = false;
        for (std::size_t a = attributes.find("src"); a != std::string::npos; a = attributes.find("src", a + 1)) {
            const bool starts = a == 0 || std::isspace(static_cast<unsigned char>(attributes[a - 1]));
            std::size_t b = a + 3;
            while (b < attributes.size() && std::isspace(static_cast<unsigned char>(attributes[b]))) ++b;
            const bool ends = b >= attributes.size() || attributes[b] == '=' || attributes[b] == '/';
            if (starts && ends) has_src = true;
        }
        if (!has_src) scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        pos = close + 8;
    }
    return scripts;
}

// A C++ string literal for any bytes: printable ASCII as is, everything else as three-digit octal escapes.
std::string literal(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

bool is_identifier(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool ok = std::isalpha(c) || c == '_' || c == '$' || (i > 0 && std::isdigit(c));
        if (!ok) return false;
    }
    return true;
}

int fail(const std::string& message) {
    std::cerr << "qel_embed_web: " << message << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return fail("usage: qel_embed_web <dist folder> <bridge-names.json> <output .cpp>");
    const fs::path dist = argv[1];
    const std::string names_path = argv[2];
    const fs::path output = argv[3];

    std::string entry;
    std::string marker;
    {
        const auto text = read_file(names_path);
        if (!text) return fail("cannot read " + names_path);
        try {
            const auto json = nlohmann::json::parse(*text);
            // The front end owns this file: both names must be there, or the page and the shell would disagree.
            entry = json.at("invoke").get<std::string>();
            marker = json.at("desktopMarker").get<std::string>();
        } catch (const std::exception& e) {
            return fail(names_path + ": " + e.what());
        }
    }
    // The names are written into the script injected into every page: only plain identifiers are accepted.
    if (!is_identifier(entry) || !is_identifier(marker) || entry == marker)
        return fail("bridge names must be two different JavaScript identifiers");

    std::vector<File> files;
    std::error_code ec;
    if (!fs::is_directory(dist, ec)) return fail(dist.string() + " is not a folder");
    for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        File file;
        file.key = "/" + fs::relative(it->path(), dist, ec).generic_string();
        const auto bytes = read_file(it->path());
        if (!bytes) return fail("cannot read " + it->path().string());
        file.bytes = *bytes;
        file.media_type = media_type_for(file.key);
        const bool text = file.media_type.starts_with("text/") || file.media_type == "application/json" ||
                          file.media_type == "image/svg+xml";
        const auto compressed = compress(file.bytes, text);
        if (!compressed) return fail("cannot compress " + file.key);
        file.compressed = *compressed;
        files.push_back(std::move(file));
    }
    if (ec) return fail("cannot list " + dist.string() + ": " + ec.message());
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
    if (std::none_of(files.begin(), files.end(), [](const File& f) { return f.key == "/index.html"; }))
        return fail(dist.string() + " holds no index.html");

    std::ostringstream out;
    out << "// Generated by qel_embed_web from " << literal(dist.generic_string()) << ". Do not edit.\n"
        << "#include \"config/embedded_files.hpp\"\n\n"
        << "namespace qel::config {\nnamespace {\n\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out << "// " << literal(files[i].key) << ": " << files[i].bytes.size() << " bytes, "
            << files[i].compressed.size() << " compressed\n"
            << "constexpr unsigned char kFile" << i << "[] = {";
        for (std::size_t b = 0; b < files[i].compressed.size(); ++b) {
            if (b % 24 == 0) out << "\n   ";
            out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(files[i].compressed[b])) << ',';
        }
        out << "\n};\n";
    }
    out << "\nconstexpr EmbeddedFile kFiles[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        out << "    {" << literal(files[i].key) << ", kFile" << i << ", " << files[i].bytes.size() << ", "
            << literal(files[i].media_type) << "},\n";
    out << "};\n\n";

    std::vector<std::string> script_digests;
    for (const auto& f : files)
        if (is_script(f.key)) script_digests.push_back(sha256_source(f.bytes));
    if (!script_digests.empty()) {
        out << "constexpr std::string_view kScriptDigests[] = {\n";
        for (const auto& d : script_digests) out << "    " << literal(d) << ",\n";
        out << "};\n\n";
    }

    std::vector<std::pair<std::string, std::size_t>> pages;
    for (const auto& f : files) {
        if (!is_html(f.key)) continue;
        const auto scripts = inline_scripts(f.bytes);
        if (scripts.empty()) continue;
        const std::size_t n = pages.size();
        out << "constexpr std::string_view kPage" << n << "[] = {\n";
        for (const auto& s : scripts) out << "    " << literal(sha256_source(s)) << ",\n";
        out << "};\n";
        pages.emplace_back(f.key, n);
    }
    if (!pages.empty()) {
        out << "constexpr PageDigests kPages[] = {\n";
        for (const auto& [key, n] : pages) out << "    {" << literal(key) << ", kPage" << n << "},\n";
        out << "};\n\n";
    }

    out << "}  // namespace\n\nEmbeddedFiles embedded_front_end() {\n"
        << "    return EmbeddedFiles{kFiles, "
        << (script_digests.empty() ? "{}" : "kScriptDigests") << ", " << (pages.empty() ? "{}" : "kPages") << ", "
        << "BridgeNames{" << literal(entry) << ", " << literal(marker) << "}};\n}\n\n}  // namespace qel::config\n";

    const std::string text = out.str();
    if (const auto existing = read_file(output); existing && *existing == text) return 0;
    fs::create_directories(output.parent_path(), ec);
    const fs::path temp = output.string() + ".tmp";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file << text;
        if (!file.flush()) return fail("cannot write " + temp.string());
    }
    fs::rename(temp, output, ec);
    if (ec) return fail("cannot write " + output.string() + ": " + ec.message());
    return 0;
}
