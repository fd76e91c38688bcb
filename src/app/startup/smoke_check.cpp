/*
 * Chains folder, state, bootstrap body and JSON text, returning the first error; nothing reaches
 * `out` until the whole line is built.
 */
#include "app/startup/smoke_check.hpp"

#include "app/commands/settings/bootstrap.hpp"
#include "app/state/app_state.hpp"
#include "support/app_data.hpp"

namespace qel::app {

Status run_smoke_check(std::ostream& out, std::unique_ptr<platform::PlatformService> platform) {
    auto folder = support::app_data_dir();
    if (!folder) return fail(folder.error());
    auto state = init_app_state(*folder, std::move(platform));
    if (!state) return fail(state.error());
    auto bootstrap = app_bootstrap_body(*state);
    if (!bootstrap) return fail(bootstrap.error());

    std::string line;
    try {
        line = app_bootstrap_to_json(*bootstrap);
    } catch (...) {
        return fail("SERIALIZATION_FAILED");
    }
    line.push_back('\n');
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.flush();
    // Tested after the flush, because a buffered write can seem to succeed and fail only when the
    // bytes leave, as on a full disk.
    if (!out) return fail("SERIALIZATION_FAILED");
    return {};
}

}  // namespace qel::app
