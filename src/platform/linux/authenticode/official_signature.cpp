// The official signature check on Linux: the file is opened and read-locked once, and everything the verdict
// rests on — headers, signature and image digest — is read from that descriptor.

#include "platform/official_signature.hpp"
#include "support/unique_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include <openssl/err.h>

#include "platform/linux/authenticode/authenticode_signature.hpp"
#include "platform/linux/authenticode/authenticode_trust.hpp"
#include "platform/linux/authenticode/certificate_names.hpp"
#include "platform/linux/authenticode/pe_image.hpp"
#include "platform/linux/authenticode/revocation_check.hpp"
#include "platform/linux/processes/file_identity.hpp"

namespace qel::platform {
namespace {

namespace ac = authenticode;

constexpr std::string_view signature_invalid = "OFFICIAL_SIGNATURE_INVALID";
constexpr std::string_view signature_unavailable = "OFFICIAL_SIGNATURE_UNAVAILABLE";
constexpr std::string_view publisher_mismatch = "OFFICIAL_PUBLISHER_MISMATCH";

enum class Verdict { official, invalid, mismatch };

// Running out of memory ends the process here, as everywhere in the program.
Verdict check_signature(int fd, std::uint64_t file_size) noexcept {
    const auto layout = ac::read_pe_layout(fd, file_size);
    if (!layout) return Verdict::invalid;
    const auto blob = ac::read_signature_blob(fd, *layout);
    if (!blob) return Verdict::invalid;
    const auto signature = ac::parse_authenticode(*blob);
    if (!signature || !ac::verify_signer_signature(*signature)) return Verdict::invalid;

    // One deadline for the revocation data of every chain below.
    ac::RevocationCheck revocation(ac::system_crl_retrieval());
    // Without a valid timestamp the chain must hold now.
    const auto timestamp = ac::verified_timestamp(*signature, revocation);
    if (!ac::verify_chain(signature->signer_certificate, signature->pkcs7->d.sign->cert,
                          ac::ChainPurpose::code_signing, timestamp, revocation)) {
        return Verdict::invalid;
    }
    // The expensive part last, once the signature is known to be worth it.
    const auto digest = ac::image_digest(fd, *layout, signature->image_md);
    if (!digest || *digest != signature->image_digest) return Verdict::invalid;

    const auto common_name = ac::certificate_name_attribute(signature->signer_certificate, ac::common_name_oid);
    const auto organisation = ac::certificate_name_attribute(signature->signer_certificate, ac::organisation_oid);
    if (!common_name || !organisation || !is_official_publisher(*common_name, *organisation)) {
        return Verdict::mismatch;
    }
    return Verdict::official;
}

}  // namespace

Result<VerifiedFile> verify_official_signature(const std::filesystem::path& path) {
    const std::string& native = path.native();
    if (native.empty() || native.front() != '/' || native.find('\0') != std::string::npos) {
        return fail(signature_invalid);
    }

    // Non-blocking so that a FIFO placed at the path cannot stall the check; no controlling terminal either.
    support::UniqueFd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return fail(signature_unavailable);
    struct stat before {};
    if (::fstat(fd.get(), &before) != 0) return fail(signature_unavailable);
    if (!S_ISREG(before.st_mode)) return fail(signature_invalid);
    const int status_flags = ::fcntl(fd.get(), F_GETFL);
    if (status_flags < 0 || ::fcntl(fd.get(), F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
        return fail(signature_unavailable);
    }

    // A shared lock on the whole file: refused while someone holds a write lock, and it keeps cooperating
    // writers out until the VerifiedFile is released.
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    if (::fcntl(fd.get(), F_OFD_SETLK, &lock) != 0) return fail(signature_unavailable);

    const Verdict verdict = check_signature(fd.get(), static_cast<std::uint64_t>(before.st_size));
    ERR_clear_error();  // the library's diagnostics are dropped with the verdict
    if (verdict == Verdict::invalid) return fail(signature_invalid);

    // The identity handed out must describe the bytes just checked.
    struct stat after {};
    if (::fstat(fd.get(), &after) != 0) return fail(signature_unavailable);
    if (file_identity_of(after) != file_identity_of(before)) return fail(signature_invalid);
    if (verdict == Verdict::mismatch) return fail(publisher_mismatch);
    return VerifiedFile(path, fd.release(), file_identity_of(before));
}

}  // namespace qel::platform
