#include "infrastructure/optimization/global_basic_settings.hpp"

#include <array>
#include <new>
#include <stdexcept>

#include "infrastructure/optimization/xml_tokens.hpp"
#include "support/text_rules.hpp"

namespace qel::infra {

namespace {

constexpr std::string_view format_changed = "ROBLOX_SETTINGS_FORMAT_CHANGED";

enum Target : std::size_t { cap_target = 0, quality_target = 1, no_target = 2 };

// Which target a start tag opens: names and the `name` attribute's raw value compared byte for byte.
Target target_of(const xml::Event& tag) {
    for (const auto& attribute : tag.attributes) {
        if (attribute.name != "name") continue;
        if (tag.name == "int" && attribute.raw_value == "FramerateCap") return cap_target;
        if (tag.name == "token" && attribute.raw_value == "SavedQualityLevel") return quality_target;
    }
    return no_target;
}

// The value text: Unicode White_Space trimmed at both ends, then an optional `+` and one or more ASCII digits
// that fit 32 bits without sign (leading zeros allowed).
std::optional<std::uint32_t> parse_value(std::string_view text) {
    const auto code_points = support::decode_utf8(text);
    if (!code_points) return std::nullopt;
    std::u32string_view rest(*code_points);
    while (!rest.empty() && support::is_white_space(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && support::is_white_space(rest.back())) rest.remove_suffix(1);
    if (!rest.empty() && rest.front() == U'+') rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char32_t c : rest) {
        if (c < U'0' || c > U'9') return std::nullopt;
        value = value * 10 + (c - U'0');
        if (value > 0xFFFF'FFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

struct Pass {
    std::optional<Values> new_values;
    std::string out;
    std::array<std::optional<std::uint32_t>, 2> found;
    Target open = no_target;    // a target whose start tag was read and whose value is still to come
    Target inside = no_target;  // the target element the reader is in, value read or not
    std::size_t nested = 0;     // elements open inside that target element

    Status on_event(const xml::Event& event) {
        switch (event.kind) {
            case xml::EventKind::doctype: return fail(format_changed);
            case xml::EventKind::start_tag: return on_start_tag(event);
            case xml::EventKind::end_tag: return on_end_tag(event);
            case xml::EventKind::text: return on_text(event);
            case xml::EventKind::reference:
            case xml::EventKind::cdata:
                // Inside a target element either would take part in the value the player reads, while only the
                // first text is rewritten.
                if (inside != no_target) return fail(format_changed);
                break;
            default: break;
        }
        out += event.raw;
        return {};
    }

    Status on_start_tag(const xml::Event& tag) {
        if (open != no_target) return fail(format_changed);  // an element before the target's value
        const Target target = target_of(tag);
        if (inside != no_target) {
            if (target != no_target) return fail(format_changed);
            ++nested;
        } else if (target != no_target) {
            open = target;
            inside = target;
            nested = 0;
        }
        out += tag.raw;
        return {};
    }

    Status on_end_tag(const xml::Event& tag) {
        if (open != no_target) return fail(format_changed);  // the target closed without a value
        if (inside != no_target) {
            if (nested == 0) inside = no_target;
            else --nested;
        }
        out += "</";
        out += tag.name;
        out += '>';
        return {};
    }

    Status on_text(const xml::Event& text) {
        if (open == no_target) {
            // Text after the value inside its element would be read as part of it.
            if (inside != no_target && !support::is_blank(text.raw)) return fail(format_changed);
            out += text.raw;
            return {};
        }
        const auto value = parse_value(text.raw);
        if (!value || found[open]) return fail(format_changed);
        found[open] = *value;
        if (new_values) {
            out += std::to_string(open == cap_target ? new_values->cap : new_values->quality);
        } else {
            out += text.raw;
        }
        open = no_target;
        return {};
    }
};

}  // namespace

Result<RewrittenSettings> rewrite_global_basic_settings(std::string_view document, std::optional<Values> new_values) {
    try {
        Pass pass{new_values, {}, {}};
        pass.out.reserve(document.size() + 16);
        xml::Tokenizer reader(document);
        while (true) {
            auto event = reader.next();
            if (!event) return fail(format_changed);
            if (!*event) break;
            if (auto handled = pass.on_event(**event); !handled) return fail(handled.error());
        }
        if (!pass.found[cap_target] || !pass.found[quality_target]) return fail(format_changed);
        const Values found{*pass.found[cap_target], *pass.found[quality_target]};
        // Bounds on what the file holds, whatever is about to be written.
        if (found.cap > max_framerate_cap || found.quality > max_quality_level) return fail(format_changed);
        return RewrittenSettings{std::move(pass.out), found};
    } catch (const std::bad_alloc&) {
        return fail("SETTINGS_WRITE_FAILED");
    } catch (const std::length_error&) {
        return fail("SETTINGS_WRITE_FAILED");
    }
}

}  // namespace qel::infra
