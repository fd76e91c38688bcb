/*
 * Creates the process-wide sky lock on first use and turns a refused acquisition into SKY_BUSY.
 */
#include "infrastructure/skybox/sky_lock.hpp"

namespace qel::infra {

SkyLock& skybox_lock() {
    static auto* lock = new SkyLock();
    return *lock;
}

Result<SkyLock::Guard> lock_sky_files(SkyLock& lock) {
    auto guard = lock.lock();
    if (!guard) return fail("SKY_BUSY");
    return std::move(*guard);
}

}  // namespace qel::infra
