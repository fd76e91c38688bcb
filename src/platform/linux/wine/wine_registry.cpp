/*
 * Reads a Wine registry hive and hands back a snapshot of the requested keys and values. Both
 * entry points drive one HiveParser: the text version feeds it in one piece, the file version in
 * blocks as they are read, and finish() then builds the snapshot. Bytes are gathered into lines,
 * and each line is taken as the header, part of a byte list, a section or a value, depending on
 * the state left by the lines before it. The first failure sticks: the rest of the input is
 * ignored and the snapshot is unreadable, without partial keys.
 */
#include "platform/linux/wine/wine_registry.hpp"
#include "support/text_rules.hpp"
#include "support/unique_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::platform {

namespace {

constexpr std::string_view hive_header = "WINE REGISTRY Version 2";

bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }

std::string_view trim_leading(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    return text.substr(i);
}

// Drops a carriage return as well, so that CRLF line ends parse like plain ones; lines are split
// at the newline alone.
std::string_view trim_trailing(std::string_view text) {
    while (!text.empty() && (is_blank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The result is -1 for anything but a hex digit, so callers use its sign to find where the digits
// end.
int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Code points above 0xFFFF become a surrogate pair: U+1F600 leaves 0xF600 after the subtraction,
// which splits into 0xD83D and 0xDE00.
void append_unit_utf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

// One UTF-8 character starting at `i`; a byte that does not begin a well-formed sequence stands for U+FFFD.
char32_t take_utf8(std::string_view text, std::size_t& i) {
    // Read as unsigned: where char is signed, bytes from 0x80 up would be negative and miss the
    // range tests below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // Stays 0 for a lead byte no branch accepts (0x80 to 0xC1, 0xF5 and up), which marks it
    // malformed below.
    std::size_t length = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
    }
    // The length is checked first, so the loop cannot read a continuation byte past the end of the
    // text.
    bool ok = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; ok && k < length; ++k) {
        ok = (byte(i + k) & 0xC0) == 0x80;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Refuses overlong forms, values beyond U+10FFFF and encoded surrogates. Overlong two-byte
    // forms are already out, as leads 0xC0 and 0xC1 are not accepted.
    ok = ok && !((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                 (cp >= 0xD800 && cp <= 0xDFFF));
    if (!ok) {
        // Only the lead byte is consumed, so decoding resumes at the very next byte. The bytes E0
        // 80 80 therefore give three U+FFFD, one for the overlong lead and one for each stray
        // continuation byte.
        ++i;
        return 0xFFFD;
    }
    i += length;
    return cp;
}

// A quoted text from `pos` (just after the opening quote or bracket) up to the unescaped `end_char`, which `pos`
// is left after. Nothing when the line ends first.
std::optional<std::u16string> parse_escaped(std::string_view line, std::size_t& pos, char end_char) {
    std::u16string out;
    while (pos < line.size()) {
        const char c = line[pos];
        if (c == end_char) {
            ++pos;
            return out;
        }
        if (c != '\\') {
            append_unit_utf16(out, take_utf8(line, pos));
            continue;
        }
        ++pos;
        // A backslash that ends the line has nothing to escape, so the text counts as
        // unterminated.
        if (pos >= line.size()) return std::nullopt;
        const char e = line[pos];
        switch (e) {
            case 'a': out += u'\a'; ++pos; continue;
            case 'b': out += u'\b'; ++pos; continue;
            case 'e': out += char16_t{0x1B}; ++pos; continue;
            case 'f': out += u'\f'; ++pos; continue;
            case 'n': out += u'\n'; ++pos; continue;
            case 'r': out += u'\r'; ++pos; continue;
            case 't': out += u'\t'; ++pos; continue;
            case 'v': out += u'\v'; ++pos; continue;
            case 'x': {
                ++pos;
                // Without a hex digit after it, \x stands for a plain x, and the character at
                // `pos` is then read as usual.
                if (pos >= line.size() || hex_value(line[pos]) < 0) {
                    out += u'x';
                    continue;
                }
                unsigned unit = 0;
                // Takes as many digits as it can, up to four: \x41g is the unit 0x41 and then g,
                // while \x41bc is the single unit 0x41BC. A character beyond U+FFFF needs two such
                // escapes, one for each surrogate.
                for (int digits = 0; digits < 4 && pos < line.size() && hex_value(line[pos]) >= 0; ++digits) {
                    unit = unit * 16 + static_cast<unsigned>(hex_value(line[pos++]));
                }
                out += static_cast<char16_t>(unit);
                continue;
            }
            default:
                break;
        }
        // Up to three octal digits make one unit, so \101 is 65, the letter A, and the largest,
        // \777, is 511.
        if (e >= '0' && e <= '7') {
            unsigned unit = 0;
            for (int digits = 0; digits < 3 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7'; ++digits) {
                unit = unit * 8 + static_cast<unsigned>(line[pos++] - '0');
            }
            out += static_cast<char16_t>(unit);
            continue;
        }
        // Any other escaped character, the end character and the backslash included, stands for itself.
        append_unit_utf16(out, take_utf8(line, pos));
    }
    return std::nullopt;
}

// Lays the units out as the little-endian bytes of a string value, so that registry_string_text
// does the conversion; if that gives nothing, the result is empty.
std::string utf16_to_utf8_lossy(const std::u16string& units) {
    RegistryValue as_value{"", registry_type_string, {}};
    as_value.data.reserve(units.size() * 2);
    for (const char16_t unit : units) {
        // Zero units would be cut off as terminators; key and value names never hold them in a sane hive, and a
        // name with one can match nothing the launcher asks for.
        const char16_t kept = unit == 0 ? u'\uFFFD' : unit;
        as_value.data.push_back(static_cast<std::uint8_t>(kept & 0xFF));
        as_value.data.push_back(static_cast<std::uint8_t>(kept >> 8));
    }
    return registry_string_text(as_value).value_or(std::string());
}

// Gives quoted text the byte form of registry string data, low byte first with a closing zero
// unit: the text A becomes 41 00 00 00.
std::vector<std::uint8_t> utf16_bytes_with_terminator(const std::u16string& units) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(units.size() * 2 + 2);
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// "(N):" after "str" or "hex": the type number in hex.
std::optional<std::uint32_t> parse_type_suffix(std::string_view data, std::size_t& pos) {
    if (pos >= data.size() || data[pos] != '(') return std::nullopt;
    ++pos;
    std::uint64_t type = 0;
    std::size_t digits = 0;
    while (pos < data.size() && hex_value(data[pos]) >= 0) {
        type = type * 16 + static_cast<unsigned>(hex_value(data[pos++]));
        // A ninth digit is refused, so the number fits 32 bits when it is narrowed at the end. On
        // failure `pos` may have moved, which is harmless as callers then give up on the hive.
        if (++digits > 8) return std::nullopt;
    }
    if (digits == 0 || data.substr(pos, 2) != "):") return std::nullopt;
    pos += 2;
    return static_cast<std::uint32_t>(type);
}

// What one line of a byte list says about the next: `done` ends the value, `continues` means a
// backslash closed the line, and `malformed` makes the hive unreadable.
enum class HexList { done, continues, malformed };

// Comma-separated bytes of one or two hex digits; a trailing backslash continues the list on the next line.
HexList parse_hex_list(std::string_view text, std::vector<std::uint8_t>& bytes) {
    std::size_t pos = 0;
    const auto skip_blanks = [&] {
        while (pos < text.size() && is_blank(text[pos])) ++pos;
    };
    for (;;) {
        skip_blanks();
        // Reached with an empty list or after a trailing comma; both are accepted, so `hex:` alone
        // is a value of zero bytes.
        if (pos >= text.size()) return HexList::done;
        if (text[pos] == '\\') {
            ++pos;
            skip_blanks();
            return pos >= text.size() ? HexList::continues : HexList::malformed;
        }
        if (hex_value(text[pos]) < 0) return HexList::malformed;
        unsigned byte = static_cast<unsigned>(hex_value(text[pos++]));
        if (pos < text.size() && hex_value(text[pos]) >= 0) {
            byte = byte * 16 + static_cast<unsigned>(hex_value(text[pos++]));
        }
        bytes.push_back(static_cast<std::uint8_t>(byte));
        skip_blanks();
        if (pos >= text.size()) return HexList::done;
        if (text[pos] == ',') {
            // After a comma the loop may meet another byte, a backslash or the end. A backslash
            // straight after a byte, without a comma, is left for the top of the loop to handle.
            ++pos;
        } else if (text[pos] != '\\') {
            return HexList::malformed;
        }
    }
}

// Line-driven state machine for one hive. It is used once: feed() any number of times, then
// finish(), which moves the collected keys out.
class HiveParser {
public:
    HiveParser(std::span<const std::string> key_paths, std::span<const std::string> value_names)
        : wanted_(key_paths.begin(), key_paths.end()),
          wanted_values_(value_names.begin(), value_names.end()),
          exists_(wanted_.size(), false),
          keys_(wanted_.size()) {}

    // A chunk may end anywhere, even inside a character, because a line is decoded only once it is
    // complete; the unfinished part waits in `line_` for the next call.
    void feed(std::string_view chunk) {
        while (!chunk.empty() && !failed_) {
            const auto newline = chunk.find('\n');
            const auto part_of_line = chunk.substr(0, newline);
            // The line is cut at the limit rather than refused here, since whether the loss
            // matters depends on where the line stands; handle_line() decides that.
            if (line_.size() + part_of_line.size() > max_wine_hive_line_bytes) truncated_ = true;
            const std::size_t room = max_wine_hive_line_bytes - std::min(line_.size(), max_wine_hive_line_bytes);
            line_.append(part_of_line.substr(0, room));
            if (newline == std::string_view::npos) return;
            finish_line();
            chunk.remove_prefix(newline + 1);
        }
    }

    RegistrySnapshot finish() {
        // The last line may lack a newline and is then still waiting in `line_`.
        if (!failed_ && (!line_.empty() || truncated_)) finish_line();
        // Empty input never showed a header, and a byte list still waiting for its next line is
        // incomplete; both make the hive unreadable.
        if (!failed_ && (!header_seen_ || continuing_)) failed_ = true;

        RegistrySnapshot snapshot;
        if (failed_) {
            snapshot.state = RegistryStoreState::unreadable;
            return snapshot;
        }
        snapshot.state = RegistryStoreState::ok;
        for (std::size_t i = 0; i < wanted_.size(); ++i) {
            // Keys come out in the order and spelling of the request, not of the hive; one that
            // was not found is left out.
            if (exists_[i]) snapshot.keys.emplace_back(wanted_[i], std::move(keys_[i]));
        }
        return snapshot;
    }

private:
    void finish_line() {
        // A truncated line keeps only its beginning; it is usable where only that beginning matters.
        handle_line(trim_trailing(line_), truncated_);
        // Cleared only after handling, because handle_line() works on a view into `line_`.
        line_.clear();
        truncated_ = false;
    }

    // The order of the tests matters. A continuation is checked before comments and sections, so
    // inside a byte list a line starting with ; or [ is malformed data, while a blank line simply
    // ends the list.
    void handle_line(std::string_view line, bool truncated) {
        if (!header_seen_) {
            // Only trailing blanks and a carriage return have been trimmed, so anything in front
            // of the header, a blank line included, fails the hive.
            if (truncated || line != hive_header) {
                failed_ = true;
            } else {
                header_seen_ = true;
            }
            return;
        }
        if (continuing_) {
            if (truncated) {
                failed_ = true;
                return;
            }
            continue_hex(trim_leading(line));
            return;
        }
        line = trim_leading(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') return;
        if (line[0] == '[') {
            // A cut section line fails the hive even if the key was not asked for, as its name may
            // be incomplete and the lines below it could not be assigned.
            if (truncated) {
                failed_ = true;
                return;
            }
            section(line);
            return;
        }
        // Lines outside the keys asked for are not needed; Wine's loader skips what it cannot read there too.
        if (current_ < 0) return;
        // Inside a requested key nothing may be skipped: a value that cannot be read in full would
        // otherwise look like one that is absent.
        if (truncated || (line[0] != '@' && line[0] != '"')) {
            failed_ = true;
            return;
        }
        value(line);
    }

    // Makes `current_` point at the requested key this section belongs to, or at none. Whatever
    // follows the closing bracket, such as the timestamp, is ignored.
    void section(std::string_view line) {
        std::size_t pos = 1;
        const auto name_units = parse_escaped(line, pos, ']');
        if (!name_units) {
            failed_ = true;
            return;
        }
        const std::string name = utf16_to_utf8_lossy(*name_units);
        // Reset first, so that the values of a section nobody asked for do not land in the key
        // before it.
        current_ = -1;
        // Runs through all requested keys, since one section can prove several of them. With
        // Software\Foo requested, the section Software\Foo\Bar shows that it exists, while
        // Software\Foobar does not, because the next character is no backslash.
        for (std::size_t i = 0; i < wanted_.size(); ++i) {
            const std::string& wanted = wanted_[i];
            if (support::equals_ascii_ignoring_case(name, wanted)) {
                exists_[i] = true;
                if (current_ < 0) current_ = static_cast<int>(i);
            } else if (name.size() > wanted.size() && name[wanted.size()] == '\\' &&
                       support::equals_ascii_ignoring_case(std::string_view(name).substr(0, wanted.size()), wanted)) {
                // A key whose subkeys have sections exists even when it has no section of its own.
                exists_[i] = true;
            }
        }
    }

    // Expects a line starting with @ or a quote, inside a requested key; handle_line() ensures
    // both. The default value, written @, gets an empty name.
    void value(std::string_view line) {
        std::size_t pos = 0;
        std::string name;
        if (line[0] == '@') {
            pos = 1;
        } else {
            pos = 1;
            const auto units = parse_escaped(line, pos, '"');
            if (!units) {
                failed_ = true;
                return;
            }
            name = utf16_to_utf8_lossy(*units);
        }
        std::string_view rest = trim_leading(line.substr(pos));
        if (rest.empty() || rest[0] != '=') {
            failed_ = true;
            return;
        }
        rest = trim_leading(rest.substr(1));

        // The data of every value is read, so that a malformed one still makes the hive unreadable, but only the
        // values asked for are kept: a key of millions of values costs no more memory than one of two.
        keep_ = is_wanted_value(name);
        // `name` is moved away here, so `keep_` has to be decided before this line.
        RegistryValue parsed{std::move(name), 0, {}};
        std::size_t at = 0;
        if (rest.starts_with('"') || rest.starts_with("str(")) {
            parsed.type = registry_type_string;
            if (rest.starts_with("str(")) {
                // Index 3 is the opening parenthesis; after the suffix `at` stands where the
                // quoted text must begin, so str(2):"x" yields type 2 and the text x.
                at = 3;
                const auto type = parse_type_suffix(rest, at);
                if (!type) {
                    failed_ = true;
                    return;
                }
                parsed.type = *type;
            }
            if (at >= rest.size() || rest[at] != '"') {
                failed_ = true;
                return;
            }
            ++at;
            const auto units = parse_escaped(rest, at, '"');
            // Only blanks may follow the closing quote.
            if (!units || !trim_leading(rest.substr(at)).empty()) {
                failed_ = true;
                return;
            }
            parsed.data = utf16_bytes_with_terminator(*units);
            store(std::move(parsed));
        } else if (rest.starts_with("dword:")) {
            const auto digits = rest.substr(6);
            // At most eight digits, so the number cannot overflow 32 bits; fewer are accepted and
            // read as a smaller number.
            if (digits.empty() || digits.size() > 8) {
                failed_ = true;
                return;
            }
            std::uint32_t number = 0;
            for (const char c : digits) {
                if (hex_value(c) < 0) {
                    failed_ = true;
                    return;
                }
                number = number * 16 + static_cast<std::uint32_t>(hex_value(c));
            }
            parsed.type = registry_type_dword;
            // Stored low byte first, as the registry keeps it: dword:00000102 becomes 02 01 00 00.
            for (int shift = 0; shift < 32; shift += 8) {
                parsed.data.push_back(static_cast<std::uint8_t>(number >> shift));
            }
            store(std::move(parsed));
        } else if (rest.starts_with("hex:") || rest.starts_with("hex(")) {
            at = 3;
            parsed.type = registry_type_binary;
            if (rest[at] == '(') {
                const auto type = parse_type_suffix(rest, at);
                if (!type) {
                    failed_ = true;
                    return;
                }
                parsed.type = *type;
            } else {
                ++at;
            }
            // The value is parked in a member because its list may run over several lines. The
            // first piece takes the same path as the later ones.
            pending_ = std::move(parsed);
            continue_hex(rest.substr(at));
        } else {
            failed_ = true;
        }
    }

    // Adds one line's bytes to `pending_` and stores the value once the list ends. Called by
    // value() for the first line and by handle_line() for the others.
    void continue_hex(std::string_view text) {
        const HexList outcome = parse_hex_list(text, pending_.data);
        // Bytes of an unwanted value are dropped after each line, so they are checked but do not
        // pile up.
        if (!keep_) {
            pending_.data.clear();
        } else if (pending_.data.size() > max_wine_hive_line_bytes) {
            // A value asked for holds no more than one line could give it.
            failed_ = true;
            return;
        }
        switch (outcome) {
            case HexList::done:
                continuing_ = false;
                store(std::move(pending_));
                pending_ = {};
                break;
            case HexList::continues:
                continuing_ = true;
                break;
            case HexList::malformed:
                failed_ = true;
                break;
        }
    }

    bool is_wanted_value(std::string_view name) const {
        return std::any_of(wanted_values_.begin(), wanted_values_.end(),
                           [&](const std::string& wanted) { return support::equals_ascii_ignoring_case(name, wanted); });
    }

    // Only values asked for are kept. A value named twice in one key keeps its last data (and its first place),
    // as loading the hive into Wine would.
    void store(RegistryValue parsed) {
        // `keep_` was set when the value's first line was read and holds through its continuation
        // lines.
        if (!keep_) return;
        // `current_` is not negative here: value() runs only inside a requested key, and no
        // section line is read while a list continues.
        auto& values = keys_[static_cast<std::size_t>(current_)].values;
        for (RegistryValue& kept : values) {
            if (support::equals_ascii_ignoring_case(kept.name, parsed.name)) {
                kept = std::move(parsed);
                return;
            }
        }
        values.push_back(std::move(parsed));
    }

    // `wanted_`, `exists_` and `keys_` run in parallel: one index means the same requested key in
    // each of them.
    std::vector<std::string> wanted_;
    std::vector<std::string> wanted_values_;  // names of the values kept, in any ASCII case
    std::vector<bool> exists_;
    std::vector<RegistryKey> keys_;
    int current_ = -1;  // index of the requested key whose section is being read
    bool header_seen_ = false;
    bool failed_ = false;
    bool continuing_ = false;  // the next line continues `pending_`'s byte list
    RegistryValue pending_;
    bool keep_ = false;  // the value being read is one asked for
    std::string line_;
    // Set when `line_` lost characters to the length limit; cleared with it after each line.
    bool truncated_ = false;
};

}  // namespace

RegistrySnapshot parse_wine_hive(std::string_view text, std::span<const std::string> key_paths,
                                 std::span<const std::string> value_names) {
    HiveParser parser(key_paths, value_names);
    parser.feed(text);
    return parser.finish();
}

// Tells a hive that is not there (`missing`) from one that cannot be used (`unreadable`), so a
// permission error is not mistaken for an empty registry.
RegistrySnapshot read_wine_hive(const std::filesystem::path& file, std::span<const std::string> key_paths,
                                std::span<const std::string> value_names, std::uint64_t max_bytes) {
    RegistrySnapshot unreadable{RegistryStoreState::unreadable, {}};
    // Non-blocking so that a pipe put in the hive's place cannot stall the caller.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return RegistrySnapshot{RegistryStoreState::missing, {}};
        return unreadable;
    }
    const support::UniqueFd closer(fd);

    struct stat info {};
    // Checked on the open descriptor, so the answer concerns the very file that is read below,
    // even if the path is replaced meanwhile. Directories, pipes and devices are refused.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > max_bytes) {
        return unreadable;
    }

    HiveParser parser(key_paths, value_names);
    std::vector<char> buffer(64 * 1024);
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            // A signal that interrupts the read is no error; the read is tried again.
            if (errno == EINTR) continue;
            return unreadable;
        }
        if (got == 0) break;
        total += static_cast<std::uint64_t>(got);
        if (total > max_bytes) return unreadable;  // grew while being read
        parser.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    return parser.finish();
}

std::filesystem::path wine_hive_file(const std::filesystem::path& prefix, RegistryRoot root) {
    return prefix / (root == RegistryRoot::current_user ? "user.reg" : "system.reg");
}

}  // namespace qel::platform
