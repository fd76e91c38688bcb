/*
 * Maps the theme setting to the toolkit's colour scheme, with system as the result for whatever is
 * neither dark nor light.
 */
#include "app/commands/settings/color_scheme.hpp"

namespace qel::app {

shell::ColorScheme color_scheme_for(domain::Theme theme) {
    switch (theme) {
        case domain::Theme::dark:
            return shell::ColorScheme::dark;
        case domain::Theme::light:
            return shell::ColorScheme::light;
        case domain::Theme::system:
            break;
    }
    // Placed after the switch, which has no default label, so compilers can warn about an
    // unhandled new theme.
    return shell::ColorScheme::system;
}

}  // namespace qel::app
