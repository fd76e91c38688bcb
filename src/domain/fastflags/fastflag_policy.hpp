#pragma once
// The built-in allow-list of fast flags that the launcher accepts, and its JSON form for the page. The launcher
// only validates flag sets against this list; it never hands them to the player (`applyEnabled` says so).

#include <string>
#include <string_view>
#include <vector>

#include "support/json_record.hpp"

namespace qel::domain {

// One allowed flag.
struct FastFlagDefinition {
    std::string name;         // the flag's exact name, compared byte for byte
    std::string valueType;    // "boolean" or "integer"; any other word accepts no value at all
    std::string category;     // only reported, never used in a decision
    std::string description;  // an English label for the page

    bool operator==(const FastFlagDefinition&) const = default;
};

struct FastFlagPolicy {
    std::string revision;
    std::string sourceUrl;  // a reference for the page; nothing in the program opens it
    std::vector<FastFlagDefinition> definitions;
    bool applyEnabled = false;

    bool operator==(const FastFlagPolicy&) const = default;
};

// The policy text carried in the executable, byte for byte.
std::string_view builtin_fastflag_policy_text();

// Reads a policy text as a strict record: every member of the policy and of each definition required, a member
// the record does not define refused, a member given twice refused.
support::Decoded<FastFlagPolicy> read_fastflag_policy(std::string_view text);

// The policy read afresh from the built-in text on every call. The text is fixed and valid; should reading it
// ever fail, the process ends with "bundled policy is valid" rather than serve a wrong list.
FastFlagPolicy load_fastflag_policy();
inline FastFlagPolicy builtin_fastflag_policy() { return load_fastflag_policy(); }

// The answer of `fastflags_get_definitions`: members in the record's order (`revision`, `sourceUrl`,
// `definitions`, `applyEnabled`), each definition with `name`, `valueType`, `category`, `description`.
nlohmann::ordered_json fastflag_policy_to_value(const FastFlagPolicy& policy);
// The same as compact JSON text.
std::string fastflag_definitions_to_json(const FastFlagPolicy& policy);

}  // namespace qel::domain
