/*
 * Parses an absolute or relative address into a Url of normalised parts, and writes such a Url
 * back as text. Parser cleans the input, takes the scheme from the text or from the base, and then
 * moves forward through one buffer: each stage fills its part of the same Url and hands over to
 * the next, from authority or base to path, query and fragment. The scheme has to be known before
 * the authority, because a default port is dropped by comparing with it. Host text goes through
 * its own chain, which ends in an IPv6 literal, a dotted IPv4 address or a lower-case ASCII name.
 * Any stage can refuse the whole input by returning nothing.
 */
#include "support/url.hpp"

#include <array>
#include <cstddef>

#include "support/text_rules.hpp"

namespace qel::support {

namespace {

// Serves both as the list of accepted schemes and as the source of default ports. Names are
// compared exactly, so callers lower the case first.
constexpr std::array<std::pair<std::string_view, std::uint16_t>, 5> special_schemes{{
    {"ftp", 21}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}}};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The caller must have checked is_hex; any other character gives a meaningless number.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
bool is_slash(char c) { return c == '/' || c == '\\'; }  // every scheme here is special

// The percent-encode sets of the standard, each a superset of the one before.
enum class EncodeSet { fragment, query, path, userinfo };

bool in_c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7E; }

// "%" is in none of the sets, so escapes already in the input survive: "%20" stays as it is and
// does not become "%2520". The query set escapes an apostrophe but leaves a backquote; the path
// set does the reverse.
bool needs_encoding(unsigned char c, EncodeSet set) {
    if (in_c0_control_set(c)) return true;
    switch (set) {
        case EncodeSet::fragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::query:  // the special-query set
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
        case EncodeSet::path:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
                   c == '}';
        case EncodeSet::userinfo:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
                   c == '}' || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' ||
                   c == ']' || c == '^' || c == '|';
    }
    return true;
}

// Bytes at and above 0x80 are encoded one by one, which for UTF-8 input is the standard's encoding of the
// code point.
void append_encoded(std::string& out, char c, EncodeSet set) {
    // char may be signed; without the cast a byte such as 0xE9 could be negative and index outside
    // the digit table. Here it gives "%E9".
    const auto byte = static_cast<unsigned char>(c);
    if (!needs_encoding(byte, set)) {
        out += c;
        return;
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

// Decodes in a single pass: "%2541" becomes "%41" and is not decoded again. An incomplete or
// non-hex escape is copied unchanged.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// ---- hosts ----

bool is_forbidden_domain_byte(unsigned char c) {
    // A "%" still here after decoding comes from a broken or doubly encoded escape, so the host is
    // refused.
    if (c <= 0x20 || c == 0x7F || c == '%') return true;
    switch (c) {
        case '#': case '/': case ':': case '<': case '>': case '?': case '@': case '[': case '\\': case ']':
        case '^': case '|':
            return true;
        default:
            return false;
    }
}

// The result holds at least one part, even for empty text, so callers may use back() directly.
// "a." gives "a" and "". The parts are views into `text` and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// One part of an IPv4 address: decimal, "0x" hexadecimal or "0" octal. Values are capped well above 2^32 so
// that a long part cannot overflow; any such value fails the range checks after.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    unsigned radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        // A bare "0x" leaves no digits, and the loop below then reads it as 0.
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        // A lone "0" is too short to come here and stays decimal. "010" is read as 8, and "08" is
        // refused because 8 is no octal digit.
        part.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : part) {
        unsigned digit;
        if (radix == 16 && is_hex(c)) digit = static_cast<unsigned>(hex_value(c));
        else if (is_digit(c) && static_cast<unsigned>(c - '0') < radix) digit = static_cast<unsigned>(c - '0');
        else return std::nullopt;
        value = value * radix + digit;
        // From the cap of 2^40, one more hexadecimal digit stays below 2^45, so the next
        // multiplication fits easily in 64 bits.
        if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
    }
    return value;
}

// Whether the host is meant as an IPv4 address: its last label (a single trailing dot aside) is a number.
bool ends_in_number(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    // Any all-digit label counts, even one that is no valid number: "a.09" is then refused by
    // parse_ipv4 instead of passing as a name.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
        return last.substr(2).find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
    }
    return false;
}

std::optional<std::string> parse_ipv4(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    // Must precede the limit below, where more than five numbers would wrap the unsigned
    // subtraction.
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // The last number may use 5 - n bytes: one part allows values below 2^32, two below 2^24, four
    // below 256.
    const std::uint64_t last_limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= last_limit) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out += '.';
        out += std::to_string((address >> shift) & 0xFF);
    }
    return out;
}

