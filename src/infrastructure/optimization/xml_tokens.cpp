/*
 * Splits a document into events that are views of its own bytes, so the raw views written out in
 * order give the document back, less its byte-order mark. The constructor checks the encoding
 * once; next then looks at one byte and hands over to the reader for text, a reference or markup,
 * which starts at pos_ and leaves it just past what it took. open_ holds the names of the elements
 * not yet closed, pushed by start tags and popped by end tags. The first error clears valid_,
 * after which next reports nothing but errors.
 */
#include "infrastructure/optimization/xml_tokens.hpp"

#include <algorithm>

#include "support/text_rules.hpp"

namespace qel::infra::xml {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ASCII letters, '_' and ':' start a name; any byte of a multi-byte UTF-8 sequence is taken as a name character
// (the document is already known to be UTF-8), which is wider than XML's table but never splits a character.
bool is_name_start(char c) {
    // Where char is signed, bytes from 0x80 up are negative, so the comparisons need the unsigned
    // value.
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || byte == '_' || byte == ':' ||
           byte >= 0x80;
}

bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A reference's body (between `&` and `;`): a name, or `#` and decimal digits, or `#x` and hexadecimal digits.
bool is_reference_body(std::string_view body) {
    if (body.empty()) return false;
    // Only the form is checked, as references are never resolved: `#48` and `#x30` pass, while
    // `#`, `#x` and `#X30` do not.
    if (body[0] == '#') {
        std::string_view digits = body.substr(1);
        const bool hex = !digits.empty() && digits[0] == 'x';
        if (hex) digits.remove_prefix(1);
        if (digits.empty()) return false;
        return std::all_of(digits.begin(), digits.end(), [hex](char c) {
            return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        });
    }
    return is_name_start(body[0]) && std::all_of(body.begin() + 1, body.end(), is_name_char);
}

// Every `&` in an attribute value opens a reference closed by `;`; `<` may not appear.
bool is_attribute_value(std::string_view value) {
    if (value.find('<') != std::string_view::npos) return false;
    for (std::size_t amp = value.find('&'); amp != std::string_view::npos; amp = value.find('&', amp + 1)) {
        // Stopping at `&` as well keeps an unclosed reference from borrowing a later `;`. In
        // `a&amp;b` amp is 1 and end is 5, so the body is the 3 characters `amp`; in `&a&b;` the
        // search stops at the second `&` and the value is refused.
        const std::size_t end = value.find_first_of(";&", amp + 1);
        if (end == std::string_view::npos || value[end] != ';') return false;
        if (!is_reference_body(value.substr(amp + 1, end - amp - 1))) return false;
    }
    return true;
}

}  // namespace

Tokenizer::Tokenizer(std::string_view document) : doc_(document) {
    // Taken off before anything is read, so that position 0 is the first real character and the
    // mark never turns up in a text event.
    if (doc_.starts_with(byte_order_mark)) {
        doc_.remove_prefix(byte_order_mark.size());
        had_bom_ = true;
    }
    // A constructor has no result to carry the error, so it is kept here and reported by the first
    // call of next.
    valid_ = support::is_valid_utf8(doc_);
}

std::expected<std::optional<Event>, ParseError> Tokenizer::next() {
    if (!valid_) return std::unexpected(ParseError{});
    if (pos_ >= doc_.size()) {
        // A document cut off inside an element is not the file the player wrote.
        if (!open_.empty()) {
            valid_ = false;
            return std::unexpected(ParseError{});
        }
        // Neither pos_ nor valid_ changes here, so further calls at the end give nothing again.
        return std::optional<Event>{};
    }
    std::expected<Event, ParseError> event;
    switch (doc_[pos_]) {
        case '<': event = read_markup(); break;
        case '&': event = read_reference(); break;
        default: event = read_text(); break;
    }
    // A reader that fails may leave pos_ in the middle of a tag; clearing valid_ is what stops a
    // later call from resuming there.
    if (!event) {
        valid_ = false;
        return std::unexpected(ParseError{});
    }
    return std::optional<Event>(std::move(*event));
}

void Tokenizer::skip_space() {
    while (pos_ < doc_.size() && is_space(doc_[pos_])) ++pos_;
}

std::optional<std::string_view> Tokenizer::read_name() {
    const std::size_t start = pos_;
    if (pos_ >= doc_.size() || !is_name_start(doc_[pos_])) return std::nullopt;
    ++pos_;
    while (pos_ < doc_.size() && is_name_char(doc_[pos_])) ++pos_;
    return doc_.substr(start, pos_ - start);
}

Event Tokenizer::read_text() {
    const std::size_t start = pos_;
    // With no further markup the search gives npos, which min turns into the document's end. The
    // text is never empty, because next comes here only when the current byte is neither `<` nor
    // `&`.
    const std::size_t end = std::min(doc_.find_first_of("<&", pos_), doc_.size());
    pos_ = end;
    return Event{EventKind::text, doc_.substr(start, end - start), {}, {}};
}

std::expected<Event, ParseError> Tokenizer::read_reference() {
    const std::size_t start = pos_;
    const std::size_t end = doc_.find_first_of(";&<", pos_ + 1);
    if (end == std::string_view::npos || doc_[end] != ';') return std::unexpected(ParseError{});
    if (!is_reference_body(doc_.substr(start + 1, end - start - 1))) return std::unexpected(ParseError{});
    pos_ = end + 1;
    return Event{EventKind::reference, doc_.substr(start, pos_ - start), {}, {}};
}

