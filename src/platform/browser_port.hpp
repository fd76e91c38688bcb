#pragma once
// The desktop's default web browser, as the platform object uses it. The desktop mode gives the platform object
// the toolkit's opener; the headless modes give none, so opening a page there fails. Tests give a fake that
// records the addresses.

#include <string_view>

namespace qel::platform {

class BrowserPort {
public:
    virtual ~BrowserPort() = default;

    // Hands the address to the default handler of its scheme; true when the handler was started. Does not wait
    // for the page. Called only with addresses the platform object has already allowed.
    virtual bool open_address(std::string_view address) noexcept = 0;

protected:
    BrowserPort() = default;
    BrowserPort(const BrowserPort&) = default;
    BrowserPort& operator=(const BrowserPort&) = default;
};

}  // namespace qel::platform
