#pragma once
// The application as the background workers see it. The desktop shell implements it; the workers only hold a
// reference for the work they do through the application (windows, registered state, events), so that the
// application outlives every worker that still has a use for it.

#include <memory>

namespace qel::app {

class ApplicationHandle {
public:
    virtual ~ApplicationHandle() = default;

protected:
    ApplicationHandle() = default;
    ApplicationHandle(const ApplicationHandle&) = default;
    ApplicationHandle& operator=(const ApplicationHandle&) = default;
};

// Each holder keeps its own reference; copying one is "taking a new handle".
using ApplicationHandlePtr = std::shared_ptr<ApplicationHandle>;

}  // namespace qel::app
