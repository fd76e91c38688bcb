#pragma once
// application/x-www-form-urlencoded serialisation of query pairs, byte for byte as the URL standard writes them:
// ASCII letters, digits and "*-._" stay, a space becomes "+", every other byte becomes "%XX" (upper-case hex).

#include <string>
#include <string_view>

namespace qel::support {

std::string form_urlencode(std::string_view bytes);

// "name=value" with both parts encoded.
std::string form_urlencoded_pair(std::string_view name, std::string_view value);

}  // namespace qel::support
