/*
 * Answers a page's command call by wrapping the outcome in a JSON envelope and handing it to the
 * sink. resolve and both rejects end in send, which gives up the sink, so a sink still held means
 * the call is open. Moving passes that duty on; destroying or overwriting an open responder sends
 * a rejection.
 */
#include "shell/responder.hpp"

#include <nlohmann/json.hpp>

namespace qel::shell {

namespace {
std::string quoted(std::string_view text) {
    // The page gets text even where the input is not valid UTF-8.
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

std::string resolved_envelope(std::string_view json_value) {
    return "{\"ok\":true,\"value\":" + std::string(json_value) + "}";
}

std::string rejected_envelope(const AppError& error) {
    return "{\"ok\":false,\"error\":" +
           app_error_to_invoke_error(error).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
}

std::string rejected_text_envelope(std::string_view text) { return "{\"ok\":false,\"error\":" + quoted(text) + "}"; }

std::string command_not_found_text(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

Responder::Responder(std::unique_ptr<ReplySink> sink, std::string command)
    : sink_(std::move(sink)), command_(std::move(command)) {}

// The source is left with a null sink, so its destructor sends nothing.
Responder::Responder(Responder&& other) noexcept : sink_(std::move(other.sink_)), command_(std::move(other.command_)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
    if (this != &other) {
        // Replacing the sink unanswered would leave the earlier call's page waiting.
        if (sink_) send(rejected_text_envelope("Command " + command_ + " ended without an answer"));
        sink_ = std::move(other.sink_);
        command_ = std::move(other.command_);
    }
    return *this;
}

Responder::~Responder() {
    if (sink_) send(rejected_text_envelope("Command " + command_ + " ended without an answer"));
}

void Responder::send(std::string envelope) {
    // Taking the sink out first makes a later send return early, even when deliver throws.
    auto sink = std::move(sink_);
    if (!sink) return;
    try {
        sink->deliver(std::move(envelope));
    } catch (...) {
        // A sink that cannot deliver leaves the page without an answer; nothing else can be done from here.
    }
}

void Responder::resolve(std::string_view json_value) {
    // The text is spliced into the envelope as it stands, so a value such as 1 2 would make the
    // whole envelope unreadable.
    if (!nlohmann::json::accept(json_value)) {
        send(rejected_text_envelope("Command " + command_ + " produced an invalid result"));
        return;
    }
    send(resolved_envelope(json_value));
}

void Responder::reject(const AppError& error) { send(rejected_envelope(error)); }

void Responder::reject_text(std::string_view text) { send(rejected_text_envelope(text)); }

}  // namespace qel::shell