std::expected<Event, ParseError> Tokenizer::read_markup() {
    const std::size_t start = pos_;
    const std::string_view rest = doc_.substr(pos_);
    // Markup that runs to a fixed terminator: its kind, and where its body begins.
    const auto delimited = [&](EventKind kind, std::size_t body, std::string_view terminator)
        -> std::expected<Event, ParseError> {
        // The search starts after the opening characters, so these cannot serve as part of the
        // terminator: `<!-->` is an unclosed comment, not a complete one.
        const std::size_t end = doc_.find(terminator, start + body);
        if (end == std::string_view::npos) return std::unexpected(ParseError{});
        pos_ = end + terminator.size();
        return Event{kind, doc_.substr(start, pos_ - start), {}, {}};
    };
    if (rest.starts_with("<!--")) return delimited(EventKind::comment, 4, "-->");
    if (rest.starts_with("<![CDATA[")) return delimited(EventKind::cdata, 9, "]]>");
    // Refused wherever it stands by the rewrite, so only its start needs to be told apart; its end is the first
    // `>` (an internal subset is not parsed).
    if (rest.starts_with("<!DOCTYPE")) return delimited(EventKind::doctype, 9, ">");
    // Must follow the three tests above, which share this prefix; what is left, such as
    // `<!ELEMENT`, is refused.
    if (rest.starts_with("<!")) return std::unexpected(ParseError{});
    if (rest.starts_with("<?")) {
        pos_ = start + 2;
        const auto target = read_name();
        if (!target) return std::unexpected(ParseError{});
        // The target must end at white space or at the terminator, so `<?a+b?>` is refused.
        if (pos_ < doc_.size() && !is_space(doc_[pos_]) && !doc_.substr(pos_).starts_with("?>"))
            return std::unexpected(ParseError{});
        // read_name takes the whole target, so `<?xml-stylesheet ...?>` counts as an instruction
        // and not as the declaration.
        const EventKind kind = *target == "xml" ? EventKind::declaration : EventKind::processing_instruction;
        return delimited(kind, pos_ - start, "?>");
    }
    if (rest.starts_with("</")) return read_end_tag();
    return read_tag();
}

std::expected<Event, ParseError> Tokenizer::read_tag() {
    const std::size_t start = pos_;
    ++pos_;
    const auto name = read_name();
    if (!name) return std::unexpected(ParseError{});
    Event event{EventKind::start_tag, {}, *name, {}};
    while (true) {
        // Remembered so that the loop can tell whether any white space stood before the next
        // attribute: `<a b="1"c="2">` is refused, while `<a b="1">` needs none before its `>`.
        const std::size_t before_space = pos_;
        skip_space();
        if (pos_ >= doc_.size()) return std::unexpected(ParseError{});
        if (doc_[pos_] == '>') {
            ++pos_;
            // Only this form opens an element. The `/>` form below pushes nothing, because no end
            // tag will come to pop it.
            open_.push_back(*name);
            break;
        }
        if (doc_.substr(pos_).starts_with("/>")) {
            pos_ += 2;
            event.kind = EventKind::empty_tag;
            break;
        }
        if (pos_ == before_space) return std::unexpected(ParseError{});  // attributes are separated by space
        const auto key = read_name();
        if (!key) return std::unexpected(ParseError{});
        skip_space();
        if (pos_ >= doc_.size() || doc_[pos_] != '=') return std::unexpected(ParseError{});
        ++pos_;
        skip_space();
        if (pos_ >= doc_.size() || (doc_[pos_] != '"' && doc_[pos_] != '\'')) return std::unexpected(ParseError{});
        const char quote = doc_[pos_];
        // Looking for the same quote that opened the value lets `>` and the other kind of quote
        // stand inside it.
        const std::size_t close = doc_.find(quote, pos_ + 1);
        if (close == std::string_view::npos) return std::unexpected(ParseError{});
        const std::string_view value = doc_.substr(pos_ + 1, close - pos_ - 1);
        if (!is_attribute_value(value)) return std::unexpected(ParseError{});
        const bool repeated = std::any_of(event.attributes.begin(), event.attributes.end(),
                                          [&](const Attribute& attribute) { return attribute.name == *key; });
        if (repeated) return std::unexpected(ParseError{});
        event.attributes.push_back(Attribute{*key, value});
        pos_ = close + 1;
    }
    // Set last, since the tag's length is known only once its end has been found.
    event.raw = doc_.substr(start, pos_ - start);
    return event;
}

std::expected<Event, ParseError> Tokenizer::read_end_tag() {
    const std::size_t start = pos_;
    pos_ += 2;
    const auto name = read_name();
    if (!name) return std::unexpected(ParseError{});
    skip_space();
    if (pos_ >= doc_.size() || doc_[pos_] != '>') return std::unexpected(ParseError{});
    // Elements must close in the reverse of the order they opened: in `<a><b></a>` the last open
    // name is `b`, so `</a>` is refused. An end tag with nothing open is refused too.
    if (open_.empty() || open_.back() != *name) return std::unexpected(ParseError{});
    open_.pop_back();
    ++pos_;
    return Event{EventKind::end_tag, doc_.substr(start, pos_ - start), *name, {}};
}

}  // namespace qel::infra::xml
