#pragma once
// Parsing web addresses by the WHATWG URL rules, as browsers do, for the addresses this program must judge:
// redirect targets (resolved against the address that answered) and addresses found in service answers.
// Debian ships no WHATWG URL library, and libcurl's own parser follows RFC 3986 and differs from what a browser
// would make of the same text, so this is a small parser of our own.
//
// It covers the special schemes with a host ("http", "https", "ws", "wss", "ftp") completely: the input's outer
// spaces and inner tabs and line breaks are dropped, backslashes count as slashes, user info is split at the
// last "@", hosts are percent-decoded and lower-cased, numeric IPv4 forms (hex, octal, fewer parts) and IPv6
// literals are normalised, a port equal to the scheme's default is dropped, dot segments are removed and the
// parts are percent-encoded with their own sets. It refuses what no caller here can use, where a browser would
// accept it: "file" and non-special schemes ("mailto:", "data:", ...), and international host names, whether
// written with non-ASCII letters or in their ASCII form with "xn--" labels (telling a valid one from an invalid
// one would need the Unicode IDNA tables; such a host can never equal one of ours, and the invalid ones, which
// the standard refuses too, must not pass a check of the host's suffix).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::support {

struct Url {
    std::string scheme;    // lower case, without ":"
    std::string username;  // percent-encoded; empty when none
    std::string password;  // percent-encoded; empty when none
    std::string host;      // serialised: a lower-case domain, a dotted IPv4 address or "[...]" for IPv6
    std::optional<std::uint16_t> port;  // absent when none was written or it was the scheme's default
    std::vector<std::string> path_segments;  // percent-encoded; the path is "/" followed by them joined with "/"
    std::optional<std::string> query;        // without "?"; present and empty for a bare "?"
    std::optional<std::string> fragment;     // without "#"

    std::string path() const;
    // The whole address in its normalised form, as a browser's `href` shows it.
    std::string href() const;

    bool operator==(const Url&) const = default;
};

// Parses `input` on its own; nothing when it is not a valid absolute address of a supported scheme.
std::optional<Url> parse_url(std::string_view input);
// Parses `input` as a reference relative to `base` (an absolute address also parses on its own).
std::optional<Url> parse_url(std::string_view input, const Url& base);

// The port of the scheme ("https" 443, "http" and "ws" 80, ...), or nothing for a scheme without one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace qel::support
