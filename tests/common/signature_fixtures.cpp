/*
 * Builds a throwaway PKI and a set of signed executables in a temporary folder, and gives tests
 * the tools to sign, verify and serve more of them. The order is fixed by dependencies: the CRL
 * server's address goes into the certificates, the timestamp responders need the certificates and
 * keys, and the signing script needs the responders. Both scripts run through `run_logged`, and a
 * failure ends up as text in `error` instead of an exception. One static holder owns the result
 * for the whole process and removes the folder at its end.
 */
#include "common/signature_fixtures.hpp"
#include "common/crl_server.hpp"
#include "common/timestamp_responder.hpp"

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include <openssl/pem.h>
#include <string>

namespace qel::test {
namespace {

// Writes little-endian, as PE headers are: 0x8664 becomes the bytes 64 86. The index is unchecked,
// so the caller must leave room for the whole value; the two wider versions below work the same
// way.
void put16(std::vector<unsigned char>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

void put32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

void put64(std::vector<unsigned char>& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Goes up to the next multiple and leaves exact multiples alone: with `to` at 512, 1 gives 1023...
// no, (1 + 511) / 512 * 512 = 512, while 512 stays 512 and 0 stays 0. `to` must not be zero.
std::size_t round_up(std::size_t v, std::size_t to) { return (v + to - 1) / to * to; }

// The PKI. Dates are fixed where a case needs them (the expired leaf lived through 2020); everything else is
// valid from 2019 to 2039, and CRLs are issued now for 30 days. A second family ("fetch") names CRL distribution
// points on the local CRL server, whose base address is the second argument; its trust folder holds its root
// alone, so that its lists can come from nowhere but those points.
constexpr const char* pki_script = R"SH(
set -euo pipefail
work=$1
base=$2
cd "$work"
mkdir -p pki/leaves trust trust-fetch pe
cd pki

conf() {
cat > "$1/ca.cnf" <<EOF
[ req ]
distinguished_name = dn
prompt = no
[ dn ]
CN = unused
[ ca ]
default_ca = ca_section
[ ca_section ]
dir = $PWD/$1
database = \$dir/index.txt
new_certs_dir = \$dir/new
serial = \$dir/serial
crlnumber = \$dir/crlnumber
default_md = sha256
default_crl_days = 30
policy = policy_any
preserve = yes
unique_subject = no
email_in_dn = no
copy_extensions = none
[ policy_any ]
commonName = optional
organizationName = optional
[ ca_ext ]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ code_ext ]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ tsa_ext ]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ tls_ext ]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ dp_ca_ext ]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
crlDistributionPoints = URI:ldap://127.0.0.1/unused,URI:$base/root.crl
[ dp_code_ext ]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
crlDistributionPoints = URI:$base/ca.crl
[ dp_forged_ext ]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = none
authorityKeyIdentifier = none
crlDistributionPoints = URI:$base/forged.crl
[ dp_tsa_ext ]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
crlDistributionPoints = URI:$base/root.crl
EOF
}

key() {
  if [ "$2" = rsa ]; then
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1" 2>/dev/null
  else
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1"
  fi
}

newca() {  # name subject issuer|self [extensions]
  local n=$1 s=$2 i=$3 e=${4:-ca_ext}
  mkdir -p "$n/new"; : > "$n/index.txt"; echo 1000 > "$n/serial"; echo 1000 > "$n/crlnumber"; conf "$n"
  key "$n/key.pem" ec
  openssl req -new -config "$n/ca.cnf" -key "$n/key.pem" -subj "$s" -out "$n/req.pem"
  if [ "$i" = self ]; then
    openssl ca -batch -notext -config "$n/ca.cnf" -selfsign -keyfile "$n/key.pem" -in "$n/req.pem" \
      -out "$n/cert.pem" -extensions ca_ext -startdate 190101000000Z -enddate 391231000000Z
  else
    openssl ca -batch -notext -config "$i/ca.cnf" -keyfile "$i/key.pem" -cert "$i/cert.pem" -in "$n/req.pem" \
      -out "$n/cert.pem" -extensions "$e" -startdate 190101000000Z -enddate 391231000000Z
  fi
}

