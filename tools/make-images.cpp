// Build-time image maker: renders one of our hand-written SVG drawings
// (data/svg/) into the PNG the windows load.
//
//   make-images SOURCE.svg WIDTH HEIGHT OUTPUT.png

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s SOURCE.svg WIDTH HEIGHT OUTPUT.png\n", argv[0]);
        return 2;
    }
    int width = std::atoi(argv[2]);
    int height = std::atoi(argv[3]);
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "make-images: bad size %sx%s\n", argv[2], argv[3]);
        return 2;
    }
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_scale(argv[1], width, height, FALSE, &error);
    if (pixbuf == nullptr) {
        std::fprintf(stderr, "make-images: %s: %s\n", argv[1], error->message);
        g_error_free(error);
        return 1;
    }
    int status = 0;
    if (!gdk_pixbuf_save(pixbuf, argv[4], "png", &error, NULL)) {
        std::fprintf(stderr, "make-images: %s: %s\n", argv[4], error->message);
        g_error_free(error);
        status = 1;
    }
    g_object_unref(pixbuf);
    return status;
}