// Takes the text between the brackets. `piece` is the next slot to fill, and `compress` is the
// slot where the pieces after "::" begin. They are stored directly behind the gap first and moved
// to the end once their number is known.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6_pieces(std::string_view input) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t i = 0;
    // Reading past the end gives a NUL, which matches no colon, full stop or hex digit, so looking
    // ahead needs no separate bounds check.
    const auto at = [&](std::size_t index) { return index < input.size() ? input[index] : '\0'; };
    const auto done = [&] { return i >= input.size(); };

    if (at(i) == ':') {
        if (at(i + 1) != ':') return std::nullopt;
        i += 2;
        // Counting one slot for the gap makes "::" stand for at least one zero piece.
        compress = ++piece;
    }
    while (!done()) {
        if (piece == 8) return std::nullopt;
        if (at(i) == ':') {
            // A second "::" would make the lengths of both gaps ambiguous.
            if (compress) return std::nullopt;
            ++i;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && !done() && is_hex(at(i))) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(i)));
            ++i;
            ++length;
        }
        if (at(i) == '.') {
            // An IPv4 address in the last two pieces.
            if (length == 0) return std::nullopt;
            // The digits just read as hexadecimal were the first decimal number, so go back and
            // read them again in base 10.
            i -= length;
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (!done()) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(i) == '.' && numbers_seen < 4) ++i;
                    else return std::nullopt;
                }
                if (done() || !is_digit(at(i))) return std::nullopt;
                while (!done() && is_digit(at(i))) {
                    const auto number = static_cast<unsigned>(at(i) - '0');
                    // Empty means no digit yet, which differs from a value of 0: another digit
                    // after a first 0 is a leading zero, as in "01", and is refused.
                    if (!ipv4_piece) ipv4_piece = number;
                    else if (*ipv4_piece == 0) return std::nullopt;
                    else ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255) return std::nullopt;
                    ++i;
                }
                // Two decimal numbers share one 16-bit piece: 192 then 168 gives 0xC0 * 0x100 +
                // 0xA8 = 0xC0A8.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (at(i) == ':') {
            ++i;
            // A single trailing colon is refused. In "1::" the second colon is still unread here,
            // so that form passes.
            if (done()) return std::nullopt;
        } else if (!done()) {
            return std::nullopt;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // Moves the pieces after the gap to the end, last one first. For "1::2", `piece` is 3 and
        // `compress` is 2, so one swap exchanges slots 7 and 2 and leaves zeros between.
        std::size_t swaps = piece - *compress;
        std::size_t index = 7;
        while (index != 0 && swaps > 0) {
            std::swap(address[index], address[*compress + swaps - 1]);
            --index;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    // The first longest run of at least two zero pieces is written as "::".
    std::optional<std::size_t> compress;
    // Starting at 1 leaves a single zero piece written as "0", and the strict comparison below
    // keeps the earlier of two equal runs.
    std::size_t best = 1;
    for (std::size_t start = 0; start < 8;) {
        if (address[start] != 0) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < 8 && address[end] == 0) ++end;
        if (end - start > best) {
            best = end - start;
            compress = start;
        }
        start = end;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (std::size_t index = 0; index < 8; ++index) {
        if (ignore_zero && address[index] == 0) continue;
        ignore_zero = false;
        if (compress == index) {
            // A piece before the run has already written its own colon, so one more completes
            // "::"; at index 0 both are needed.
            out += index == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        std::string hex;
        // The test for an empty string makes a zero piece give one "0"; other pieces get no
        // leading zeros.
        for (unsigned value = address[index]; value != 0 || hex.empty(); value >>= 4) hex.insert(hex.begin(), digits[value & 0xF]);
        out += hex;
        if (index != 7) out += ':';
    }
    out += ']';
    return out;
}

// Returns the form stored in Url::host, which for IPv6 includes the brackets.
std::optional<std::string> parse_host(std::string_view input) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return std::nullopt;
        auto pieces = parse_ipv6_pieces(input.substr(1, input.size() - 2));
        if (!pieces) return std::nullopt;
        return serialize_ipv6(*pieces);
    }
    // Decoding comes before the checks so that an escaped delimiter is judged as the byte it
    // stands for: "a%2Fb" is refused for its slash.
    std::string domain = percent_decode(input);
    for (char& c : domain) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) return std::nullopt;  // international names are not supported (see the header)
        if (is_forbidden_domain_byte(byte)) return std::nullopt;
        c = ascii_lower(c);
    }
    if (domain.empty()) return std::nullopt;
    // An "xn--" label is the ASCII form of an international name. The standard decodes it as Punycode and refuses
    // it when it does not decode, decodes to nothing or to ASCII alone, or fails the Unicode tables; one that
    // passes is an international name, which this parser refuses anyway. So every such label is refused.
    for (const std::string_view label : split_dots(domain)) {
        if (label.starts_with("xn--")) return std::nullopt;
    }
    if (ends_in_number(domain)) return parse_ipv4(domain);
    return domain;
}

