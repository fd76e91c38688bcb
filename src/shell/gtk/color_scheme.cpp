/*
 * Writes the dark-theme preference of the default GtkSettings, after remembering on the first call
 * the value found there.
 */
#include "shell/gtk/color_scheme.hpp"

#include <optional>

#include <gtk/gtk.h>

namespace qel::shell {

void apply_color_scheme(ColorScheme scheme) {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    static std::optional<gboolean> desktop_prefers_dark;
    // Read before the first write below: a later read would return this function's own value
    // instead of the desktop's.
    if (!desktop_prefers_dark) {
        gboolean dark = FALSE;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
        desktop_prefers_dark = dark;
    }
    const gboolean dark = scheme == ColorScheme::dark    ? TRUE
                          : scheme == ColorScheme::light ? FALSE
                                                         : *desktop_prefers_dark;
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

}  // namespace qel::shell
