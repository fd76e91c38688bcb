/*
 * Turns a JSON allow-list embedded in the program into FastFlagPolicy records, and such records
 * back into JSON. read_fastflag_policy parses a text and decodes it through two static decoders;
 * load_fastflag_policy applies it to the embedded text and ends the process if that fails. In the
 * other direction fastflag_policy_to_value builds an ordered tree, which
 * fastflag_definitions_to_json prints. The text and the decoders do not change once built, so
 * loads do not affect each other. A member added to the text must also be added to its decoder, or
 * every load aborts.
 */
#include "domain/fastflags/fastflag_policy.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "support/strict_json.hpp"

namespace qel::domain {

using support::decode_boolean;
using support::decode_text;
using support::Decoded;
using support::RecordDecoder;

namespace {

// Kept as one literal so the executable carries exactly these bytes: two-space indentation, one compact
// definition per line, a final line feed.
constexpr std::string_view policy_text = R"policy(
{
  "revision": "2026-11-29-reference-allowlist-validation-only",
  "sourceUrl": "https://devforum.roblox.com/t/allowlist-for-local-client-configuration-via-fast-flags/3966569/",
  "applyEnabled": false,
  "definitions": [
    {"name":"DFIntCSGLevelOfDetailSwitchingDistance","valueType":"integer","category":"geometry","description":"CSG level of detail switching distance"},
    {"name":"DFIntCSGLevelOfDetailSwitchingDistanceL12","valueType":"integer","category":"geometry","description":"CSG level 1 to 2 distance"},
    {"name":"DFIntCSGLevelOfDetailSwitchingDistanceL23","valueType":"integer","category":"geometry","description":"CSG level 2 to 3 distance"},
    {"name":"DFIntCSGLevelOfDetailSwitchingDistanceL34","valueType":"integer","category":"geometry","description":"CSG level 3 to 4 distance"},
    {"name":"FFlagHandleAltEnterFullscreenManually","valueType":"boolean","category":"ui","description":"Manual Alt+Enter fullscreen handling"},
    {"name":"DFFlagTextureQualityOverrideEnabled","valueType":"boolean","category":"rendering","description":"Enable texture quality override"},
    {"name":"DFIntTextureQualityOverride","valueType":"integer","category":"rendering","description":"Texture quality override value"},
    {"name":"FIntDebugForceMSAASamples","valueType":"integer","category":"rendering","description":"MSAA samples override"},
    {"name":"DFFlagDisableDPIScale","valueType":"boolean","category":"ui","description":"Disable automatic DPI scaling"},
    {"name":"FFlagDebugGraphicsPreferD3D11","valueType":"boolean","category":"rendering","description":"Prefer Direct3D 11"},
    {"name":"FFlagDebugSkyGray","valueType":"boolean","category":"rendering","description":"Gray sky rendering"},
    {"name":"DFFlagDebugPauseVoxelizer","valueType":"boolean","category":"rendering","description":"Pause voxelizer"},
    {"name":"DFIntDebugFRMQualityLevelOverride","valueType":"integer","category":"rendering","description":"Frame rate manager quality level override"},
    {"name":"FIntFRMMaxGrassDistance","valueType":"integer","category":"geometry","description":"Maximum grass distance"},
    {"name":"FIntFRMMinGrassDistance","valueType":"integer","category":"geometry","description":"Minimum grass distance"},
    {"name":"FFlagDebugGraphicsPreferVulkan","valueType":"boolean","category":"rendering","description":"Prefer Vulkan"},
    {"name":"FFlagDebugGraphicsPreferOpenGL","valueType":"boolean","category":"rendering","description":"Prefer OpenGL"},
    {"name":"FIntGrassMovementReducedMotionFactor","valueType":"integer","category":"geometry","description":"Grass movement reduced motion factor"}
  ]
}
)policy";

// Built on the first call and shared afterwards; the language makes that first initialization
// happen once even when several threads arrive together. The returned reference stays valid until
// the program exits.
const RecordDecoder<FastFlagDefinition>& definition_decoder() {
    static const RecordDecoder<FastFlagDefinition> decoder =
        RecordDecoder<FastFlagDefinition>("FastFlagDefinition")
            .field("name", &FastFlagDefinition::name, decode_text)
            .field("valueType", &FastFlagDefinition::valueType, decode_text)
            .field("category", &FastFlagDefinition::category, decode_text)
            .field("description", &FastFlagDefinition::description, decode_text);
    return decoder;
}

// Each definition in the list is decoded by definition_decoder. Members are tied to their names,
// not to their position: the built-in text puts `applyEnabled` before `definitions`, while the
// record has it last.
const RecordDecoder<FastFlagPolicy>& policy_decoder() {
    static const RecordDecoder<FastFlagPolicy> decoder =
        RecordDecoder<FastFlagPolicy>("FastFlagPolicy")
            .field("revision", &FastFlagPolicy::revision, decode_text)
            .field("sourceUrl", &FastFlagPolicy::sourceUrl, decode_text)
            .field("definitions", &FastFlagPolicy::definitions, support::list_of(definition_decoder().as_member()))
            .field("applyEnabled", &FastFlagPolicy::applyEnabled, decode_boolean);
    return decoder;
}

// The message names the expectation that did not hold. Being [[noreturn]], this lets
// load_fastflag_policy end without a return value; abort runs no destructors or exit handlers.
[[noreturn]] void bundled_policy_broken() {
    std::fputs("bundled policy is valid\n", stderr);
    std::abort();
}

}  // namespace