// ---- the address itself ----

bool is_single_dot(std::string_view segment) { return segment == "." || equals_ascii_ignoring_case(segment, "%2e"); }

// Path encoding leaves "%" alone, so escaped dots arrive here still escaped and must count as
// dots: "/a/%2E%2e/b" becomes "/b".
bool is_double_dot(std::string_view segment) {
    return segment == ".." || equals_ascii_ignoring_case(segment, ".%2e") ||
           equals_ascii_ignoring_case(segment, "%2e.") || equals_ascii_ignoring_case(segment, "%2e%2e");
}

// Good for one run() only, since the stages advance the position and add to the same result. The
// text is an owned copy, while the base is borrowed and must outlive the parser.
class Parser {
public:
    Parser(std::string_view input, const Url* base) : base_(base) {
        // Outer C0 controls and spaces are trimmed; tabs and line breaks anywhere are dropped.
        std::size_t begin = 0;
        std::size_t end = input.size();
        while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
        while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
        for (char c : input.substr(begin, end - begin)) {
            if (c != '\t' && c != '\n' && c != '\r') text_ += c;
        }
    }

    std::optional<Url> run() {
        if (auto scheme_end = scheme_length()) {
            std::string scheme = text_.substr(0, *scheme_end);
            for (char& c : scheme) c = ascii_lower(c);
            if (!default_port(scheme)) return std::nullopt;  // "file" and non-special schemes
            url_.scheme = std::move(scheme);
            pos_ = *scheme_end + 1;
            // With a base of the same scheme, "https:page" is relative to it. Without one, or with
            // another scheme, "page" is read as the host.
            if (base_ && base_->scheme == url_.scheme && !starts_with("//")) return relative();
            skip_slashes();
            return authority();
        }
        if (!base_) return std::nullopt;
        url_.scheme = base_->scheme;
        return relative();
    }

private:
    // The length of a leading scheme ("https" in "https:..."), or nothing when the text starts without one.
    std::optional<std::size_t> scheme_length() const {
        // A slash before the colon rules out a scheme, so "/a:b" is a path. "localhost:8080" does
        // have one, "localhost", and run() refuses it.
        if (text_.empty() || !is_alpha(text_[0])) return std::nullopt;
        for (std::size_t i = 1; i < text_.size(); ++i) {
            const char c = text_[i];
            if (c == ':') return i;
            if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        }
        return std::nullopt;
    }

    bool done() const { return pos_ >= text_.size(); }
    // Only valid while done() is false.
    char current() const { return text_[pos_]; }
    bool starts_with(std::string_view prefix) const { return std::string_view(text_).substr(pos_).starts_with(prefix); }
    void skip_slashes() {
        while (!done() && is_slash(current())) ++pos_;
    }

    void copy_authority_from_base() {
        // Needs a base; only relative() calls this, and run() goes there only when there is one.
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
    }

    std::optional<Url> relative() {
        if (!done() && is_slash(current())) {
            if (pos_ + 1 < text_.size() && is_slash(text_[pos_ + 1])) {
                // Nothing has been copied from the base yet. authority() appends to the user name
                // and password and sets the port only when it is not the default, so copied values
                // would leak into the new address.
                skip_slashes();
                return authority();
            }
            copy_authority_from_base();
            // After one slash the path starts again at the root, so the base's segments are not
            // copied.
            ++pos_;
            return path();
        }
        copy_authority_from_base();
        url_.path_segments = base_->path_segments;
        url_.query = base_->query;
        // Empty input gives the base without its fragment.
        if (done()) return url_;
        if (current() == '?') return query();
        if (current() == '#') return fragment();
        url_.query.reset();
        // The base's last segment is replaced: "c" against "/a/b" gives "/a/c", and against "/a/",
        // whose last segment is empty, also "/a/c".
        if (!url_.path_segments.empty()) url_.path_segments.pop_back();
        return path();
    }

