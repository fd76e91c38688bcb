#include "support/named_thread.hpp"

#include <pthread.h>

#include <exception>
#include <system_error>
#include <utility>

namespace qel::support {

namespace {

bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0u) == 0x80u; }

void run_guarded(ThreadBody& body) noexcept {
    try {
        body();
    } catch (...) {
        // Nothing may cross the thread's entry; the body itself decides what an abnormal end means, and the
        // unwinding has already marked the locks it held.
    }
}

}  // namespace

std::string thread_name_for(std::string_view name) {
    if (const auto nul = name.find('\0'); nul != std::string_view::npos) name = name.substr(0, nul);
    if (name.size() <= max_thread_name_bytes) return std::string(name);
    std::size_t cut = max_thread_name_bytes;
    // name[cut] is the first byte left out; if it continues a sequence, that sequence started inside the kept part.
    while (cut > 0 && is_utf8_continuation(name[cut])) --cut;
    return std::string(name.substr(0, cut));
}

std::expected<std::thread, std::error_code> start_named_thread(std::string_view name, ThreadBody body) {
    const std::string kept_name = thread_name_for(name);
    std::thread thread;
    try {
        thread = std::thread([body = std::move(body)]() mutable noexcept { run_guarded(body); });
    } catch (const std::system_error& error) {
        return std::unexpected(error.code());
    } catch (...) {
        return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    // Named from here so that the name is in place when the caller goes on. Its outcome is ignored: a thread that
    // has already ended, or a refused name, leaves a thread that works the same.
    (void)pthread_setname_np(thread.native_handle(), kept_name.c_str());
    return thread;
}

std::expected<void, std::error_code> start_detached_thread(std::string_view name, ThreadBody body) {
    auto thread = start_named_thread(name, std::move(body));
    if (!thread) return std::unexpected(thread.error());
    thread->detach();
    return {};
}

std::expected<void, std::error_code> start_detached_with(const ThreadStarter& start_thread, std::string_view name,
                                                         ThreadBody body) {
    if (start_thread) return start_thread(name, std::move(body));
    return start_detached_thread(name, std::move(body));
}

}  // namespace qel::support
