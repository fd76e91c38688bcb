// The windows' icon: the application's logo, read back from the windows of the real shell under Xvfb the way a
// window manager or task bar reads it (_NET_WM_ICON).

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
// After the test framework: Xlib's macros (None, Bool, ...) would rename its types.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "config/app_config.hpp"
#include "config/app_icon.hpp"
#include "shell/gtk/window_icon.hpp"
#include "xvfb_helpers.hpp"

namespace qel::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct IconImage {
    int size = 0;
    std::vector<std::uint32_t> argb;  // row by row

    std::uint32_t alpha(int x, int y) const { return argb[static_cast<std::size_t>(y * size + x)] >> 24; }
};

// The images of a window's _NET_WM_ICON: width, height and width × height ARGB values, one image after another.
std::vector<IconImage> window_icons(const std::string& display_name, unsigned long window) {
    std::vector<IconImage> images;
    Display* x = XOpenDisplay(display_name.c_str());
    if (!x) return images;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom icon = XInternAtom(x, "_NET_WM_ICON", False);
    if (XGetWindowProperty(x, window, icon, 0, 1L << 20, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32) {
        // Xlib hands 32-bit items over as longs.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i + 2 <= count;) {
            const auto width = items[i], height = items[i + 1];
            i += 2;
            if (width != height || width == 0 || i + width * height > count) break;
            IconImage image;
            image.size = static_cast<int>(width);
            for (unsigned long p = 0; p < width * height; ++p) image.argb.push_back(static_cast<std::uint32_t>(items[i + p]));
            i += width * height;
            images.push_back(std::move(image));
        }
    }
    if (data) XFree(data);
    XCloseDisplay(x);
    return images;
}

class WindowIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        std::string why;
        display_ = VirtualDisplay::start(why);
        ASSERT_NE(display_, nullptr) << why;
        home_ = fs::temp_directory_path() / ("qel-icon-test-" + std::to_string(getpid()));
        fs::remove_all(home_);
        fs::create_directories(home_ / "run");
        fs::permissions(home_ / "run", fs::perms::owner_all);
    }

    void TearDown() override {
        host_.reset();
        display_.reset();
        if (!home_.empty()) fs::remove_all(home_);
    }

    std::unique_ptr<VirtualDisplay> display_;
    fs::path home_;
    std::optional<ChildProcess> host_;
};

TEST_F(WindowIconTest, EveryWindowCarriesTheLogoAtEachIconSize) {
    auto child = ChildProcess::start({QEL_SHELL_HOST, "--open", "monitor=index.html#monitor"},
                                     isolated_desktop_environment(display_->name(), home_, {{"APPDATA", std::nullopt}}));
    ASSERT_TRUE(child);
    host_.emplace(std::move(*child));

    for (const std::string title : {"Qel", "Qel monitor"}) {
        SCOPED_TRACE(title);
        const auto window = display_->wait_for_window(title, 60s);
        ASSERT_NE(window, 0u);
        const auto images = window_icons(display_->name(), window);
        std::vector<int> sizes;
        for (const auto& image : images) sizes.push_back(image.size);
        std::sort(sizes.begin(), sizes.end());
        ASSERT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));

        std::map<int, const IconImage*> by_size;
        for (const auto& image : images) by_size[image.size] = &image;
        for (const auto& [size, image] : by_size) {
            SCOPED_TRACE(size);
            // The mark stands free: its corners are clear, and a fair part of the square is drawn.
            EXPECT_EQ(image->alpha(0, 0), 0u);
            EXPECT_EQ(image->alpha(size - 1, 0), 0u);
            EXPECT_EQ(image->alpha(0, size - 1), 0u);
            int opaque = 0;
            bool blue = true;
            for (const auto pixel : image->argb) {
                if ((pixel >> 24) < 200) continue;
                ++opaque;
                const auto r = (pixel >> 16) & 0xff, b = pixel & 0xff;
                blue = blue && b > r;  // every gradient stop is a blue
            }
            const double share = static_cast<double>(opaque) / static_cast<double>(image->argb.size());
            EXPECT_GT(share, 0.12);
            EXPECT_LT(share, 0.6);
            EXPECT_TRUE(blue);
        }

        // Each size is the same picture: the 256 px image, averaged down to 32 px, covers what the 32 px one does.
        const auto& large = *by_size.at(256);
        const auto& small = *by_size.at(32);
        double difference = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                double sum = 0;
                for (int dy = 0; dy < 8; ++dy)
                    for (int dx = 0; dx < 8; ++dx) sum += large.alpha(x * 8 + dx, y * 8 + dy);
                difference += std::abs(sum / 64.0 - small.alpha(x, y)) / 255.0;
            }
        EXPECT_LT(difference / (32 * 32), 0.06);
    }
}

TEST(AppIcon, TheConfigurationNamesTheOneLogoFileTheExecutableCarries) {
    const auto context = config::build_app_context({});
    ASSERT_EQ(context.config.bundle_icons.size(), 1u);
    std::ifstream file(fs::path(QEL_SOURCE_DIR) / context.config.bundle_icons[0], std::ios::binary);
    ASSERT_TRUE(file) << context.config.bundle_icons[0];
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const auto embedded = config::app_icon_svg();
    EXPECT_EQ(bytes, std::vector<unsigned char>(embedded.begin(), embedded.end()));
}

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

    const std::string damaged = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 80 80\"><path d=";
    const std::string not_an_image = "\x89PNG\r\n\x1a\n but no more";
    for (const auto& bytes : {damaged, not_an_image, std::string()}) {
        SCOPED_TRACE(bytes);
        ASSERT_EQ(shell::set_default_window_icon(config::app_icon_svg()), all);
        EXPECT_EQ(shell::set_default_window_icon(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())),
                  std::vector<int>{});
        EXPECT_EQ(default_icon_sizes(), std::vector<int>{}) << "a failed image also drops an earlier icon";
    }
}

}  // namespace
}  // namespace qel::test
