#pragma once
// The CRL fetcher over libcurl (through the project's HTTP client), plain "http" only.

#include <memory>

#include "platform/linux/authenticode/crl_fetcher.hpp"

namespace qel::platform::authenticode {

std::unique_ptr<CrlFetcher> new_curl_crl_fetcher();

}  // namespace qel::platform::authenticode
