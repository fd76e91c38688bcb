// The windows' icon: which file it comes from and how it is rendered. The shell's windows are checked for it
// under Xvfb in desktop_test.cpp.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "config/app_config.hpp"
#include "config/app_icon.hpp"
#include "shell/gtk/window_icon.hpp"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

TEST(AppIcon, TheConfigurationNamesTheOneLogoFileTheExecutableCarries) {
    const auto context = config::build_app_context({});
    ASSERT_EQ(context.config.bundle_icons.size(), 1u);
    // The icon's path in the configuration is relative to the source folder. Binary mode keeps the
    // bytes unaltered for the exact comparison below.
    std::ifstream file(fs::path(QEL_SOURCE_DIR) / context.config.bundle_icons[0], std::ios::binary);
    ASSERT_TRUE(file) << context.config.bundle_icons[0];
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const auto embedded = config::app_icon_svg();
    EXPECT_EQ(bytes, std::vector<unsigned char>(embedded.begin(), embedded.end()));
}

// Lists the widths of GTK's current default icons in list order. GTK hands over the list but keeps
// the images, so only the list's own cells are freed.
std::vector<int> default_icon_sizes() {
    std::vector<int> sizes;
    GList* list = gtk_window_get_default_icon_list();
    for (GList* item = list; item; item = item->next) sizes.push_back(gdk_pixbuf_get_width(GDK_PIXBUF(item->data)));
    g_list_free(list);
    return sizes;
}

TEST(DefaultWindowIcon, AnImageThatCannotBeRenderedLeavesNoIconAndNoHalfList) {
    const std::vector<int> all(std::begin(shell::kWindowIconSizes), std::end(shell::kWindowIconSizes));
    EXPECT_EQ(shell::set_default_window_icon(config::app_icon_svg()), all);
    EXPECT_EQ(default_icon_sizes(), all);

    // The SVG breaks off inside a path element, and the second text has a PNG signature with no
    // image behind it. The loop adds empty input as a third case.
    const std::string damaged = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 80 80\"><path d=";
    const std::string not_an_image = "\x89PNG\r\n\x1a\n but no more";
    for (const auto& bytes : {damaged, not_an_image, std::string()}) {
        SCOPED_TRACE(bytes);
        // A good icon is set again before each bad image; otherwise the empty list left by the
        // previous round would hide a failure to clear it.
        ASSERT_EQ(shell::set_default_window_icon(config::app_icon_svg()), all);
        EXPECT_EQ(shell::set_default_window_icon(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())),
                  std::vector<int>{});
        EXPECT_EQ(default_icon_sizes(), std::vector<int>{}) << "a failed image also drops an earlier icon";
    }
}

}  // namespace
}  // namespace qel::test
