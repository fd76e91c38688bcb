#include "shell/gtk/window_icon.hpp"

#include <gtk/gtk.h>

namespace qel::shell {
namespace {

// The loader renders a vector image straight at the size asked for, so each size is sharp, not a scaled copy.
GdkPixbuf* render_square(std::span<const unsigned char> image, int size) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type("image/svg+xml", nullptr);
    if (!loader) return nullptr;
    gdk_pixbuf_loader_set_size(loader, size, size);
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, image.data(), image.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        GdkPixbuf* rendered = gdk_pixbuf_loader_get_pixbuf(loader);
        if (rendered && gdk_pixbuf_get_width(rendered) == size && gdk_pixbuf_get_height(rendered) == size)
            pixbuf = GDK_PIXBUF(g_object_ref(rendered));
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pixbuf;
}

}  // namespace

std::vector<int> set_default_window_icon(std::span<const unsigned char> svg) {
    std::vector<int> sizes;
    GList* icons = nullptr;
    for (const int size : kWindowIconSizes) {
        if (GdkPixbuf* pixbuf = render_square(svg, size)) {
            icons = g_list_append(icons, pixbuf);
            sizes.push_back(size);
        }
    }
    // A partial list would mean a damaged image or loader: no icon rather than a wrong one.
    if (sizes.size() != std::size(kWindowIconSizes)) sizes.clear();
    gtk_window_set_default_icon_list(sizes.empty() ? nullptr : icons);
    g_list_free_full(icons, g_object_unref);
    return sizes;
}

}  // namespace qel::shell
