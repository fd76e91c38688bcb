// The web engine's set-up for the app's one local page: what the views get and what the context keeps.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "shell/gtk/web_view_settings.hpp"
#include "xvfb_helpers.hpp"

namespace qel::shell {
namespace {

// The settings read the toolkit's own, which needs a display: a private Xvfb for the test.
class WebViewSettings : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        std::string why;
        display_ = test::VirtualDisplay::start(why);
        ASSERT_NE(display_, nullptr) << why;
        setenv("DISPLAY", display_->name().c_str(), 1);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    }
    std::unique_ptr<test::VirtualDisplay> display_;
};

struct Flag {
    const char* property;
    bool expected;
};

TEST_F(WebViewSettings, KeepScriptsAndSwitchOffWhatThePageNeverUses) {
    WebKitSettings* settings = new_web_view_settings();
    for (const auto& flag : {Flag{"enable-javascript", true}, Flag{"javascript-can-open-windows-automatically", false},
                             Flag{"allow-file-access-from-file-urls", false},
                             Flag{"allow-universal-access-from-file-urls", false}, Flag{"enable-page-cache", false},
                             Flag{"enable-webgl", false}, Flag{"enable-webaudio", false},
                             Flag{"enable-media-stream", false}, Flag{"enable-webrtc", false},
                             Flag{"enable-developer-extras", false}}) {
        gboolean value = !flag.expected;
        g_object_get(settings, flag.property, &value, nullptr);
        EXPECT_EQ(bool(value), flag.expected) << flag.property;
    }
    EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(settings), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_object_unref(settings);
}

TEST_F(WebViewSettings, ContextCachesForOneDocumentAndChecksNoSpelling) {
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    configure_web_context(context);
    EXPECT_EQ(webkit_web_context_get_cache_model(context), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    EXPECT_FALSE(webkit_web_context_get_spell_checking_enabled(context));
    g_object_unref(context);
}

// The engine's storage, caches and HSTS records would otherwise go to folders named after the program in the
// user's data and cache folders, beside the app's own.
TEST_F(WebViewSettings, TheAppsContextKeepsNothingOnDisk) {
    WebKitWebContext* context = new_app_web_context();
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(webkit_web_context_is_ephemeral(context));
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(webkit_website_data_manager_is_ephemeral(data));
    EXPECT_EQ(webkit_website_data_manager_get_base_data_directory(data), nullptr);
    EXPECT_EQ(webkit_website_data_manager_get_base_cache_directory(data), nullptr);
    EXPECT_EQ(webkit_web_context_get_cache_model(context), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER) << "configured too";
    g_object_unref(context);
}

}  // namespace
}  // namespace qel::shell
