/*
 * Builds error values and writes them in two forms, JSON for the page and text for reports. The
 * JSON path nests: app_error_to_invoke_error wraps app_error_to_value, which calls
 * error_details_to_value when there are details. The helpers that add a field or a reason take the
 * error by value and return the changed copy, so their calls can be chained.
 */
#include "support/app_error.hpp"

#include <utility>

namespace qel {

AppError new_app_error(std::string_view code) { return AppError{std::string(code), std::nullopt}; }

AppError app_error_with_field(AppError error, std::string_view field) {
    if (!error.details) error.details.emplace();
    error.details->field = std::string(field);
    return error;
}

AppError app_error_with_reason(AppError error, std::string_view reason) {
    // Details already present are kept, so adding a reason after a field leaves both set.
    if (!error.details) error.details.emplace();
    error.details->reason = std::string(reason);
    return error;
}

nlohmann::ordered_json error_details_to_value(const ErrorDetails& details) {
    auto value = nlohmann::ordered_json::object();
    // Unset members are left out, not written as null, and the ordered object keeps this order in
    // the output.
    if (details.field) value["field"] = *details.field;
    if (details.feature) value["feature"] = *details.feature;
    if (details.reason) value["reason"] = *details.reason;
    return value;
}

nlohmann::ordered_json app_error_to_value(const AppError& error) {
    auto value = nlohmann::ordered_json::object();
    value["code"] = error.code;
    // Details that exist but have no member set still appear, as an empty object.
    if (error.details) value["details"] = error_details_to_value(*error.details);
    return value;
}

nlohmann::ordered_json app_error_to_invoke_error(const AppError& error) {
    auto value = app_error_to_value(error);
    try {
        // The page receives text; a value that cannot be written (invalid UTF-8) falls back to the message.
        (void)value.dump();
        return value;
    } catch (const nlohmann::json::exception& e) {
        return nlohmann::ordered_json(e.what());
    }
}

std::string display_text(const AppError& error) { return error.code; }

namespace {
std::string optional_text(const std::optional<std::string>& text) {
    // Replacing invalid UTF-8 keeps dump from throwing on it.
    return text ? "Some(" + nlohmann::json(*text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")"
                : std::string("None");
}
}  // namespace

std::string diagnostic_text(const AppError& error) {
    // Code A without details gives AppError { code: "A", details: None }.
    std::string out = "AppError { code: " + nlohmann::json(error.code).dump(-1, ' ', false,
                                                                           nlohmann::json::error_handler_t::replace);
    out += ", details: ";
    if (error.details) {
        out += "Some(ErrorDetails { field: " + optional_text(error.details->field) +
               ", feature: " + optional_text(error.details->feature) +
               ", reason: " + optional_text(error.details->reason) + " })";
    } else {
        out += "None";
    }
    return out + " }";
}

}  // namespace qel
