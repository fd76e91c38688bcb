/*
 * Pins the exact JSON text that a Discord connection status is written as, so a change in key
 * order, state name or null handling fails here. Each test builds a status in place, passes it to
 * serialize_discord_status and compares the whole string; nothing connects to Discord. The table
 * test also checks that a state written on its own is its name in quotes.
 */
#include "infrastructure/discord/discord_status.hpp"

#include <gtest/gtest.h>

namespace qel::infra {
namespace {

TEST(DiscordStatus, StartsDisabledWithoutAReason) {
    const DiscordStatus status;
    EXPECT_EQ(serialize_discord_status(status), R"({"status":"disabled","reason":null})");
}

TEST(DiscordStatus, WritesEveryStateByItsName) {
    struct Case {
        DiscordConnectionState state;
        const char* reason;
        const char* json;
    };
    const Case cases[] = {
        {DiscordConnectionState::disabled, nullptr, R"({"status":"disabled","reason":null})"},
        {DiscordConnectionState::unconfigured, "DISCORD_CLIENT_ID_REQUIRED",
         R"({"status":"unconfigured","reason":"DISCORD_CLIENT_ID_REQUIRED"})"},
        {DiscordConnectionState::connecting, nullptr, R"({"status":"connecting","reason":null})"},
        {DiscordConnectionState::connected, "DISCORD_ACTIVITY_SET",
         R"({"status":"connected","reason":"DISCORD_ACTIVITY_SET"})"},
        {DiscordConnectionState::disconnected, "DISCORD_NOT_RUNNING",
         R"({"status":"disconnected","reason":"DISCORD_NOT_RUNNING"})"},
        {DiscordConnectionState::error, "DISCORD_HANDSHAKE_TIMEOUT",
         R"({"status":"error","reason":"DISCORD_HANDSHAKE_TIMEOUT"})"},
    };
    for (const auto& c : cases) {
        // A std::string must not be built from a null pointer, so a null reason in the table
        // becomes an absent one, which is written as null without quotes.
        DiscordStatus status{c.state, c.reason ? std::optional<std::string>(c.reason) : std::nullopt};
        EXPECT_EQ(serialize_discord_status(status), c.json);
        EXPECT_EQ(serialize_discord_state(c.state), "\"" + std::string(discord_state_text(c.state)) + "\"");
    }
}

TEST(DiscordStatus, AnEmptyReasonIsStillAReason) {
    // Absent and empty are different answers: only an absent reason is null.
    EXPECT_EQ(serialize_discord_status({DiscordConnectionState::error, std::string()}),
              R"({"status":"error","reason":""})");
}

TEST(DiscordStatus, ReasonTextIsEscapedAndNeverBreaksTheWriter) {
    EXPECT_EQ(serialize_discord_status({DiscordConnectionState::error, std::string("a\"b\n")}),
              R"({"status":"error","reason":"a\"b\n"})");
    // Bytes that are not UTF-8 are replaced rather than failing the snapshot the status is part of.
    const auto text = serialize_discord_status({DiscordConnectionState::error, std::string("\xFF")});
    // The single byte FF comes back as EF BF BD, the UTF-8 form of the replacement character
    // U+FFFD.
    EXPECT_EQ(text, "{\"status\":\"error\",\"reason\":\"\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace qel::infra
