// The process entry: one look at the command line selects the installer mode, the smoke check or the desktop app.

#include <iostream>
#include <string_view>
#include <vector>

#include "app/startup/desktop_app.hpp"
#include "app/startup/installer_mode.hpp"
#include "app/startup/smoke_check.hpp"
#include "app/startup/start_mode.hpp"
#include "platform/linux/linux_platform.hpp"

int main(int argc, char** argv) {
    std::vector<std::string_view> command_line(argv, argv + argc);
    switch (qel::app::select_start_mode(command_line)) {
        case qel::app::StartMode::installer:
            return qel::app::run_installer_mode();
        case qel::app::StartMode::smoke_check: {
            auto checked = qel::app::run_smoke_check(std::cout, qel::platform::linux_platform());
            if (!checked) {
                std::cerr << checked.error().code << '\n';
                return 1;
            }
            return 0;
        }
        case qel::app::StartMode::desktop:
            break;
    }
    qel::app::run_application();
}
