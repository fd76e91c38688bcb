/*
 * Checks that page_event_script turns an event name and a JSON payload into one dispatchEvent
 * call, and yields nothing when the payload is not a single JSON value. It also checks that
 * is_app_page accepts an address of the app's origin and refuses other ones.
 */
#include "shell/page_event.hpp"

#include <gtest/gtest.h>

namespace qel::shell {
namespace {

TEST(PageEvent, ScriptCarriesTheNameAndTheJsonPayloadOnly) {
    struct Case {
        const char* name;
        std::string_view event;
        std::string_view payload;
        std::optional<std::string> script;
    };
    const Case cases[] = {
        {"snapshot", "performance:snapshot", R"({"a": [1, 2]})",
         R"(window.dispatchEvent(new CustomEvent("performance:snapshot",{detail:{"a":[1,2]}}));)"},
        {"quotes in the name stay in the string", "x\");alert(1);//", "null",
         R"(window.dispatchEvent(new CustomEvent("x\");alert(1);//",{detail:null}));)"},
        {"script text is no payload", "e", "1});alert(1);({", std::nullopt},
        {"empty payload", "e", "", std::nullopt},
        {"a closing script tag stays inside a string", "e", R"("</script>")",
         R"(window.dispatchEvent(new CustomEvent("e",{detail:"</script>"}));)"},
    };
    for (const auto& c : cases) EXPECT_EQ(page_event_script(c.event, c.payload), c.script) << c.name;
}

TEST(PageEvent, OnlyPagesOfTheAppOriginAreAppPages) {
    EXPECT_TRUE(is_app_page("qel://localhost/index.html#monitor"));
    EXPECT_FALSE(is_app_page("https://example.com/"));
    // This host merely begins with localhost, so a prefix comparison that stopped before the slash
    // would wrongly accept it.
    EXPECT_FALSE(is_app_page("qel://localhost.evil/"));
    EXPECT_FALSE(is_app_page(""));
}

}  // namespace
}  // namespace qel::shell
