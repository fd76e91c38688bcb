#pragma once
// The shell's rules that need no toolkit: the command gate, file serving, the app origin, the bridge script and
// the application-data folder. Both the GTK shell and the fake shell apply them through these functions.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.hpp"
#include "shell/shell.hpp"

namespace qel::shell {

// --- command calls ----------------------------------------------------------------------------------------------

// Applies the gate to one call and hands a permitted call to `handler`. A refused call is answered with
// "Command {} not allowed by ACL" and no handler runs; without a handler a permitted call is answered with
// "Command {} not found". An exception escaping the handler is answered as a plain-text failure.
void route_invocation(const config::AppContext& context, Shell& shell, const CommandHandler& handler,
                      Invocation invocation, bool from_app_content, Responder responder);

// --- file serving -----------------------------------------------------------------------------------------------

struct ServedFile {
    std::string key;  // the map key that answered: "/index.html"
    std::string body;
    std::string media_type;
    std::optional<std::string> content_security_policy;  // HTML responses only
};

inline constexpr std::string_view kAssetNotFound = "ASSET_NOT_FOUND";
inline constexpr std::string_view kAssetCorrupt = "ASSET_CORRUPT";

// Serves a request path ("/", "/assets/x.js", "/settings") from the embedded files: the path as asked, then with
// ".html", then with "/index.html", and last "/index.html". The stored bytes are decompressed per request.
Result<ServedFile> serve_request(const config::AppContext& context, std::string_view path);

// Brotli decompression of one embedded file, checked against its recorded size.
Result<std::string> decompress_embedded(const config::EmbeddedFile& file);

// --- origin -----------------------------------------------------------------------------------------------------

inline constexpr std::string_view kAppScheme = "qel";
inline constexpr std::string_view kAppOriginPrefix = "qel://localhost/";

// True for an address of the application's own content, "qel://localhost/…".
bool is_app_url(std::string_view uri);
// A window's page ("index.html#monitor") as an app address; none for anything but a relative address.
std::optional<std::string> app_url_for(std::string_view page);

// --- windows ----------------------------------------------------------------------------------------------------

WindowOptions window_options_from_config(const config::WindowConfig& window);
// A label is one to 128 bytes of letters, digits, '-', '_', '/' and ':'.
bool valid_window_label(std::string_view label);
Status validate_window_options(const WindowOptions& options);

// --- bridge -----------------------------------------------------------------------------------------------------

// The name of the script message handler the bridge posts to.
inline constexpr std::string_view kBridgeHandlerName = "qel";

// The document-start script of every page: defines the entry point `names.entry(command, args)` and the marker
// `names.marker` on the page's global object, both fixed in place. `names.entry.listen(event, handler)` listens
// for an event of the shell (the handler gets its payload) and answers the function that stops listening; the
// script tells the shell when a page starts and stops listening for a name (page_event.hpp).
std::string bridge_script(const config::BridgeNames& names);

// --- application data -------------------------------------------------------------------------------------------

// The per-user application-data folder joined with the identifier: APPDATA when absolute, else XDG_DATA_HOME when
// absolute, else HOME/.local/share; nothing usable is APP_DATA_UNAVAILABLE.
Result<std::filesystem::path> resolve_app_data_dir(
    const std::function<std::optional<std::string>(const char*)>& getenv_fn, std::string_view identifier);
Result<std::filesystem::path> resolve_app_data_dir(std::string_view identifier);

}  // namespace qel::shell
