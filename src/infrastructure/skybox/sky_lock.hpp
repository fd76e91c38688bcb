#pragma once
// The one process-wide lock over the sky files: held by the face preparation and by apply/restore for their
// whole work, so that a face is never replaced while the textures are made from the faces. A holder that fails
// while holding it poisons it, and every later sky operation answers SKY_BUSY.

#include "support/app_error.hpp"
#include "support/poisonable.hpp"

namespace qel::infra {

struct SkyFiles {};
using SkyLock = support::Poisonable<SkyFiles>;

// Lives for the whole run (never destroyed under a worker that may still hold it).
SkyLock& skybox_lock();

// Waits for the lock; SKY_BUSY when it is poisoned.
Result<SkyLock::Guard> lock_sky_files(SkyLock& lock = skybox_lock());

}  // namespace qel::infra
