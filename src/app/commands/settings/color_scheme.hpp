#pragma once
// The toolkit's colour scheme that goes with the theme setting, so that what the web engine draws itself (a
// select's pop-up list) matches the pages.

#include "domain/settings.hpp"
#include "shell/shell.hpp"

namespace qel::app {

shell::ColorScheme color_scheme_for(domain::Theme theme);

}  // namespace qel::app
