#pragma once
// The one error type of the program. An error is a value: a code in upper snake case and, for validation and
// "cannot serve" failures, a few details. The underlying system or library error is never carried inside.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qel {

struct ErrorDetails {
    std::optional<std::string> field;    // the offending input as the page names it ("placeId", "discord.clientId")
    std::optional<std::string> feature;  // part of the record and its JSON form; nothing sets it
    std::optional<std::string> reason;   // an upper-snake-case word or a sentence for the user

    bool operator==(const ErrorDetails&) const = default;
};

struct AppError {
    std::string code;
    std::optional<ErrorDetails> details;

    bool operator==(const AppError&) const = default;
};

template <class T>
using Result = std::expected<T, AppError>;
using Status = std::expected<void, AppError>;

AppError new_app_error(std::string_view code);
AppError app_error_with_field(AppError error, std::string_view field);
AppError app_error_with_reason(AppError error, std::string_view reason);

// Shorthand for `std::unexpected(new_app_error(code))`, the most common failure.
inline std::unexpected<AppError> fail(std::string_view code) { return std::unexpected(new_app_error(code)); }
inline std::unexpected<AppError> fail(AppError error) { return std::unexpected(std::move(error)); }

nlohmann::ordered_json error_details_to_value(const ErrorDetails& details);
nlohmann::ordered_json app_error_to_value(const AppError& error);
// The rejection value a page receives: the error's JSON object, or (should writing it ever fail) a JSON string
// holding the writer's message.
nlohmann::ordered_json app_error_to_invoke_error(const AppError& error);

// Where an error is reported as a general failure (start-up report, smoke check): the code alone.
std::string display_text(const AppError& error);
// A debug form naming every member; nothing depends on its exact shape.
std::string diagnostic_text(const AppError& error);

}  // namespace qel
