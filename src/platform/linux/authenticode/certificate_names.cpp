/*
 * Reads names from a certificate's subject and decides whether a pair of names is the official
 * publisher's. A name is looked up by OID, converted to UTF-8 and then passed through the UTF-16
 * counter, which validates the text as well as measuring it. The comparison takes plain strings
 * and does no validation of its own, so absent names must be dealt with before it is called.
 */
#include "platform/linux/authenticode/certificate_names.hpp"

#include <openssl/crypto.h>
#include <openssl/objects.h>

#include "platform/linux/authenticode/openssl_handles.hpp"
#include "platform/official_signature.hpp"

namespace qel::platform {

bool is_official_publisher(std::string_view common_name, std::string_view organisation) {
    const auto same = [](std::string_view text) {
        if (text.size() != official_publisher.size()) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Folds ASCII letters only, whatever the locale: 'C' (67) becomes 67 - 65 + 97 = 99,
            // 'c'. Bytes of multi-byte characters must match exactly.
            const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
            if (fold(text[i]) != fold(official_publisher[i])) return false;
        }
        return true;
    };
    return same(common_name) && same(organisation);
}

namespace authenticode {

std::optional<std::size_t> utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (b0 < 0x80) {
            length = 1;
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            length = 2;
            cp = b0 & 0x1F;
            min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            length = 3;
            cp = b0 & 0x0F;
            min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            length = 4;
            cp = b0 & 0x07;
            min = 0x10000;
        } else {
            return std::nullopt;
        }
        // Guarantees that the continuation bytes read below exist; a sequence cut off at the end
        // is refused.
        if (utf8.size() - i < length) return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(utf8[i + k]);
            if ((b & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (b & 0x3F);
        }
        // `min` catches overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte form must
        // reach. E2 82 AC gives 2, then 0x82, then 0x20AC, which passes and counts as one unit.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        // Code points from 0x10000 up take a surrogate pair in UTF-16.
        units += cp >= 0x10000 ? 2 : 1;
        i += length;
    }
    return units;
}

std::optional<std::string> certificate_name_attribute(const X509* certificate, const char* oid) {
    if (certificate == nullptr) return std::nullopt;
    const X509_NAME* subject = X509_get_subject_name(certificate);
    AsnObjectPtr type(OBJ_txt2obj(oid, 1));
    if (subject == nullptr || !type) return std::nullopt;
    // Starting after -1 finds the first entry; further entries of the same type are ignored.
    const int index = X509_NAME_get_index_by_OBJ(subject, type.get(), -1);
    if (index < 0) return std::nullopt;
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    if (value == nullptr) return std::nullopt;

    // Converts every string kind (BMP, Universal, Teletex, ...) to UTF-8; fails on malformed input.
    unsigned char* utf8 = nullptr;
    // OpenSSL allocates the buffer on success, so it is copied and then freed; a negative length
    // leaves nothing to free.
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);

    // The string keeps an embedded NUL, whereas code reading it as a C string would see a shorter
    // name.
    if (text.find('\0') != std::string::npos) return std::nullopt;
    const auto units = utf16_length(text);
    if (!units || *units == 0 || *units > longest_name_utf16_units) return std::nullopt;
    return text;
}

}  // namespace authenticode
}  // namespace qel::platform
