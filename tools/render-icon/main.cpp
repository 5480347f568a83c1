// Build step: renders the application's SVG badge to the window icon's raw
// pixels (RGBA, rows top down), a PNG, and the program file's .ico (one
// 256 x 256 PNG entry).
// Usage: qv-render-icon <svg> <size> <out.rgba> <out.png> <out.ico>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool write_file(const char* path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

void put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xff));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

int fail(const std::string& text) {
  std::fprintf(stderr, "qv-render-icon: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return fail("usage: qv-render-icon <svg> <size> <out.rgba> <out.png> <out.ico>");
  const int size = std::atoi(argv[2]);
  if (size <= 0 || size > 256) return fail("the size must be 1 to 256");

  GError* error = nullptr;
  RsvgHandle* svg = rsvg_handle_new_from_file(argv[1], &error);
  if (!svg) return fail(std::string("cannot read ") + argv[1] + ": " + error->message);

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, static_cast<double>(size), static_cast<double>(size)};
  if (!rsvg_handle_render_document(svg, cr, &viewport, &error)) {
    return fail(std::string("cannot render ") + argv[1] + ": " + error->message);
  }
  cairo_destroy(cr);
  g_object_unref(svg);
  cairo_surface_flush(surface);

  // Cairo keeps premultiplied alpha in native-endian 32-bit words; the icon
  // wants straight alpha as bytes R, G, B, A.
  std::vector<std::uint8_t> rgba;
  rgba.reserve(static_cast<std::size_t>(size) * size * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < size; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < size; ++x) {
      std::uint32_t p = row[x];
      unsigned a = p >> 24;
      unsigned channel[3] = {(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff};
      for (unsigned c : channel)
        rgba.push_back(static_cast<std::uint8_t>(a == 0 ? 0 : (c * 255 + a / 2) / a));
      rgba.push_back(static_cast<std::uint8_t>(a));
    }
  }

  std::vector<std::uint8_t> png;
  cairo_status_t written = cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* bytes, unsigned int length) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
        out->insert(out->end(), bytes, bytes + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(surface);
  if (written != CAIRO_STATUS_SUCCESS) return fail("cannot encode the PNG");

  // ICONDIR, one ICONDIRENTRY (0 stands for 256 in the size bytes), then the
  // PNG itself as the image.
  std::vector<std::uint8_t> ico;
  put16(ico, 0);
  put16(ico, 1);
  put16(ico, 1);
  ico.push_back(static_cast<std::uint8_t>(size == 256 ? 0 : size));
  ico.push_back(static_cast<std::uint8_t>(size == 256 ? 0 : size));
  ico.push_back(0);
  ico.push_back(0);
  put16(ico, 1);
  put16(ico, 32);
  put32(ico, static_cast<std::uint32_t>(png.size()));
  put32(ico, 22);
  ico.insert(ico.end(), png.begin(), png.end());

  if (!write_file(argv[3], rgba) || !write_file(argv[4], png) || !write_file(argv[5], ico)) {
    return fail("cannot write the outputs");
  }
  return 0;
}
