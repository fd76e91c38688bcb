/*
 * Pins the built-in fast-flag policy and the reader behind it. The first tests follow the same
 * data through its forms: the raw text, the parsed structure, and the compact JSON written back
 * from it. The others give the reader small hand-written texts, to show which departures it
 * refuses and which values it lets through. A change to the built-in policy therefore has to be
 * made in several expectations here at once.
 */
#include "domain/fastflags/fastflag_policy.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qel::domain {
namespace {

// The byte count guards the whole text, while the fragments below fix its start, a middle stretch,
// its end and the layout of one definition. An edit that keeps the length can slip past this test,
// but the next two compare the parsed contents in full.
TEST(FastFlagPolicyText, IsTheFixedTextOfTwoThousandSixHundredThirtyNineBytes) {
    const std::string_view text = builtin_fastflag_policy_text();
    EXPECT_EQ(text.size(), 2639u);
    EXPECT_TRUE(text.starts_with("{\n  \"revision\": \"2026-11-29-reference-allowlist-validation-only\",\n"
                                 "  \"sourceUrl\": \"https://"));
    // The start check stops inside the address; this one picks up at its path and runs on into the
    // first definition. Together they fix the order of the leading members: revision, sourceUrl,
    // applyEnabled, definitions.
    EXPECT_NE(text.find("/t/allowlist-for-local-client-configuration-via-fast-flags/3966569/\",\n"
                        "  \"applyEnabled\": false,\n  \"definitions\": [\n    {\"name\":"),
              std::string_view::npos);
    // The last definition has no comma after it, and the text ends with one line break.
    EXPECT_TRUE(text.ends_with("\"description\":\"Grass movement reduced motion factor\"}\n  ]\n}\n"));
    // One compact definition per line, four spaces in.
    EXPECT_NE(text.find("\n    {\"name\":\"FFlagDebugSkyGray\",\"valueType\":\"boolean\",\"category\":\"rendering\","
                        "\"description\":\"Gray sky rendering\"},\n"),
              std::string_view::npos);
}

// Compares the parsed policy with a table written out by hand, so that a mistake in the text and
// the same mistake in the reader cannot hide each other.
TEST(FastFlagPolicyText, ReadsAsTheEighteenDefinitionsInOrder) {
    const FastFlagPolicy policy = load_fastflag_policy();
    EXPECT_EQ(policy.revision, "2026-11-29-reference-allowlist-validation-only");
    EXPECT_TRUE(policy.sourceUrl.starts_with("https://"));
    EXPECT_TRUE(policy.sourceUrl.ends_with("/t/allowlist-for-local-client-configuration-via-fast-flags/3966569/"));
    EXPECT_FALSE(policy.applyEnabled);
    // Each row gives name, value type, category and description, in that order. The vectors are
    // compared element by element, so moving a row fails the test just as changing one does.
    const std::vector<FastFlagDefinition> expected = {
        {"DFIntCSGLevelOfDetailSwitchingDistance", "integer", "geometry", "CSG level of detail switching distance"},
        {"DFIntCSGLevelOfDetailSwitchingDistanceL12", "integer", "geometry", "CSG level 1 to 2 distance"},
        {"DFIntCSGLevelOfDetailSwitchingDistanceL23", "integer", "geometry", "CSG level 2 to 3 distance"},
        {"DFIntCSGLevelOfDetailSwitchingDistanceL34", "integer", "geometry", "CSG level 3 to 4 distance"},
        {"FFlagHandleAltEnterFullscreenManually", "boolean", "ui", "Manual Alt+Enter fullscreen handling"},
        {"DFFlagTextureQualityOverrideEnabled", "boolean", "rendering", "Enable texture quality override"},
        {"DFIntTextureQualityOverride", "integer", "rendering", "Texture quality override value"},
        {"FIntDebugForceMSAASamples", "integer", "rendering", "MSAA samples override"},
        {"DFFlagDisableDPIScale", "boolean", "ui", "Disable automatic DPI scaling"},
        {"FFlagDebugGraphicsPreferD3D11", "boolean", "rendering", "Prefer Direct3D 11"},
        {"FFlagDebugSkyGray", "boolean", "rendering", "Gray sky rendering"},
        {"DFFlagDebugPauseVoxelizer", "boolean", "rendering", "Pause voxelizer"},
        {"DFIntDebugFRMQualityLevelOverride", "integer", "rendering", "Frame rate manager quality level override"},
        {"FIntFRMMaxGrassDistance", "integer", "geometry", "Maximum grass distance"},
        {"FIntFRMMinGrassDistance", "integer", "geometry", "Minimum grass distance"},
        {"FFlagDebugGraphicsPreferVulkan", "boolean", "rendering", "Prefer Vulkan"},
        {"FFlagDebugGraphicsPreferOpenGL", "boolean", "rendering", "Prefer OpenGL"},
        {"FIntGrassMovementReducedMotionFactor", "integer", "geometry", "Grass movement reduced motion factor"},
    };
    EXPECT_EQ(policy.definitions, expected);
    // Read afresh each time, the same every time.
    EXPECT_EQ(load_fastflag_policy(), policy);
    // The built-in accessor must agree with a fresh load, so callers may use either.
    EXPECT_EQ(builtin_fastflag_policy(), policy);
}

// The written form has its own member order: applyEnabled comes last, after the definitions,
// whereas the built-in text has it before them. The golden text thus shows that the writer does
// not merely echo its source.
TEST(FastFlagPolicyText, DefinitionsJsonIsTheGoldenText) {
    // Adjacent raw literals join with nothing between them, so the line breaks here are not part
    // of the expected text. The result is one line without spaces between members.
    const std::string golden =
        R"({"revision":"2026-11-29-reference-allowlist-validation-only",)"
        R"("sourceUrl":"https://devforum.roblox.com/t/allowlist-for-local-client-configuration-via-fast-flags/3966569/",)"
        R"("definitions":[)"
        R"({"name":"DFIntCSGLevelOfDetailSwitchingDistance","valueType":"integer","category":"geometry","description":"CSG level of detail switching distance"},)"
        R"({"name":"DFIntCSGLevelOfDetailSwitchingDistanceL12","valueType":"integer","category":"geometry","description":"CSG level 1 to 2 distance"},)"
        R"({"name":"DFIntCSGLevelOfDetailSwitchingDistanceL23","valueType":"integer","category":"geometry","description":"CSG level 2 to 3 distance"},)"
        R"({"name":"DFIntCSGLevelOfDetailSwitchingDistanceL34","valueType":"integer","category":"geometry","description":"CSG level 3 to 4 distance"},)"
        R"({"name":"FFlagHandleAltEnterFullscreenManually","valueType":"boolean","category":"ui","description":"Manual Alt+Enter fullscreen handling"},)"
        R"({"name":"DFFlagTextureQualityOverrideEnabled","valueType":"boolean","category":"rendering","description":"Enable texture quality override"},)"
        R"({"name":"DFIntTextureQualityOverride","valueType":"integer","category":"rendering","description":"Texture quality override value"},)"
        R"({"name":"FIntDebugForceMSAASamples","valueType":"integer","category":"rendering","description":"MSAA samples override"},)"
        R"({"name":"DFFlagDisableDPIScale","valueType":"boolean","category":"ui","description":"Disable automatic DPI scaling"},)"
        R"({"name":"FFlagDebugGraphicsPreferD3D11","valueType":"boolean","category":"rendering","description":"Prefer Direct3D 11"},)"
        R"({"name":"FFlagDebugSkyGray","valueType":"boolean","category":"rendering","description":"Gray sky rendering"},)"
        R"({"name":"DFFlagDebugPauseVoxelizer","valueType":"boolean","category":"rendering","description":"Pause voxelizer"},)"
        R"({"name":"DFIntDebugFRMQualityLevelOverride","valueType":"integer","category":"rendering","description":"Frame rate manager quality level override"},)"
        R"({"name":"FIntFRMMaxGrassDistance","valueType":"integer","category":"geometry","description":"Maximum grass distance"},)"
        R"({"name":"FIntFRMMinGrassDistance","valueType":"integer","category":"geometry","description":"Minimum grass distance"},)"
        R"({"name":"FFlagDebugGraphicsPreferVulkan","valueType":"boolean","category":"rendering","description":"Prefer Vulkan"},)"
        R"({"name":"FFlagDebugGraphicsPreferOpenGL","valueType":"boolean","category":"rendering","description":"Prefer OpenGL"},)"
        R"({"name":"FIntGrassMovementReducedMotionFactor","valueType":"integer","category":"geometry","description":"Grass movement reduced motion factor"}],)"
        R"("applyEnabled":false})";
    EXPECT_EQ(fastflag_definitions_to_json(load_fastflag_policy()), golden);
    // A second load and write must give the same bytes, so the output does not depend on an
    // earlier call.
    EXPECT_EQ(fastflag_definitions_to_json(load_fastflag_policy()), golden);
}

// The policy reader follows the rules of the program's own records; the built-in text passes them, and these
// cases show that a text breaking them would not.
TEST(FastFlagPolicyReading, RefusesTextsThatBreakTheRecordRules) {
    // The smallest complete definition; the cases below leave out, add or repeat a member of it.
    const std::string definition =
        R"({"name":"A","valueType":"boolean","category":"ui","description":"d"})";
    // Members are joined as plain text because the cases need repeated and missing ones, which a
    // JSON object built in memory could not hold twice.
    const auto policy_with = [&](const std::string& members) {
        return "{" + members + "}";
    };
    const std::string revision = R"("revision":"r")";
    const std::string source = R"("sourceUrl":"https://example.test/")";
    const std::string apply = R"("applyEnabled":false)";
    const std::string definitions = R"("definitions":[)" + definition + "]";

    // The baseline has to be accepted first. Otherwise the refusals below could come from a fault
    // in the shared pieces and would prove nothing about the rule each case names.
    ASSERT_TRUE(read_fastflag_policy(policy_with(revision + "," + source + "," + apply + "," + definitions)));

    // The text in what is printed when a case fails, since the loop gives the same source line for
    // each of them.
    struct Case {
        const char* what;
        std::string text;
    };
    // Apart from the last, each case makes a single change to the accepted baseline. The repeated
    // revision has the same value both times, so it is the repetition that is refused, not a
    // conflict. The same three faults, missing, unknown and repeated, are tried on the outer
    // object and again inside a definition, which shows that the rules reach the nested level.
    const std::vector<Case> cases = {
        {"missing applyEnabled", policy_with(revision + "," + source + "," + definitions)},
        {"unknown member", policy_with(revision + "," + source + "," + apply + "," + definitions + R"(,"extra":1)")},
        {"repeated member", policy_with(revision + "," + revision + "," + source + "," + apply + "," + definitions)},
        {"definition missing description",
         policy_with(revision + "," + source + "," + apply +
                     R"(,"definitions":[{"name":"A","valueType":"boolean","category":"ui"}])")},
        {"definition with unknown member",
         policy_with(revision + "," + source + "," + apply +
                     R"(,"definitions":[{"name":"A","valueType":"boolean","category":"ui","description":"d","x":1}])")},
        {"definition with repeated member",
         policy_with(revision + "," + source + "," + apply +
                     R"(,"definitions":[{"name":"A","name":"B","valueType":"boolean","category":"ui","description":"d"}])")},
        {"applyEnabled as text", policy_with(revision + "," + source + R"(,"applyEnabled":"false",)" + definitions)},
        {"not JSON", "{"},
    };
    for (const Case& c : cases) {
        // EXPECT rather than ASSERT, so one wrongly accepted text does not keep the remaining
        // cases from running.
        EXPECT_FALSE(read_fastflag_policy(c.text)) << c.what;
    }
}

// The built-in definitions use only "boolean" and "integer", but the reader does not hold the
// value type to those. The same text shows that sourceUrl need not look like an address, that a
// category outside the built-in ones is taken, and that applyEnabled may be true.
TEST(FastFlagPolicyReading, TakesAnyValueTypeText) {
    const auto policy = read_fastflag_policy(
        R"({"revision":"r","sourceUrl":"u","applyEnabled":true,)"
        R"("definitions":[{"name":"A","valueType":"string","category":"other","description":"d"}]})");
    // ASSERT stops the test here on failure, because the lines below use the policy's contents;
    // the reader's message is printed to say why.
    ASSERT_TRUE(policy) << policy.error().message;
    // The size is settled before element 0 is read, as indexing an empty vector is undefined.
    ASSERT_EQ(policy->definitions.size(), 1u);
    EXPECT_EQ(policy->definitions[0].valueType, "string");
    EXPECT_TRUE(policy->applyEnabled);
}

}  // namespace
}  // namespace qel::domain
