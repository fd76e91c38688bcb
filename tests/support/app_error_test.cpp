/*
 * Pins the exact JSON and text forms of an application error. Errors are built by nesting the
 * helpers that add a field or a reason, then turned into JSON and compared as whole strings, so
 * key order, escaping and left-out members all count. The text tests cover the short display form,
 * the diagnostic form and an error that cannot be written as JSON.
 */
#include "support/app_error.hpp"

#include <gtest/gtest.h>

namespace qel {
namespace {

struct ErrorJsonCase {
    const char* name;
    AppError error;
    const char* json;
};

TEST(AppErrorJson, WritesCodeAndOnlyPresentDetailsInFixedOrder) {
    // The raw literals hold the JSON text itself: the newline in the last row's reason must come
    // out as a backslash and an n.
    const ErrorJsonCase cases[] = {
        {"bare code", new_app_error("APP_DATA_UNAVAILABLE"), R"({"code":"APP_DATA_UNAVAILABLE"})"},
        {"field alone", app_error_with_field(new_app_error("INVALID_PLACE_ID"), "placeId"),
         R"({"code":"INVALID_PLACE_ID","details":{"field":"placeId"}})"},
        {"second field wins", app_error_with_field(app_error_with_field(new_app_error("X"), "a"), "b"),
         R"({"code":"X","details":{"field":"b"}})"},
        {"reason set first still after field",
         app_error_with_field(app_error_with_reason(new_app_error("X"), "WHY"), "f"),
         R"({"code":"X","details":{"field":"f","reason":"WHY"}})"},
        {"escaping and UTF-8", app_error_with_reason(new_app_error("X"), "\"q\" \\ 한\n"),
         R"({"code":"X","details":{"reason":"\"q\" \\ 한\n"}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app_error_to_value(c.error).dump(), c.json) << c.name;
        EXPECT_EQ(app_error_to_invoke_error(c.error).dump(), c.json) << c.name;
    }
}

TEST(AppErrorJson, FeatureIsWrittenBetweenFieldAndReason) {
    AppError error = app_error_with_reason(app_error_with_field(new_app_error("X"), "f"), "r");
    // Writing through details needs it to be present, which the two helper calls above have seen
    // to.
    error.details->feature = "feat";
    EXPECT_EQ(app_error_to_value(error).dump(), R"({"code":"X","details":{"field":"f","feature":"feat","reason":"r"}})");
}

TEST(AppErrorText, DisplayIsTheBareCodeAndDiagnosticNamesMembers) {
    const AppError error = app_error_with_field(new_app_error("INVALID_PLACE_ID"), "placeId");
    EXPECT_EQ(display_text(error), "INVALID_PLACE_ID");
    const std::string debug = diagnostic_text(error);
    EXPECT_NE(debug.find("AppError"), std::string::npos);
    EXPECT_NE(debug.find("ErrorDetails"), std::string::npos);
    EXPECT_NE(debug.find("placeId"), std::string::npos);
}

TEST(AppErrorText, InvalidUtf8FallsBackToWriterMessage) {
    const AppError error = app_error_with_reason(new_app_error("X"), "\xff");
    // The byte 0xff never occurs in UTF-8, so the result is a plain string in place of the usual
    // object.
    EXPECT_TRUE(app_error_to_invoke_error(error).is_string());
}

}  // namespace
}  // namespace qel
