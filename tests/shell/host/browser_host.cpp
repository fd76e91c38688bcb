// Opens one address with the desktop's GIO opener, in a process of its own so that a test can give it a private
// set of desktop folders.
//
//   qel_browser_host ADDRESS      exits 0 when the handler was started, 1 when not

#include <string_view>

#include "shell/gtk/gio_browser.hpp"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    return qel::shell::gio_browser()->open_address(std::string_view(argv[1])) ? 0 : 1;
}
