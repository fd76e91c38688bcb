#pragma once
// Reading the parts of a PE file that its Authenticode signature covers. The file comes from anywhere, so every
// offset is checked against the file size before use and every size is capped before anything is read.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <openssl/evp.h>

namespace qel::platform::authenticode {

// A PE file larger than this is not accepted: its section offsets are 32-bit, and no official executable
// comes near it.
inline constexpr std::uint64_t max_image_size = 0xFFFF'FFFFull;
// Real signatures take a few tens of KiB, even with several chains and timestamps.
inline constexpr std::uint32_t max_certificate_table_size = 4u * 1024 * 1024;

// A run of bytes in the file.
struct FileRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

// Where the signature-relevant parts of a PE file are.
struct PeLayout {
    std::uint64_t file_size = 0;
    std::uint64_t checksum_offset = 0;            // the 4-byte CheckSum field of the optional header
    std::uint64_t certificate_entry_offset = 0;   // the 8-byte data directory entry 4
    std::uint64_t headers_size = 0;               // SizeOfHeaders
    std::vector<FileRange> sections;              // raw data of the sections that have any, by file offset
    std::uint64_t image_end = 0;                  // the end of the headers or of the last section's raw data
    std::uint32_t certificate_table_offset = 0;   // a file offset, not an address
    std::uint32_t certificate_table_size = 0;
};

// The headers of the file read through `fd`, or nothing when it is not a well-formed PE file whose sections
// lie inside the file and whose certificate table is the file's last part: on an 8-byte boundary after the
// headers and every section's raw data, up to the end of the file.
std::optional<PeLayout> read_pe_layout(int fd, std::uint64_t file_size);

// The DER bytes of the first certificate of the table: a PKCS#7 SignedData (revision 2.0 or 1.0). Nothing
// when the table cannot be read, when an entry is malformed, when the first is of another kind, or when more
// than alignment padding follows the entries or the first entry's signature: bytes there are not covered
// by the digest.
std::optional<std::vector<unsigned char>> read_signature_blob(int fd, const PeLayout& layout);

// The Authenticode digest of the file with `md`: the headers without the checksum field and the certificate
// table's directory entry, the sections' raw data in file order, then whatever lies between the last
// section and the certificate table. Read in bounded chunks; nothing on a read error or when the file turns
// out shorter than the layout says.
std::optional<std::vector<unsigned char>> image_digest(int fd, const PeLayout& layout, const EVP_MD* md);

}  // namespace qel::platform::authenticode