leaf() {  # name subject issuer extensions notBefore notAfter [rsa]
  local n=$1 s=$2 i=$3 e=$4 b=$5 a=$6 k=${7:-ec}
  key "leaves/$n.key" "$k"
  openssl req -new -utf8 -config "$i/ca.cnf" -key "leaves/$n.key" -subj "$s" -out "leaves/$n.req"
  openssl ca -batch -notext -utf8 -config "$i/ca.cnf" -keyfile "$i/key.pem" -cert "$i/cert.pem" \
    -in "leaves/$n.req" -out "leaves/$n.pem" -extensions "$e" -startdate "$b" -enddate "$a"
  cp "leaves/$n.pem" "leaves/$n.chain.pem"
  case "$i" in root|stranger|fetchroot) ;; *) cat "$i/cert.pem" >> "leaves/$n.chain.pem" ;; esac
}

revoke() {  # ca certificate
  openssl ca -batch -config "$1/ca.cnf" -keyfile "$1/key.pem" -cert "$1/cert.pem" -revoke "$2"
}

crl() {  # ca [options]
  local n=$1; shift
  openssl ca -batch -config "$n/ca.cnf" -keyfile "$n/key.pem" -cert "$n/cert.pem" -gencrl -out "$n/crl.pem" "$@"
}

official="/CN=Roblox Corporation/O=Roblox Corporation"
newca root "/CN=Qel Test Root/O=Qel Test" self
newca code "/CN=Qel Test Code Signing CA/O=Qel Test" root
newca revokedca "/CN=Qel Test Revoked CA/O=Qel Test" root
newca nocrlca "/CN=Qel Test CA Without CRL/O=Qel Test" root
newca staleca "/CN=Qel Test Stale CA/O=Qel Test" root
newca stranger "/CN=Qel Stranger Root/O=Elsewhere" self

always="200101000000Z 391231000000Z"
leaf official "$official" code code_ext $always
leaf upper "/CN=ROBLOX CORPORATION/O=roblox corporation" code code_ext $always
leaf other "/CN=Other Games Ltd/O=Other Games Ltd" code code_ext $always
leaf noorg "/CN=Roblox Corporation" code code_ext $always
leaf stranger "$official" stranger code_ext $always
leaf revoked "$official" code code_ext $always
leaf underrevoked "$official" revokedca code_ext $always
leaf undernocrl "$official" nocrlca code_ext $always
leaf understale "$official" staleca code_ext $always
leaf expired "$official" code code_ext 200101000000Z 210101000000Z
leaf md5 "$official" code code_ext $always rsa
leaf tls "$official" code tls_ext $always
leaf tsa "/CN=Qel Test Timestamp Authority/O=Qel Test" root tsa_ext 190101000000Z 391231000000Z

revoke code leaves/revoked.pem
revoke root revokedca/cert.pem
crl root
crl code
crl revokedca
crl staleca -crl_lastupdate 200101000000Z -crl_nextupdate 200201000000Z

