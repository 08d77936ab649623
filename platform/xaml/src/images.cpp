// Image sources: a URI names a device file or a resource of the
// application's resource modules; PNG pictures are decoded with cairo.
#include "runtime.h"

#include <platform/modules.h>
#include <platform/paths.h>

#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace xrt {
namespace {

// A read position over bytes it does not own; at stays between 0 and size.
struct Reader {
  const unsigned char* data;
  size_t size;
  size_t at = 0;
};

cairo_status_t ReadChunk(void* closure, unsigned char* out, unsigned int length) {
  auto* r = static_cast<Reader*>(closure);
  // Compares with what is left rather than adding to at, so a large length cannot overflow. A
  // short remainder is an error, not a partial read.
  if (r->size - r->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, r->data + r->at, length);
  r->at += length;
  return CAIRO_STATUS_SUCCESS;
}

// Gives null when the resource is missing, cannot be loaded or does not decode as PNG, so callers
// can simply try the next place.
std::shared_ptr<Bitmap> FromResource(HMODULE module, const std::wstring& name, const wchar_t* type) {
  HRSRC res = FindResourceW(module, name.c_str(), type);
  if (res == nullptr) return nullptr;
  HGLOBAL data = LoadResource(module, res);
  if (data == nullptr) return nullptr;
  return DecodePng(static_cast<const unsigned char*>(LockResource(data)), SizeofResource(module, res));
}

// Carries the name into the EnumResourceTypesW callback and the picture back out.
struct AnyType {
  std::wstring name;
  std::shared_ptr<Bitmap> found;
};

BOOL TryType(HMODULE module, LPWSTR type, LONG_PTR param) {
  auto* search = reinterpret_cast<AnyType*>(param);
  search->found = FromResource(module, search->name, type);
  // Returning FALSE stops the enumeration, so it goes on only until a type yields a picture.
  return search->found == nullptr;
}

std::shared_ptr<Bitmap> FromFile(const std::wstring& path) {
  // A folder opens as a stream whose first read throws: only files are read.
  const std::filesystem::path file = hu::MapDevicePath(std::wstring_view(path));
  // With an error_code, a missing or unreadable path gives false instead of an exception.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return nullptr;
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return DecodePng(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace

Bitmap::~Bitmap() {
  if (surface != nullptr) cairo_surface_destroy(static_cast<cairo_surface_t*>(surface));
}

std::shared_ptr<Bitmap> DecodePng(const unsigned char* data, size_t size) {
  // A PNG signature alone takes eight bytes.
  if (data == nullptr || size < 8) return nullptr;
  Reader r{data, size};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadChunk, &r);
  // cairo reports failure through the surface's status, not a null pointer, and even an error
  // surface has to be destroyed.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  auto b = std::make_shared<Bitmap>();
  // From here the Bitmap owns the surface and its destructor releases it. The input bytes are no
  // longer needed.
  b->surface = s;
  b->width = cairo_image_surface_get_width(s);
  b->height = cairo_image_surface_get_height(s);
  return b;
}

// Tries the places in order: a device path, XAML_RESOURCE in the resource modules, the same
// modules under other types, and last a file. Null means none of them gave a picture.
std::shared_ptr<Bitmap> ResolveImage(const std::wstring& uri) {
  if (uri.empty()) return nullptr;
  // A path with backslashes is a device path.
  if (uri.find(L'\\') != std::wstring::npos) return FromFile(uri);
  // Resources of this type are looked up with a leading slash and in capitals: img/a.png becomes
  // /IMG/A.PNG.
  std::wstring upper = uri[0] == L'/' ? uri : L"/" + uri;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
  for (HMODULE module : R().resourceModules) {
    if (auto b = FromResource(module, upper, L"XAML_RESOURCE")) return b;
  }
  for (HMODULE module : R().resourceModules) {
    // This second round uses the URI as written, without the slash or the capitals.
    AnyType search{uri, nullptr};
    EnumResourceTypesW(module, TryType, reinterpret_cast<LONG_PTR>(&search));
    if (search.found) return search.found;
  }
  return FromFile(uri);
}

bool StrictImages() {
  const char* v = std::getenv("HEADUNIT_XAML_STRICT_IMAGES");
  // Only the exact value 1 turns this on; unset or other text leaves it off.
  return v != nullptr && std::strcmp(v, "1") == 0;
}

}  // namespace xrt
