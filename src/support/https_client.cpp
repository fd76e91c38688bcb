/*
 * Connects callers to the network module. Creating a client obtains the module and checks that
 * HTTPS is available; a request passes the client's options, the address and the headers to it and
 * wraps the returned transfer in a response, which forwards its calls there. A moved-from response
 * holds no transfer and must not be queried or read.
 */
#include "support/https_client.hpp"

#include "support/network_module.hpp"

namespace qel::support {

HttpsResponse::HttpsResponse(std::unique_ptr<HttpsTransfer> transfer) : transfer_(std::move(transfer)) {}
// Defaulted here because the header only declares HttpsTransfer, and unique_ptr needs the complete
// type to delete it.
HttpsResponse::HttpsResponse(HttpsResponse&&) noexcept = default;
HttpsResponse::~HttpsResponse() = default;

int HttpsResponse::status() const { return transfer_->status(); }
const Url& HttpsResponse::final_url() const { return transfer_->final_url(); }
std::optional<std::uint64_t> HttpsResponse::content_length() const { return transfer_->content_length(); }
HttpsResult<std::size_t> HttpsResponse::read(std::span<char> buffer) { return transfer_->read(buffer); }

bool is_redirect_status(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HttpsResult<HttpsClient> HttpsClient::create(HttpsClientOptions options) {
    auto network = network_module();
    if (!network) return std::unexpected(HttpsError{HttpsErrorKind::setup, "network module: " + network.error()});
    if (!(*network)->https_available())
        return std::unexpected(HttpsError{HttpsErrorKind::setup, "libcurl with TLS is unavailable"});
    return HttpsClient(std::move(options), *network);
}

HttpsResult<HttpsResponse> HttpsClient::get(std::string_view address, const HttpHeaders& headers) const {
    auto transfer = network_->https_get(options_, address, headers);
    if (!transfer) return std::unexpected(std::move(transfer.error()));
    return HttpsResponse(std::move(*transfer));
}

}  // namespace qel::support
