#pragma once
// An RFC 3161 time-stamp authority on 127.0.0.1 for signing fixtures: `osslsigncode sign -ts URL` posts its
// request here and embeds the token it gets back, with any version of the tool. The time the token vouches
// for is part of the address, so one responder serves the present as well as dates long past.

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

namespace qel::test {

class TimestampResponder {
public:
    // Signs with the certificate and key in the two PEM files (the certificate needs the time-stamping usage).
    // Check `error()` before use: empty once the responder listens.
    TimestampResponder(const std::filesystem::path& certificate, const std::filesystem::path& key);
    ~TimestampResponder();
    TimestampResponder(const TimestampResponder&) = delete;
    TimestampResponder& operator=(const TimestampResponder&) = delete;

    const std::string& error() const;
    // The address whose tokens say "now" at the moment of the request.
    std::string url_now() const;
    // The address whose tokens carry the given time.
    std::string url_at(std::time_t at) const;
    // The address prefix a script completes with "now" or "at/<unix time>".
    std::string base_url() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qel::test
