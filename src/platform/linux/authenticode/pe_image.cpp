/*
 * Finds the signed parts of a PE file, extracts its PKCS#7 signature and computes the digest to
 * compare with it. read_pe_layout comes first: it checks the headers, sections and certificate
 * table against the file size, and read_signature_blob and image_digest use the resulting offsets
 * without repeating those checks. The file is read by absolute offset, so the descriptor's
 * position is neither used nor moved. Failures come back as an empty optional without a reason,
 * and an unsigned file gives the same answer as a malformed one.
 */
#include "platform/linux/authenticode/pe_image.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <openssl/asn1.h>

namespace qel::platform::authenticode {
namespace {

constexpr std::uint16_t pe32_magic = 0x10b;
constexpr std::uint16_t pe32_plus_magic = 0x20b;
constexpr std::uint32_t certificate_directory_index = 4;
constexpr std::uint16_t win_cert_type_pkcs_signed_data = 0x0002;
constexpr std::uint16_t win_cert_revision_1_0 = 0x0100;
constexpr std::uint16_t win_cert_revision_2_0 = 0x0200;
constexpr std::size_t hash_chunk_size = 1u << 20;
constexpr std::size_t section_header_size = 40;
// Offsets in the optional header, the same for PE32 and PE32+.
constexpr std::size_t size_of_headers_at = 60;
constexpr std::size_t checksum_at = 64;

// Reads exactly `out.size()` bytes at `offset`; false on an error or a short file.
bool read_exact(int fd, std::uint64_t offset, std::span<unsigned char> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // pread may deliver less than asked, so each round continues behind the bytes already
        // read. An empty span never gets here and counts as success.
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The caller makes sure that at + 1 is inside the span. The low byte comes first: 0x0b, 0x02 gives
// 0x20b.
std::uint16_t le16(std::span<const unsigned char> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Each byte is widened before its shift; as a promoted int, a top byte of 0x80 or more would be
// shifted into the sign bit.
std::uint32_t le32(std::span<const unsigned char> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

}  // namespace

std::optional<PeLayout> read_pe_layout(int fd, std::uint64_t file_size) {
    if (file_size > max_image_size) return std::nullopt;

    std::array<unsigned char, 64> dos{};
    if (file_size < dos.size() || !read_exact(fd, 0, dos)) return std::nullopt;
    if (dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
    // The field at 0x3c takes bytes 60 to 63, the last four of the 64 just read.
    const std::uint64_t pe_offset = le32(dos, 0x3c);

    // Signature (4) and file header (20); all sums below stay far from overflow because every term is at
    // most 32 bits wide and held in 64 bits.
    std::array<unsigned char, 24> file_header{};
    if (pe_offset + file_header.size() > file_size || !read_exact(fd, pe_offset, file_header)) return std::nullopt;
    if (file_header[0] != 'P' || file_header[1] != 'E' || file_header[2] != 0 || file_header[3] != 0) {
        return std::nullopt;
    }
    // Offsets within the file header are written after the 4 signature bytes that share the
    // buffer.
    const std::uint16_t section_count = le16(file_header, 4 + 2);
    const std::uint16_t optional_size = le16(file_header, 4 + 16);
    const std::uint64_t optional_offset = pe_offset + file_header.size();
    if (optional_offset + optional_size > file_size) return std::nullopt;

    std::vector<unsigned char> optional(optional_size);
    // The magic needs two bytes, so a shorter header is refused before le16 looks at it.
    if (optional_size < 2 || !read_exact(fd, optional_offset, optional)) return std::nullopt;

    std::size_t rva_count_at = 0;
    std::size_t directories_at = 0;
    switch (le16(optional, 0)) {
        case pe32_magic:
            rva_count_at = 92;
            directories_at = 96;
            break;
        case pe32_plus_magic:
            rva_count_at = 108;
            directories_at = 112;
            break;
        default:
            return std::nullopt;
    }
    // Entries are 8 bytes each, so entry 4 starts 32 bytes into the directories: at 128 for PE32,
    // at 144 for PE32+.
    const std::size_t entry_at = directories_at + certificate_directory_index * 8;
    // This one bound also covers the fixed fields read below, since the count, SizeOfHeaders and
    // the checksum all lie before the directories.
    if (optional.size() < entry_at + 8) return std::nullopt;
    if (le32(optional, rva_count_at) <= certificate_directory_index) return std::nullopt;

    PeLayout layout;
    layout.file_size = file_size;
    layout.checksum_offset = optional_offset + checksum_at;
    layout.certificate_entry_offset = optional_offset + entry_at;
    layout.headers_size = le32(optional, size_of_headers_at);
    layout.certificate_table_offset = le32(optional, entry_at);
    layout.certificate_table_size = le32(optional, entry_at + 4);

    // The headers that the digest covers must hold the section table, or the sections' places would not
    // be signed.
    const std::uint64_t section_table_offset = optional_offset + optional_size;
    const std::uint64_t section_table_size = std::uint64_t{section_header_size} * section_count;
    // With the PE header at 128, the optional header starts at 152; 240 bytes of it and three
    // 40-byte section headers end at 512, so SizeOfHeaders must be at least 512. Together with the
    // next check this also bounds the table before memory is allocated for it.
    if (section_table_offset + section_table_size > layout.headers_size) return std::nullopt;
    if (layout.headers_size > file_size) return std::nullopt;
    std::vector<unsigned char> section_table(static_cast<std::size_t>(section_table_size));
    if (!read_exact(fd, section_table_offset, section_table)) return std::nullopt;

    layout.image_end = layout.headers_size;
    for (std::size_t at = 0; at < section_table.size(); at += section_header_size) {
        const std::uint64_t raw_size = le32(section_table, at + 16);
        const std::uint64_t raw_offset = le32(section_table, at + 20);
        // Skipped before the range check, so the offset of a section without raw data is never
        // judged.
        if (raw_size == 0) continue;  // nothing of it is in the file
        if (raw_offset + raw_size > file_size) return std::nullopt;
        layout.sections.push_back(FileRange{raw_offset, raw_offset + raw_size});
        layout.image_end = std::max(layout.image_end, raw_offset + raw_size);
    }
    // The digest takes the sections in file order, which the section table need not follow;
    // sections with the same start keep their table order.
    std::stable_sort(layout.sections.begin(), layout.sections.end(),
                     [](const FileRange& a, const FileRange& b) { return a.begin < b.begin; });

    // The table is the file's tail: inside the headers or a section it would be loaded, and bytes after it
    // would be covered by nothing.
    const std::uint64_t table_offset = layout.certificate_table_offset;
    const std::uint64_t table_size = layout.certificate_table_size;
    if (table_offset == 0 || table_size == 0) return std::nullopt;  // not signed
    if (table_size < 8 || table_size > max_certificate_table_size) return std::nullopt;
    if (table_offset % 8 != 0) return std::nullopt;
    if (table_offset < layout.image_end) return std::nullopt;
    if (table_offset + table_size != file_size) return std::nullopt;
    return layout;
}

std::optional<std::vector<unsigned char>> read_signature_blob(int fd, const PeLayout& layout) {
    std::vector<unsigned char> table(layout.certificate_table_size);
    if (!read_exact(fd, layout.certificate_table_offset, table)) return std::nullopt;

    // Each entry starts on an 8-byte boundary; after the last one only the padding to such a boundary may
    // remain.
    for (std::size_t at = 0;;) {
        // The subtraction cannot wrap: at only moves on when at least 8 bytes remain, and rounding
        // up adds at most 7.
        if (table.size() - at < 8) return std::nullopt;
        const std::uint32_t entry_length = le32(table, at);
        // An entry's length includes its own 8-byte header, so a smaller value is malformed and,
        // at 0, would keep the loop in place.
        if (entry_length < 8 || entry_length > table.size() - at) return std::nullopt;
        const std::size_t entry_end = at + entry_length;
        if (table.size() - entry_end < 8) break;
        // An entry of 1001 bytes at 0 puts the next one at 1008; in a table of 1008 bytes the 7
        // left over end the walk instead.
        at = (entry_end + 7) / 8 * 8;
    }

    // The walk checked the framing of the entries; only the first one's content is used from here
    // on.
    const std::uint32_t length = le32(table, 0);
    const std::uint16_t revision = le16(table, 4);
    const std::uint16_t type = le16(table, 6);
    if (length <= 8) return std::nullopt;
    if (type != win_cert_type_pkcs_signed_data) return std::nullopt;
    if (revision != win_cert_revision_2_0 && revision != win_cert_revision_1_0) return std::nullopt;

    // The signature is one DER element; inside the entry only alignment padding may follow it.
    const unsigned char* const begin = table.data() + 8;
    const long available = static_cast<long>(length - 8);
    const unsigned char* p = begin;
    long content_length = 0;
    int tag = 0;
    int klass = 0;
    // Moves p past the tag and length bytes, and reports an error if the content would run beyond
    // available, so the element copied below stays inside the entry.
    const int flags = ASN1_get_object(&p, &content_length, &tag, &klass, available);
    if ((flags & 0x80) != 0 || (flags & 0x01) != 0) return std::nullopt;  // a parse error, an indefinite length
    // A 4-byte header with 996 content bytes makes 1000; the entry may then offer 1000 to 1007
    // bytes, and the copy leaves the padding out.
    const long element_length = static_cast<long>(p - begin) + content_length;
    if (available - element_length >= 8) return std::nullopt;
    return std::vector<unsigned char>(begin, begin + element_length);
}

std::optional<std::vector<unsigned char>> image_digest(int fd, const PeLayout& layout, const EVP_MD* md) {
    // The gaps leave out the 4-byte checksum and the 8-byte directory entry, which change when a
    // signature is attached and so cannot be part of what it signs.
    std::vector<FileRange> ranges{
        {0, layout.checksum_offset},
        {layout.checksum_offset + 4, layout.certificate_entry_offset},
        {layout.certificate_entry_offset + 8, layout.headers_size},
    };
    ranges.insert(ranges.end(), layout.sections.begin(), layout.sections.end());
    // Empty when the certificate table directly follows the image.
    ranges.push_back({layout.image_end, layout.certificate_table_offset});

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return std::nullopt;

    std::vector<unsigned char> buffer(hash_chunk_size);
    for (const FileRange& range : ranges) {
        // Cannot happen with a layout from read_pe_layout; for another one, the loop below would
        // silently skip the range and leave its bytes out of the digest.
        if (range.end < range.begin) return std::nullopt;
        for (std::uint64_t at = range.begin; at < range.end;) {
            // The minimum is taken in 64 bits, and the buffer size caps it before it is narrowed.
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), range.end - at));
            if (!read_exact(fd, at, std::span(buffer.data(), n))) return std::nullopt;
            if (EVP_DigestUpdate(ctx.get(), buffer.data(), n) != 1) return std::nullopt;
            at += n;
        }
    }
    // Bytes beyond the size the check started with mean the file grew underneath us.
    unsigned char probe = 0;
    // Only 0, the end of the file at exactly this offset, is accepted; a byte read or an error
    // gives no digest.
    if (::pread(fd, &probe, 1, static_cast<off_t>(layout.file_size)) != 0) return std::nullopt;

    std::vector<unsigned char> digest(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1 || length != digest.size()) return std::nullopt;
    return digest;
}

}  // namespace qel::platform::authenticode
