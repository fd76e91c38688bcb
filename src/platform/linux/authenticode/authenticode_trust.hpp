#pragma once
// Trust decisions for an Authenticode signature: the signer's chain for code signing and the timestamp that
// may fix the time the chain is judged at.
//
// Trust anchors come from OpenSSL's default verify locations (SSL_CERT_FILE / SSL_CERT_DIR), read afresh for
// every check so that a change is seen at once. Every certificate of a chain but the trust anchor needs a current
// CRL from its issuer, found as the revocation check of the signature check finds it; a missing or stale CRL
// fails the chain.

#include <ctime>
#include <optional>

#include "platform/linux/authenticode/authenticode_signature.hpp"
#include "platform/linux/authenticode/revocation_check.hpp"

namespace qel::platform::authenticode {

enum class ChainPurpose { code_signing, time_stamping };

// A store over the default verify locations with revocation checked over the whole chain but its trust anchor,
// the lists coming from `revocation` (which must outlive the store), judging certificates at `at` (now when
// absent). CRLs must be current now in either case.
X509StorePtr new_trust_store(std::optional<std::time_t> at, RevocationCheck& revocation);

// Verifies `leaf` up to a trust anchor with `untrusted` as helpers, for `purpose`, at `at` (now when absent).
bool verify_chain(X509* leaf, STACK_OF(X509) * untrusted, ChainPurpose purpose, std::optional<std::time_t> at,
                  RevocationCheck& revocation);

// The time of the first valid timestamp of the signature — an RFC 3161 token (under the Authenticode or the
// standard attribute) or a legacy PKCS#9 countersignature —, whose own chain verifies for time stamping at
// that time. Nothing when there is none; an invalid timestamp counts as none.
std::optional<std::time_t> verified_timestamp(const AuthenticodeSignature& signature, RevocationCheck& revocation);

}  // namespace qel::platform::authenticode
