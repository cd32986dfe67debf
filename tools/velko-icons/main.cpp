// Renders the studio's icon set from the symbol mark: 32x32.png, 128x128.png and
// 128x128@2x.png (256 pixels), the mark centred on a transparent square.
//
//   velko-icons <mark.svg> <output folder>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

bool render(const char* svg, int size, const std::filesystem::path& out) {
  GError* error = nullptr;
  GdkPixbuf* mark = gdk_pixbuf_new_from_file_at_scale(svg, size, size, TRUE, &error);
  if (!mark) {
    std::fprintf(stderr, "velko-icons: %s: %s\n", svg, error ? error->message : "cannot be read");
    if (error) g_error_free(error);
    return false;
  }
  GdkPixbuf* square = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
  gdk_pixbuf_fill(square, 0);
  int w = std::min(size, gdk_pixbuf_get_width(mark)), h = std::min(size, gdk_pixbuf_get_height(mark));
  gdk_pixbuf_copy_area(mark, 0, 0, w, h, square, (size - w) / 2, (size - h) / 2);
  bool saved = gdk_pixbuf_save(square, out.c_str(), "png", &error, nullptr);
  if (!saved) {
    std::fprintf(stderr, "velko-icons: %s: %s\n", out.c_str(), error ? error->message : "cannot be written");
    if (error) g_error_free(error);
  }
  g_object_unref(square);
  g_object_unref(mark);
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velko-icons <mark.svg> <output folder>\n");
    return 2;
  }
  std::filesystem::path folder = argv[2];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  bool ok = render(argv[1], 32, folder / "32x32.png") && render(argv[1], 128, folder / "128x128.png") &&
            render(argv[1], 256, folder / "128x128@2x.png");
  return ok ? 0 : 1;
}
