#pragma once
// The application as the background workers see it: the shell through which they reach windows, registered
// state and event emission. The workers hold a reference for that work only, so that the application outlives
// every worker that still has a use for it.

#include <memory>

#include "shell/shell.hpp"

namespace qel::app {

class ApplicationHandle {
public:
    virtual ~ApplicationHandle() = default;
    virtual shell::Shell& shell() const = 0;

protected:
    ApplicationHandle() = default;
    ApplicationHandle(const ApplicationHandle&) = default;
    ApplicationHandle& operator=(const ApplicationHandle&) = default;
};

// Each holder keeps its own reference; copying one is "taking a new handle".
using ApplicationHandlePtr = std::shared_ptr<ApplicationHandle>;

}  // namespace qel::app
