#pragma once
// A byte-preserving reader of XML documents, as the rewrite of the player's settings file needs it: every event
// carries its exact bytes, so a writer can copy whatever it does not change byte for byte.
//
// Written here rather than taken from an XML library: the libraries at hand resolve references, normalise
// attribute quoting and whitespace, merge adjacent text or re-indent on output, and each of those would change
// bytes of the player's file that the launcher has no business touching.

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

namespace qel::infra::xml {

enum class EventKind {
    start_tag,               // <name attr="v">
    end_tag,                 // </name >
    empty_tag,               // <name attr="v"/>
    text,                    // character data between markup, never holding a reference
    cdata,                   // <![CDATA[...]]>
    comment,                 // <!--...-->
    declaration,             // <?xml ...?>
    processing_instruction,  // <?target ...?>
    doctype,                 // <!DOCTYPE ...>
    reference,               // &name; or &#...; (never resolved)
};

struct Attribute {
    std::string_view name;
    std::string_view raw_value;  // the characters between the quotes, references unresolved
};

struct Event {
    EventKind kind;
    std::string_view raw;  // the event's bytes in the document
    std::string_view name;  // tags: the element name
    std::vector<Attribute> attributes;  // start and empty-element tags, in document order
};

// Any way the document is not well-formed as far as this reader checks it.
struct ParseError {};

// Reads events one at a time from a document held in memory (which must outlive the events). A UTF-8 byte-order
// mark at the very start is skipped. Refused as a parse error: bytes that are not UTF-8, malformed markup, an end
// tag that does not close the open element, a repeated attribute, an `&` not closed by `;` before the next `&`,
// `<` or the end, an unterminated comment, CDATA section or instruction, and a document that ends inside an
// element.
class Tokenizer {
public:
    explicit Tokenizer(std::string_view document);

    // The next event, nothing at the end of the document, or a parse error (after which nothing more is read).
    std::expected<std::optional<Event>, ParseError> next();

    // True when the document began with a byte-order mark.
    bool had_byte_order_mark() const { return had_bom_; }

private:
    std::expected<Event, ParseError> read_markup();
    std::expected<Event, ParseError> read_tag();
    std::expected<Event, ParseError> read_end_tag();
    std::expected<Event, ParseError> read_reference();
    Event read_text();
    std::optional<std::string_view> read_name();
    void skip_space();

    std::string_view doc_;
    std::size_t pos_ = 0;
    bool had_bom_ = false;
    bool valid_ = true;
    std::vector<std::string_view> open_;
};

}  // namespace qel::infra::xml
