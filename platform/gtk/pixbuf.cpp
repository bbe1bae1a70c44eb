// For the type of the still image that the loader makes of a single picture.
#define GDK_PIXBUF_ENABLE_BACKEND
#include "pixbuf.h"

namespace fw::gtk {

GObjectPtr<GdkPixbuf> pixbuf_from_icon(const Icon& icon) {
    if (icon.encoding == Icon::Encoding::Rgba) {
        // Widening before the multiplication keeps large sizes from wrapping in a narrower type. A
        // 16 by 16 icon needs exactly 1024 bytes; another length gives an empty pointer.
        const std::size_t expected = std::size_t(icon.width) * icon.height * 4;
        if (icon.width == 0 || icon.height == 0 || icon.bytes.size() != expected) return {};
        // Copies the pixels, and the pixbuf holds its own reference to the copy, so `icon` may go
        // afterwards.
        g_autoptr(GBytes) bytes = g_bytes_new(icon.bytes.data(), icon.bytes.size());
        auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
            gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                      int(icon.height), int(icon.width) * 4));
        return pixbuf;
    }
    auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    GError* error = nullptr;
    const bool written =
        gdk_pixbuf_loader_write(loader.get(), icon.bytes.data(), icon.bytes.size(), &error);
    g_clear_error(&error);
    // The loader must be closed before its last reference goes, even after a failed write.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), &error);
    g_clear_error(&error);
    if (!written || !closed) return {};
    // Borrowed from the loader, hence the extra reference for the caller.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    return pixbuf ? GObjectPtr<GdkPixbuf>::ref(pixbuf) : GObjectPtr<GdkPixbuf>{};
}

// Taking and dropping a class reference registers each type and initialises its class now instead
// of at first use.
void prepare_pixbuf_types() {
    for (const GType type : {GDK_TYPE_PIXBUF, GDK_TYPE_PIXBUF_ANIMATION,
                             gdk_pixbuf_non_anim_get_type(), GDK_TYPE_PIXBUF_LOADER})
        g_type_class_unref(g_type_class_ref(type));
}

}  // namespace fw::gtk