# The fetching family: the CA's list (revoking one leaf) is served as DER, the root's as PEM. An impostor CA of
# the same name and another key, and a list of the CA that has run out, are there to be served instead.
newca fetchroot "/CN=Qel Fetch Test Root/O=Qel Test" self
newca fetchca "/CN=Qel Fetch Test CA/O=Qel Test" fetchroot dp_ca_ext
newca fetchimpostor "/CN=Qel Fetch Test CA/O=Qel Test" self
leaf fetchofficial "$official" fetchca dp_code_ext $always
leaf fetchrevoked "$official" fetchca dp_code_ext $always
leaf fetchother "/CN=Other Games Ltd/O=Other Games Ltd" fetchca dp_code_ext $always
leaf fetchtsa "/CN=Qel Fetch Test Timestamp Authority/O=Qel Test" fetchroot dp_tsa_ext 190101000000Z 391231000000Z
# Signed by the impostor but naming no key identifier, and sent with the real CA: the chain is built by names.
leaf fetchforged "$official" fetchimpostor dp_forged_ext $always
cat leaves/fetchforged.pem fetchca/cert.pem > leaves/fetchforged.chain.pem
revoke fetchca leaves/fetchrevoked.pem
crl fetchroot
crl fetchca
openssl crl -in fetchca/crl.pem -outform DER -out fetchca/crl.der
openssl ca -batch -config fetchca/ca.cnf -keyfile fetchca/key.pem -cert fetchca/cert.pem -gencrl \
  -crl_lastupdate 200101000000Z -crl_nextupdate 200201000000Z -out fetchca/stale-crl.pem
openssl crl -in fetchca/stale-crl.pem -outform DER -out fetchca/stale-crl.der
crl fetchimpostor
openssl crl -in fetchimpostor/crl.pem -outform DER -out fetchimpostor/crl.der

