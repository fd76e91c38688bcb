/*
 * Builds website addresses by plain joining: no slash is inserted, so a path has to bring its own
 * leading one.
 */
#include "domain/official_web.hpp"

namespace qel::domain {

std::string official_website_address(std::string_view path) {
    std::string address(official_website);
    address += path;
    return address;
}

std::string start_experience_base_address() { return official_website_address(start_experience_path); }

std::string installer_download_address() { return official_website_address(installer_download_path); }

}  // namespace qel::domain