    std::optional<Url> authority() {
        std::size_t end = pos_;
        while (end < text_.size() && !is_slash(text_[end]) && text_[end] != '?' && text_[end] != '#') ++end;
        std::string_view whole = std::string_view(text_).substr(pos_, end - pos_);
        pos_ = end;

        // The last "@" separates the host, but the first ":" separates the password:
        // "a@b:c:d@host" gives user "a%40b" and password "c%3Ad".
        const std::size_t at_sign = whole.rfind('@');
        if (at_sign != std::string_view::npos) {
            const std::string_view userinfo = whole.substr(0, at_sign);
            const std::size_t colon = userinfo.find(':');
            for (char c : userinfo.substr(0, colon)) append_encoded(url_.username, c, EncodeSet::userinfo);
            if (colon != std::string_view::npos) {
                for (char c : userinfo.substr(colon + 1)) append_encoded(url_.password, c, EncodeSet::userinfo);
            }
            whole.remove_prefix(at_sign + 1);
            if (whole.empty()) return std::nullopt;
        }

        // The port starts at the first ":" outside an IPv6 literal.
        std::size_t port_colon = std::string_view::npos;
        bool in_brackets = false;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            if (whole[i] == '[') in_brackets = true;
            else if (whole[i] == ']') in_brackets = false;
            else if (whole[i] == ':' && !in_brackets) {
                port_colon = i;
                break;
            }
        }
        const std::string_view host_text = whole.substr(0, port_colon);
        if (host_text.empty()) return std::nullopt;
        auto host = parse_host(host_text);
        if (!host) return std::nullopt;
        url_.host = std::move(*host);

        if (port_colon != std::string_view::npos) {
            const std::string_view digits = whole.substr(port_colon + 1);
            // A colon with no digits, as in "host:", is accepted and means no port.
            if (!digits.empty()) {
                std::uint32_t port = 0;
                for (char c : digits) {
                    if (!is_digit(c)) return std::nullopt;
                    port = port * 10 + static_cast<std::uint32_t>(c - '0');
                    // Checking after each digit keeps the number from overflowing however many
                    // digits follow, and still allows leading zeros.
                    if (port > 65535) return std::nullopt;
                }
                if (port != default_port(url_.scheme)) url_.port = static_cast<std::uint16_t>(port);
            }
        }
        // The path start: a leading slash belongs to the path.
        if (!done() && is_slash(current())) ++pos_;
        return path();
    }

    // Starts just past the leading slash and adds to the segments already present. A segment is
    // judged only once its end is seen. With no path text it adds one empty segment, which is
    // written as "/".
    std::optional<Url> path() {
        std::string segment;
        while (true) {
            const bool at_end = done();
            const char c = at_end ? '\0' : current();
            if (at_end || is_slash(c) || c == '?' || c == '#') {
                const bool more_segments = !at_end && is_slash(c);
                if (is_double_dot(segment)) {
                    // At the root there is nothing to remove, so extra ".." segments have no
                    // effect.
                    if (!url_.path_segments.empty()) url_.path_segments.pop_back();
                    // A closing ".." or "." names a folder, and the empty segment keeps its final
                    // slash: "/a/b/.." becomes "/a/".
                    if (!more_segments) url_.path_segments.emplace_back();
                } else if (is_single_dot(segment)) {
                    if (!more_segments) url_.path_segments.emplace_back();
                } else {
                    url_.path_segments.push_back(segment);
                }
                segment.clear();
                if (at_end) return url_;
                if (c == '?') return query();
                if (c == '#') return fragment();
                ++pos_;
                continue;
            }
            append_encoded(segment, c, EncodeSet::path);
            ++pos_;
        }
    }

    std::optional<Url> query() {
        ++pos_;  // the "?"
        std::string out;
        while (!done() && current() != '#') append_encoded(out, text_[pos_++], EncodeSet::query);
        // Set even when empty, so an address ending in "?" keeps it in href(), unlike one without
        // a query.
        url_.query = std::move(out);
        if (done()) return url_;
        return fragment();
    }

    std::optional<Url> fragment() {
        // A later "#" belongs to the fragment and is kept unescaped.
        ++pos_;  // the "#"
        std::string out;
        while (!done()) append_encoded(out, text_[pos_++], EncodeSet::fragment);
        url_.fragment = std::move(out);
        return url_;
    }

    const Url* base_;
    std::string text_;
    std::size_t pos_ = 0;
    Url url_;
};

}  // namespace

std::string Url::path() const {
    std::string out;
    for (const auto& segment : path_segments) {
        out += '/';
        out += segment;
    }
    // No segments and one empty segment both give "/".
    return out.empty() ? "/" : out;
}

std::string Url::href() const {
    std::string out = scheme + "://";
    // A password alone is enough for this part: an empty user name with password "p" is written as
    // ":p@".
    if (!username.empty() || !password.empty()) {
        out += username;
        if (!password.empty()) out += ':' + password;
        out += '@';
    }
    out += host;
    if (port) out += ':' + std::to_string(*port);
    out += path();
    if (query) out += '?' + *query;
    if (fragment) out += '#' + *fragment;
    return out;
}

std::optional<Url> parse_url(std::string_view input) { return Parser(input, nullptr).run(); }

std::optional<Url> parse_url(std::string_view input, const Url& base) { return Parser(input, &base).run(); }

// Returns nothing for an unknown scheme, which run() uses as its test for support.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    for (const auto& [name, port] : special_schemes) {
        if (name == scheme) return port;
    }
    return std::nullopt;
}

}  // namespace qel::support
