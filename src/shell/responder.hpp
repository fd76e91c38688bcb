#pragma once
// The one-shot answer to a page's command call. A page receives one JSON envelope per call, which the bridge
// script turns into a resolved value, a rejected AppError object or a rejected plain text.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "support/app_error.hpp"

namespace qel::shell {

// Where an envelope goes: the web view's reply, or a test's record. Called once, from any thread.
class ReplySink {
public:
    virtual ~ReplySink() = default;
    virtual void deliver(std::string envelope) = 0;
};

// {"ok":true,"value":<json>}
std::string resolved_envelope(std::string_view json_value);
// {"ok":false,"error":<AppError object>}
std::string rejected_envelope(const AppError& error);
// {"ok":false,"error":"<text>"}
std::string rejected_text_envelope(std::string_view text);

// "Command {} not found": the plain-text refusal of a name the command handler does not serve.
std::string command_not_found_text(std::string_view command);

class Responder {
public:
    Responder() = default;
    Responder(std::unique_ptr<ReplySink> sink, std::string command);
    Responder(Responder&&) noexcept;
    Responder& operator=(Responder&&) noexcept;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    // A call that was never answered is rejected, so the page's promise does not hang.
    ~Responder();

    // Answers with a JSON value written as text. Text that is not one JSON value rejects the call instead.
    void resolve(std::string_view json_value);
    void reject(const AppError& error);
    void reject_text(std::string_view text);

    bool answered() const { return sink_ == nullptr; }
    const std::string& command() const { return command_; }

private:
    void send(std::string envelope);

    std::unique_ptr<ReplySink> sink_;
    std::string command_;
};

}  // namespace qel::shell
