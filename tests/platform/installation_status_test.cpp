/*
 * Pins the exact JSON text of an installation status as the string, tree and appending writers
 * produce it, byte for byte so that key order counts, and checks that text the writer cannot
 * encode comes back as an error value.
 */
#include "platform/installation_status.hpp"

#include <gtest/gtest.h>

namespace qel::platform {
namespace {

TEST(InstallationStatusJson, WritesEachKindTaggedWithKeysInOrder) {
    const struct {
        InstallationStatus status;
        const char* json;
    } cases[] = {
        {InstallationStatus::installed(true), R"({"kind":"installed","protocolRegistered":true})"},
        {InstallationStatus::installed(false), R"({"kind":"installed","protocolRegistered":false})"},
        {InstallationStatus::not_installed(), R"({"kind":"not_installed"})"},
        {InstallationStatus::unknown(), R"({"kind":"unknown","reason":"공식 Roblox Player 서명을 확인할 수 없습니다."})"},
    };
    for (const auto& c : cases) {
        const auto text = installation_status_to_json(c.status);
        // Stops the test here, because the next check dereferences the result, which holds text
        // only on success.
        ASSERT_TRUE(text.has_value()) << c.json;
        EXPECT_EQ(*text, c.json);
        EXPECT_EQ(installation_status_to_value(c.status).dump(), c.json);
    }
}

TEST(InstallationStatusJson, SerializeAppendsToADocumentBeingWritten) {
    // The prefix must survive: the serializer adds to the string it is given, so the closing brace
    // completes one nested object.
    std::string document = R"({"installation":)";
    serialize_installation_status(InstallationStatus::not_installed(), document);
    document += "}";
    EXPECT_EQ(document, R"({"installation":{"kind":"not_installed"}})");
}

TEST(InstallationStatusJson, WriterFailureIsReturnedNotThrown) {
    InstallationStatus broken = InstallationStatus::unknown();
    broken.reason = "\xff";  // not UTF-8: only a hand-made status can hold it
    const auto text = installation_status_to_json(broken);
    ASSERT_FALSE(text.has_value());
    EXPECT_FALSE(text.error().empty());
}

}  // namespace
}  // namespace qel::platform
