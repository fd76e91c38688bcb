#pragma once
// The toolkit's dark or light look, which the web engine uses for what it draws itself (a select's pop-up list)
// and answers the pages' colour-scheme query from: the toolkit's preference for its dark theme variant.

#include "shell/shell.hpp"

namespace qel::shell {

// Main thread only. `system` puts back the preference the desktop gave when the first scheme was set.
void apply_color_scheme(ColorScheme scheme);

}  // namespace qel::shell
