// Compresses one file of the device root given by HEADUNIT_ROOT and exits
// 0 on success: the process the durability test kills in mid-write.
//   gzip_child <source> <destination>   (device paths)
#include <transmission/gzip_file.h>

#include <platform/text.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::wstring source = hu::Utf8ToWide(argv[1]);
  const std::wstring destination = hu::Utf8ToWide(argv[2]);
  return CompressReportFile(source.c_str(), destination.c_str()) ? 0 : 1;
}
