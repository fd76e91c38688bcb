#include "shell/gtk/web_view_settings.hpp"

namespace qel::shell {

WebKitWebContext* new_app_web_context() {
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    if (context) configure_web_context(context);
    return context;
}

void configure_web_context(WebKitWebContext* context) {
    // One local document and its two assets, served from memory: keep no memory or disk cache for browsing.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_set_spell_checking_enabled(context, FALSE);
}

WebKitSettings* new_web_view_settings() {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

    // The page never navigates back, so a page cache only holds memory.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    // Features of a browser that the app's page does not use. (Plug-ins no longer exist in this engine.)
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    webkit_settings_set_enable_webrtc(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);

    // Drawn without accelerated compositing. Where there is no GPU (as under Xvfb, or a machine without a GL
    // driver) compositing runs on Mesa's software GL: measured here, that keeps about 100-150 MiB more in the web
    // process and makes the first frame of the home screen several hundred milliseconds later than painting
    // directly. The page has no 3D transforms, video or WebGL that compositing would be needed for.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return settings;
}

}  // namespace qel::shell
