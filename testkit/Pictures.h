#ifndef VEKTESTKIT_PICTURES_H
#define VEKTESTKIT_PICTURES_H

// Shared by the tests and the benchmarks: picture files to show.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

namespace vektestkit {

// A square PNG of one colour (0xRRGGBBAA); false when it could not be written.
inline bool WritePng(const std::string& path, int size, guint32 rgba)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    if (pixbuf == NULL)
        return false;
    gdk_pixbuf_fill(pixbuf, rgba);
    gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", NULL, NULL);
    g_object_unref(pixbuf);
    return saved != FALSE;
}

} // namespace vektestkit

#endif
