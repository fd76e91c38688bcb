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

// Where the signature-relevant fields of a PE file are.
struct PeLayout {
    std::uint64_t file_size = 0;
    std::uint64_t checksum_offset = 0;            // the 4-byte CheckSum field of the optional header
    std::uint64_t certificate_entry_offset = 0;   // the 8-byte data directory entry 4
    std::uint32_t certificate_table_offset = 0;   // a file offset, not an address
    std::uint32_t certificate_table_size = 0;
};

// The headers of the file read through `fd`, or nothing when it is not a well-formed PE file with a
// certificate table that lies inside the file, after the headers and on an 8-byte boundary.
std::optional<PeLayout> read_pe_layout(int fd, std::uint64_t file_size);

// The DER bytes of the first certificate of the table: a PKCS#7 SignedData (revision 2.0 or 1.0). Nothing
// when the table cannot be read or its first entry is malformed or of another kind.
std::optional<std::vector<unsigned char>> read_signature_blob(int fd, const PeLayout& layout);

// The Authenticode digest of the file with `md`: every byte except the checksum field, the certificate
// table's directory entry and the certificate table itself, read in bounded chunks. Nothing on a read error
// or when the file turns out shorter than the layout says.
std::optional<std::vector<unsigned char>> image_digest(int fd, const PeLayout& layout, const EVP_MD* md);

}  // namespace qel::platform::authenticode
