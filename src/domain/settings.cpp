#include "domain/settings.hpp"

namespace qel::domain {

// The launcher's own Discord application id; users may replace or clear it in the settings.
static constexpr const char* built_in_discord_client_id = "1412395781829038180";

ToolsSettings default_tools_settings() {
    ToolsSettings tools;
    tools.keyviewer.enabled = false;
    tools.keyviewer.mouse = false;
    tools.keyviewer.keys = {81, 87, 69, 82, 16, 65, 83, 68, 70, 17, 32};  // Q W E R Shift A S D F Ctrl Space
    tools.keyviewer.scale = 100;
    tools.keyviewer.opacity = 90;
    tools.keyviewer.x = 3;
    tools.keyviewer.y = 75;
    tools.optimize = true;
    return tools;
}

Settings default_settings() {
    Settings settings;
    settings.discord.clientId = built_in_discord_client_id;
    settings.tools = default_tools_settings();
    return settings;
}

Preferences preferences_of(const Settings& settings) {
    return Preferences{settings.locale, settings.theme, settings.reducedMotion};
}

const char* theme_text(Theme theme) {
    switch (theme) {
        case Theme::dark: return "dark";
        case Theme::light: return "light";
        case Theme::system: break;
    }
    return "system";
}

const char* locale_text(Locale locale) { return locale == Locale::en_US ? "en-US" : "ko-KR"; }

}  // namespace qel::domain
