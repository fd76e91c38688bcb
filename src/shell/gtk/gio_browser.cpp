#include "shell/gtk/gio_browser.hpp"

#include <gio/gio.h>

#include <string>

namespace qel::shell {

namespace {

class GioBrowser final : public platform::BrowserPort {
public:
    bool open_address(std::string_view address) noexcept override {
        try {
            const std::string uri(address);
            GError* error = nullptr;
            const gboolean opened = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
            // The toolkit's description is dropped: the caller answers with its own reason.
            if (error != nullptr) g_error_free(error);
            return opened != FALSE;
        } catch (...) {
            return false;
        }
    }
};

}  // namespace

std::shared_ptr<platform::BrowserPort> gio_browser() { return std::make_shared<GioBrowser>(); }

}  // namespace qel::shell