// The view skips one byte, so it begins at the opening brace and is one shorter than the literal.
// It points into static storage and needs no owner.
std::string_view builtin_fastflag_policy_text() {
    // The literal opens with a line feed so the text can start on a line of its own above.
    return policy_text.substr(1);
}

// Two stages: the syntax first, then the shape of the record, with the error of whichever fails
// handed on. The decoded policy owns its strings, so it outlives `tree`. The word in `valueType`
// is taken as any text here and gets its meaning only when a flag is validated.
Decoded<FastFlagPolicy> read_fastflag_policy(std::string_view text) {
    auto tree = support::read_json_document(text);
    if (!tree) {
        return std::unexpected(std::move(tree.error()));
    }
    return policy_decoder().decode(*tree);
}

// A returned error and a thrown standard exception both end at the abort below, so a caller that
// gets an answer has a complete policy. The result is the caller's own copy, and changing it
// leaves later loads as they were.
FastFlagPolicy load_fastflag_policy() {
    try {
        auto policy = read_fastflag_policy(builtin_fastflag_policy_text());
        if (policy) {
            return std::move(*policy);
        }
    } catch (const std::exception&) {
        // Falls through: a broken built-in list is as fatal as an unreadable one.
    }
    bundled_policy_broken();
}

// Members come out in the order they are assigned, which here is the record's order rather than
// that of the built-in text. Starting from array() makes a policy without definitions give []
// instead of null.
nlohmann::ordered_json fastflag_policy_to_value(const FastFlagPolicy& policy) {
    auto definitions = nlohmann::ordered_json::array();
    for (const FastFlagDefinition& definition : policy.definitions) {
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["name"] = definition.name;
        entry["valueType"] = definition.valueType;
        entry["category"] = definition.category;
        entry["description"] = definition.description;
        definitions.push_back(std::move(entry));
    }
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["revision"] = policy.revision;
    value["sourceUrl"] = policy.sourceUrl;
    value["definitions"] = std::move(definitions);
    value["applyEnabled"] = policy.applyEnabled;
    return value;
}

std::string fastflag_definitions_to_json(const FastFlagPolicy& policy) {
    return support::to_compact_text(fastflag_policy_to_value(policy));
}

}  // namespace qel::domain