cd "$work"
cp pki/fetchroot/cert.pem trust-fetch/fetch-root.pem
cp pki/fetchroot/cert.pem trust-fetch-file.pem
openssl rehash trust-fetch
cp pki/root/cert.pem trust/root.pem
cp pki/root/cert.pem trust-file.pem
cp pki/root/crl.pem trust/root-crl.pem
cp pki/code/crl.pem trust/code-crl.pem
cp pki/revokedca/crl.pem trust/revoked-ca-crl.pem
cp pki/staleca/crl.pem trust/stale-ca-crl.pem
openssl rehash trust
cat trust/*-crl.pem > crl-bundle.pem
)SH";

// The signed cases. Timestamps come from the local responder whose address prefix is the second argument:
// `-ts` is what every osslsigncode version has, where making the token itself came only later.
constexpr const char* signing_script = R"SH(
set -euo pipefail
work=$1
tsa=$2
fetchtsa=$3
cd "$work"
# The responder is on the loopback: no proxy may stand in between.
export no_proxy='*' NO_PROXY='*'

sign() {  # leaf out options...
  local n=$1 out=$2; shift 2
  osslsigncode sign -certs "pki/leaves/$n.chain.pem" -key "pki/leaves/$n.key" "$@" -in unsigned.exe -out "pe/$out.exe"
}
in_2020=1590969600
in_2022=1640995200
cp unsigned.exe pe/unsigned.exe
sign official official -h sha256
sign official official-sha1 -h sha1
sign official official-sha384 -h sha384
sign official official-sha512 -h sha512
sign official official-timestamped -h sha256 -ts "${tsa}now"
sign upper other-case -h sha256
sign other other-publisher -h sha256
sign noorg no-organisation -h sha256
sign stranger untrusted-root -h sha256
sign revoked revoked-leaf -h sha256
sign underrevoked revoked-intermediate -h sha256
sign undernocrl missing-crl -h sha256
sign understale stale-crl -h sha256
sign expired expired -h sha256 -time $in_2020
sign expired expired-timestamped -h sha256 -time $in_2020 -ts "${tsa}at/$in_2020"
sign expired expired-timestamped-late -h sha256 -time $in_2020 -ts "${tsa}at/$in_2022"
sign md5 md5 -h md5
sign tls tls-leaf -h sha256
sign fetchofficial fetch-official -h sha256
sign fetchofficial fetch-timestamped -h sha256 -ts "${fetchtsa}now"
sign fetchrevoked fetch-revoked-leaf -h sha256
sign fetchother fetch-other-publisher -h sha256
sign fetchforged fetch-forged-issuer -h sha256
)SH";

// Ties the folder's life to the static object in `signature_fixtures`, so it is removed at normal
// process exit. `root` is set only once mkdtemp has succeeded; until then it is empty and the
// destructor has nothing to delete.
struct FixtureHolder {
    SignatureFixtures fixtures;
    ~FixtureHolder() {
        std::error_code ignored;
        // QEL_KEEP_TEST_FIXTURES keeps the folder for a look after a failure.
        if (!fixtures.root.empty() && std::getenv("QEL_KEEP_TEST_FIXTURES") == nullptr) {
            std::filesystem::remove_all(fixtures.root, ignored);
        }
    }
};

}  // namespace

// Lays the file out as 0x200 bytes of headers followed by equal-sized sections, each field written
// at its fixed offset. With 64 KiB and one section, the raw size is 0x10000, the file 66048 bytes
// and the image size 0x11000. The same arguments give the same bytes each time, so digests can be
// repeated.
std::vector<unsigned char> make_pe32_plus(std::size_t section_bytes, std::size_t sections) {
    constexpr std::size_t pe_at = 0x40;
    // The 24 bytes are the 4-byte PE signature and the 20-byte COFF header.
    constexpr std::size_t optional_at = pe_at + 24;
    constexpr std::size_t optional_size = 240;
    constexpr std::size_t section_header_at = optional_at + optional_size;
    constexpr std::size_t headers_size = 0x200;
    // The section table starts at 64 + 24 + 240 = 328, which leaves 184 bytes of headers, room for
    // four entries of 40. A request for zero sections gives one, and a request for five or more
    // gives four.
    sections = std::clamp<std::size_t>(sections, 1, (headers_size - section_header_at) / 40);
    // The minimum of 16 keeps a request for zero bytes from making an empty section: it still gets
    // one full 512-byte block, with room for the entry code.
    const std::size_t raw_size = round_up(std::max<std::size_t>(section_bytes, 16), 0x200);
    // Sections are spaced by whole pages in memory but by 512 bytes in the file. Two sections of
    // 0x200 raw bytes lie at 0x200 and 0x400 in the file, and at 0x1000 and 0x2000 in memory.
    const std::size_t virtual_size = round_up(raw_size, 0x1000);

    // Whatever is not written below stays zero. That includes all the data directories, among them
    // the one for the certificate table, so the file starts out unsigned.
    std::vector<unsigned char> b(headers_size + raw_size * sections, 0);
    b[0] = 'M';
    b[1] = 'Z';
    // The DOS header's field at 0x3c tells a loader where the PE signature lies.
    put32(b, 0x3c, pe_at);
    b[pe_at] = 'P';
    b[pe_at + 1] = 'E';
    put16(b, pe_at + 4, 0x8664);  // x86-64
    put16(b, pe_at + 6, static_cast<std::uint16_t>(sections));
    // 240 is 112 bytes of PE32+ fields plus 16 data directories of 8 bytes each; it must agree
    // with the directory count written at `o + 108`.
    put16(b, pe_at + 20, optional_size);
    put16(b, pe_at + 22, 0x0022);  // executable, large-address aware

    const std::size_t o = optional_at;
    put16(b, o, 0x20b);  // PE32+
    put32(b, o + 4, static_cast<std::uint32_t>(raw_size));  // size of code
    put32(b, o + 16, 0x1000);                               // entry point
    put32(b, o + 20, 0x1000);                               // base of code
    put64(b, o + 24, 0x140000000ull);                       // image base
    put32(b, o + 32, 0x1000);                               // section alignment
    put32(b, o + 36, 0x200);                                // file alignment
    put16(b, o + 40, 6);                                    // OS version
    put16(b, o + 48, 6);                                    // subsystem version
    // The headers take the first page and each section a whole number of pages, so the sum is a
    // multiple of the section alignment, as the format demands.
    put32(b, o + 56, static_cast<std::uint32_t>(0x1000 + virtual_size * sections));  // size of image
    put32(b, o + 60, headers_size);
    put16(b, o + 68, 3);       // console subsystem
    put16(b, o + 70, 0x8160);  // NX, dynamic base, high-entropy VA, terminal-server aware
    put64(b, o + 72, 0x100000);
    put64(b, o + 80, 0x1000);
    put64(b, o + 88, 0x100000);
    put64(b, o + 96, 0x1000);
    put32(b, o + 108, 16);  // data directories

    for (std::size_t i = 0; i < sections; ++i) {
        const std::size_t s = section_header_at + 40 * i;
        // The name field holds 8 bytes and the next field follows directly. With at most four
        // sections the longest name is `.data3`, which fits; the rest of the field stays zero.
        const std::string name = i == 0 ? ".text" : ".data" + std::to_string(i);
        std::copy(name.begin(), name.end(), b.begin() + static_cast<std::ptrdiff_t>(s));
        put32(b, s + 8, static_cast<std::uint32_t>(raw_size));
        put32(b, s + 12, static_cast<std::uint32_t>(0x1000 + virtual_size * i));
        put32(b, s + 16, static_cast<std::uint32_t>(raw_size));
        put32(b, s + 20, static_cast<std::uint32_t>(headers_size + raw_size * i));
        put32(b, s + 36, i == 0 ? 0x60000020 : 0xC0000040);  // code, execute, read; or data, read, write
    }

    // xor eax, eax; ret — then a deterministic filler so that every byte matters to the digest.
    b[headers_size] = 0x31;
    b[headers_size + 1] = 0xc0;
    b[headers_size + 2] = 0xc3;
    // A xorshift generator, which needs a seed other than zero, since zero would only ever yield
    // zero. It runs on through the later sections too, so their contents differ from the first
    // one's.
    std::uint32_t x = 0x9e3779b9u;
    for (std::size_t i = headers_size + 3; i < b.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = static_cast<unsigned char>(x);
    }
    return b;
}

namespace {

// Shared by the certificate and key loaders: the OpenSSL reader is passed in, and `Ptr` brings the
// matching free function. A file that cannot be opened and one that cannot be parsed both give
// null.
template <class Ptr, class Reader>
Ptr load_pem(const std::filesystem::path& path, Reader read) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return nullptr;
    // The first null asks the reader to allocate a new object, which `Ptr` then owns; the others
    // leave the passphrase callback and its argument unset.
    Ptr loaded(read(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    return loaded;
}

}  // namespace

X509Ptr load_pem_certificate(const std::filesystem::path& path) { return load_pem<X509Ptr>(path, PEM_read_X509); }

KeyPtr load_pem_key(const std::filesystem::path& path) { return load_pem<KeyPtr>(path, PEM_read_PrivateKey); }

// A file that cannot be opened gives an empty vector, the same as an empty file, so a caller that
// needs to tell them apart must check first.
std::vector<unsigned char> read_binary(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole content of an existing file. The stream closes on return, so a script started
// afterwards can read the bytes.
void write_binary(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Makes one shell word out of any text, spaces and dollar signs included, as nothing is special
// inside single quotes except the quote itself. An empty text becomes '' and still counts as an
// argument.
std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            // Closes the quotes, adds an escaped quote and opens them again: it's becomes
            // 'it'\''s'.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// The command passes through two shells. The one started by std::system applies the redirections
// and undoes the quoting; the inner `sh -c` receives the text intact, so pipes and lists in it all
// fall under the time limit and write to the same log. Standard input is /dev/null, so a tool that
// reads an answer from it meets end of file instead of waiting.
int run_logged(const std::string& command, const std::filesystem::path& log, std::chrono::seconds limit) {
    // A tool that hangs is killed, so that a broken fixture fails its tests instead of stalling them.
    const std::string line = "timeout -k 5 " + std::to_string(limit.count()) + " sh -c " + shell_quote(command) +
                             " >>" + shell_quote(log.string()) + " 2>&1 </dev/null";
    const int status = std::system(line.c_str());
    // -1 covers a shell that could not be started and one that a signal ended; other values are
    // exit statuses, with those of `timeout` among them.
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The chain file holds the leaf and, unless a root issued it, the intermediate's certificate as
// well, so the signature carries what a verifier needs to reach the root. `options` goes in
// unquoted so that it can hold several words; a value with spaces must come already quoted. `in`
// and `out` must differ, since `out` is deleted before signing starts.
bool SignatureFixtures::sign(const std::string& leaf, const std::filesystem::path& in,
                             const std::filesystem::path& out, const std::string& options) const {
    const auto leaves = root / "pki" / "leaves";
    std::error_code ignored;
    std::filesystem::remove(out, ignored);  // older osslsigncode versions refuse to overwrite
    const std::string command = "osslsigncode sign -certs " +
                                shell_quote((leaves / (leaf + ".chain.pem")).string()) + " -key " +
                                shell_quote((leaves / (leaf + ".key")).string()) + " " + options + " -in " +
                                shell_quote(in.string()) + " -out " + shell_quote(out.string());
    return run_logged(command, log) == 0;
}

// Only builds the text; the caller runs it, for instance through `run_logged`. The same root and
// lists serve the signer and the timestamp authority because one root stands above both. The
// bundle holds the first family's lists only, so files of the fetching family are not judged by
// this command.
std::string SignatureFixtures::oracle_command(const std::filesystem::path& file) const {
    return "osslsigncode verify -in " + shell_quote(file.string()) + " -CAfile " + shell_quote(trust_file.string()) +
           " -CRLfile " + shell_quote(crl_bundle.string()) + " -TSA-CAfile " + shell_quote(trust_file.string()) +
           " -TSA-CRLfile " + shell_quote(crl_bundle.string());
}

// The static initialiser runs once, and other threads that call meanwhile wait for it. A failed
// build is kept as well: later calls return the same object with the same `error` and do not try
// again, so tests must look at `error` before they use the files. The reference stays valid until
// static objects are destroyed at exit.
const SignatureFixtures& signature_fixtures() {
    static const std::unique_ptr<FixtureHolder> holder = [] {
        auto h = std::make_unique<FixtureHolder>();
        SignatureFixtures& f = h->fixtures;
        std::string pattern = (std::filesystem::temp_directory_path() / "qel-signature-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so `pattern` names the real folder only
        // after this call.
        if (::mkdtemp(pattern.data()) == nullptr) {
            f.error = "cannot create a temporary folder";
            return h;
        }
        f.root = pattern;
        // The server's address goes into the certificates, so it listens before they are made.
        f.crl_server = std::make_shared<CrlTestServer>();
        // From here on a return leaves `root` set, so the destructor still removes the folder of a
        // build that stopped halfway.
        if (!f.crl_server->error().empty()) {
            f.error = f.crl_server->error();
            return h;
        }
        // These are only names at this point; the PKI script creates what they point to and must
        // use the same ones.
        f.trust_dir = f.root / "trust";
        f.fetch_trust_dir = f.root / "trust-fetch";
        f.fetch_trust_file = f.root / "trust-fetch-file.pem";
        f.trust_file = f.root / "trust-file.pem";
        f.crl_bundle = f.root / "crl-bundle.pem";
        f.log = f.root / "build.log";
        // The signing script copies this file and signs it for each case, so it has to exist
        // before that script runs.
        write_binary(f.root / "unsigned.exe", make_pe32_plus(64 * 1024));
        // Copies the log's text into the message, because the log itself goes away with the
        // folder.
        const auto fail = [&f](const std::string& what) {
            std::ifstream log(f.log);
            f.error = what + ":\n" + std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
        };
        // Writes the script into the folder and runs it with the folder as its first argument and
        // `arguments` from the second on. The scripts stop at the first failing command (`set
        // -e`), so a status of zero means they ran to the end. The limit is twice the default, as
        // each script starts many tools.
        const auto run_script = [&f](const char* name, const char* text, const std::vector<std::string>& arguments) {
            const std::string script(text);
            write_binary(f.root / name, std::vector<unsigned char>(script.begin(), script.end()));
            std::string command = "bash " + shell_quote((f.root / name).string()) + " " + shell_quote(f.root.string());
            for (const auto& argument : arguments) command += " " + shell_quote(argument);
            return run_logged(command, f.log, std::chrono::seconds(240)) == 0;
        };
        if (!run_script("pki.sh", pki_script, {f.crl_server->base_url()})) {
            fail("fixture build failed");
            return h;
        }
        // The responders can be made only now, since the PKI script wrote their certificates and
        // keys. They are locals of this initialiser and are there while the signing script asks
        // for timestamps; the CRL server, in contrast, is kept by the fixtures.
        const auto leaves = f.root / "pki" / "leaves";
        const TimestampResponder responder(leaves / "tsa.pem", leaves / "tsa.key");
        const TimestampResponder fetch_responder(leaves / "fetchtsa.pem", leaves / "fetchtsa.key");
        if (!responder.error().empty() || !fetch_responder.error().empty()) {
            // Either text may be empty, so joining them reports whichever responder failed, or
            // both.
            fail(responder.error() + fetch_responder.error());
            return h;
        }
        // The script adds a path to each address to choose the time. The expired leaf is valid
        // from January 2020 to January 2021: `at/1590969600` is 1 June 2020 and falls inside,
        // `at/1640995200` is 1 January 2022 and falls after it. A failure here is recorded without
        // returning, as the lists exist already and can still be served.
        if (!run_script("sign.sh", signing_script, {responder.base_url(), fetch_responder.base_url()})) {
            fail("fixture build failed");
        }
        f.serve_published_crls();
        return h;
    }();
    return holder->fixtures;
}

// `name` is relative to the PKI folder and may contain subfolders. A file that cannot be read
// gives an empty string, so a mistyped name shows up as empty content rather than as an error.
std::string SignatureFixtures::pki_file(const std::string& name) const {
    const auto bytes = read_binary(root / "pki" / name);
    return std::string(bytes.begin(), bytes.end());
}

// The paths must match the distribution points written into the certificates, `$base/ca.crl` and
// `$base/root.crl`. Being const protects only the pointer: the server is shared by all users of
// the fixtures, so routes set here are seen by each of them. `/forged.crl` gets no route here.
void SignatureFixtures::serve_published_crls() const {
    crl_server->set_route("/ca.crl", crl_route(pki_file("fetchca/crl.der")));
    crl_server->set_route("/root.crl", crl_route(pki_file("fetchroot/crl.pem")));
}

// Changes the environment of the whole process and overwrites what was there, so it lasts beyond
// the calling test and is inherited by children that take over the environment. Since setenv must
// not race with getenv, call it while no other thread reads the environment. Of this and
// `use_fetch_trust`, the later call decides.
void use_fixture_trust(const SignatureFixtures& fixtures) {
    ::setenv("SSL_CERT_FILE", fixtures.trust_file.c_str(), 1);
    ::setenv("SSL_CERT_DIR", fixtures.trust_dir.c_str(), 1);
    // Lists the check downloads stay with the fixtures, never in the user's own cache.
    ::setenv("XDG_CACHE_HOME", (fixtures.root / "cache").c_str(), 1);
    // The CRL server is on the loopback: no proxy may stand in between.
    ::setenv("no_proxy", "*", 1);
}

// The order matters: the first call sets the proxy exception and its own trust and cache, and the
// lines after it replace the latter two. The other way round, the first family's trust would win.
// With a fresh folder as `cache_home`, a test starts without lists left by an earlier one.
void use_fetch_trust(const SignatureFixtures& fixtures, const std::filesystem::path& cache_home) {
    use_fixture_trust(fixtures);
    ::setenv("SSL_CERT_FILE", fixtures.fetch_trust_file.c_str(), 1);
    ::setenv("SSL_CERT_DIR", fixtures.fetch_trust_dir.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", cache_home.c_str(), 1);
}

}  // namespace qel::test
