/*
 * Runs a download in a fixed order: draw a name, create the folder, send the request, check the
 * response, and only then create the file, so a refused response leaves no file behind. The body
 * goes through copy_installer_download, which checks its first bytes and counts its size while
 * writing. The descriptor belongs to download_official_installer, which closes it on success and
 * on failure alike. The same address check serves each redirect and the final address.
 */
#include "infrastructure/installer/installer_download.hpp"

#include <array>
#include <cerrno>
#include <limits>

#include "domain/official_web.hpp"
#include "support/random_name.hpp"

namespace qel::infra {

namespace {

constexpr std::string_view storage_unavailable = "INSTALLER_STORAGE_UNAVAILABLE";
constexpr std::string_view download_failed = "DOWNLOAD_FAILED";
constexpr std::string_view too_large = "DOWNLOAD_TOO_LARGE";
constexpr std::string_view invalid_format = "INSTALLER_INVALID_FORMAT";

// The storage and download failures, through the two error constructors; what the system said is dropped there.
std::unexpected<AppError> storage_failure() {
    return std::unexpected(installer_storage_error(std::error_code(errno, std::generic_category())));
}
std::unexpected<AppError> download_failure() {
    return std::unexpected(download_failed_error(std::error_code(errno, std::generic_category())));
}

// How many taken names in a row are tolerated before the file creation gives up.
constexpr std::size_t file_name_attempts = 16;

std::optional<std::string> draw_suffix(const InstallerDownloadOptions& options) {
    if (options.draw_file_suffix) return options.draw_file_suffix();
    return support::random_alphanumeric(installer_file_random_length);
}

std::filesystem::path installer_path(const std::filesystem::path& folder, std::string_view suffix) {
    std::string name(installer_file_prefix);
    name += suffix;
    name += installer_file_suffix;
    return folder / name;
}

// Reads until `buffer` is full or the body ends; how many bytes were read.
support::HttpsResult<std::size_t> read_fully(support::BodyReader& body, std::span<char> buffer) {
    // A read may deliver less than was asked for, so each one continues behind the bytes already
    // held. Without the loop, a first read of just "M" would be taken for a body that is too
    // short.
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        auto got = body.read(buffer.subspan(filled));
        if (!got) return got;
        if (*got == 0) break;
        filled += *got;
    }
    return filled;
}

}  // namespace

bool is_official_download_url(const support::Url& url) {
    // The host is compared as a whole, so a subdomain of an official host does not pass.
    return url.scheme == "https" && url.username.empty() && url.password.empty() && !url.port &&
           !url.fragment && (url.host == domain::official_download_host || url.host == domain::official_website_host);
}

std::expected<void, std::string> installer_redirect_policy(const support::Url& next,
                                                           std::span<const support::Url> visited) {
    // With a limit of 3, a list of three visited addresses still passes and one of four is
    // refused, even if the next address is official.
    if (visited.size() <= installer_redirect_limit && is_official_download_url(next)) return {};
    return std::unexpected(std::string(installer_redirect_rejected));
}

Status copy_installer_download(support::BodyReader& body, InstallerFile& file) {
    std::array<char, installer_copy_buffer_bytes> buffer{};
    const auto leading = read_fully(body, std::span(buffer).first(installer_leading_bytes.size()));
    if (!leading) return download_failure();
    // A body of zero or one byte is a format error; only a failed read counts as a failed
    // download.
    if (*leading < installer_leading_bytes.size()) return fail(invalid_format);
    if (std::string_view(buffer.data(), *leading) != installer_leading_bytes) return fail(invalid_format);
    // These bytes must be written before the loop, because its first read reuses the buffer from
    // the start and overwrites them.
    if (!support::write_all(file.ops, file.fd, std::string_view(buffer.data(), *leading))) return download_failure();

    // Starting from the two bytes already written makes the limit cover the whole file.
    std::uint64_t total = *leading;
    while (true) {
        const auto got = body.read(buffer);
        if (!got) return download_failure();
        if (*got == 0) return {};
        // Comparing with the room left, instead of adding first, keeps the sum from wrapping round
        // to a small number that would pass the limit.
        if (*got > std::numeric_limits<std::uint64_t>::max() - total) return fail(too_large);
        total += *got;
        // Checked before the write, so the file never grows past the limit: a total of exactly
        // 67,108,864 bytes is accepted, one byte more is not.
        if (total > installer_size_limit) return fail(too_large);
        if (!support::write_all(file.ops, file.fd, std::string_view(buffer.data(), *got))) return download_failure();
    }
}

AppError installer_storage_error(const std::error_code&) { return new_app_error(storage_unavailable); }

AppError download_failed_error(const std::error_code&) { return new_app_error(download_failed); }

Result<std::filesystem::path> download_official_installer(const std::filesystem::path& base_folder,
                                                          const InstallerDownloadOptions& options) {
    support::FileOps& ops = options.file_ops ? *options.file_ops : support::system_file_ops();

    // The name is drawn before anything is created or requested: without a working random source there is no
    // name that another local program could not guess, so nothing is started at all.
    auto suffix = draw_suffix(options);
    if (!suffix) return storage_failure();

    const std::filesystem::path folder = base_folder / installer_folder_name;
    if (!ops.create_folders(folder)) return storage_failure();

    support::HttpsClientOptions client_options;
    client_options.connect_timeout = options.connect_timeout;
    client_options.total_timeout = options.total_timeout;
    client_options.redirect_policy = installer_redirect_policy;
    client_options.ca_file = options.ca_file;
    client_options.connect_to = options.connect_to;
    auto client = support::HttpsClient::create(std::move(client_options));
    if (!client) return download_failure();

    auto response = client->get(domain::installer_download_address(),
                                {{"Accept", std::string(installer_accept_type)}});
    if (!response) return download_failure();
    const int status = response->status();
    if (status < 200 || status > 299) return download_failure();
    // Judges the address that actually answered, in addition to the policy applied to each
    // redirect.
    if (!is_official_download_url(response->final_url())) return download_failure();
    // The declared length is optional and only allows an early refusal; without it, the running
    // total in the copy enforces the limit.
    if (const auto length = response->content_length(); length && *length > installer_size_limit)
        return fail(too_large);

    std::filesystem::path path;
    int fd = -1;
    // The first round uses the suffix drawn at the top; later rounds draw a new one, since
    // repeating a taken name would fail again.
    for (std::size_t attempt = 0; attempt < file_name_attempts && fd < 0; ++attempt) {
        if (attempt > 0) {
            suffix = draw_suffix(options);
            if (!suffix) return storage_failure();
        }
        path = installer_path(folder, *suffix);
        fd = ops.create_new_file(path);
        // EEXIST means the name is taken and leads to another round; another error would not be
        // cured by a new name and ends the download.
        if (fd < 0 && errno != EEXIST) return storage_failure();
    }
    if (fd < 0) return storage_failure();

    InstallerFile file{ops, fd};
    // Only for use once the descriptor is valid: it closes the file before deleting it, then
    // passes the error on unchanged.
    const auto abandon = [&](AppError error) -> Result<std::filesystem::path> {
        ops.close_file(fd);
        ops.remove_file(path);  // a failed delete is ignored, as for every leftover installer
        return std::unexpected(std::move(error));
    };
    if (auto copied = copy_installer_download(*response, file); !copied) return abandon(copied.error());
    // The path is handed out only after the flush has succeeded; a failed flush deletes the file
    // like a failed copy.
    if (!support::sync_all(ops, fd)) return abandon(download_failure().error());
    ops.close_file(fd);
    return path;
}

}  // namespace qel::infra
