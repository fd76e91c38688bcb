#pragma once
// The one door through which the rest of the launcher touches the official player and the desktop. Callers see
// only this port; the Linux implementation lives under platform/linux, and tests use fakes.

#include "platform/installation_status.hpp"

namespace qel::platform {

class PlatformService {
public:
    virtual ~PlatformService() = default;

    // The state of the official player installation, found and verified afresh; never fails.
    virtual InstallationStatus detect_installation() = 0;

protected:
    PlatformService() = default;
    PlatformService(const PlatformService&) = default;
    PlatformService& operator=(const PlatformService&) = default;
};

}  // namespace qel::platform
