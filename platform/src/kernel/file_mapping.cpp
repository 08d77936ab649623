// File mappings: page-file sections are shared-memory objects named after
// their slot in the kernel table (so any process can open them by name and
// the last reference unlinks them); file mappings map the file's host
// descriptor. Every view is remembered so UnmapViewOfFile can find its
// length and drop the section reference the view holds.
#include "kernel_internal.h"

#include <platform/files.h>

#include <fcntl.h>
#include <map>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hu::kernel {
namespace {

// A mapping of a file: process-local, holding its own descriptor.
class FileMapping : public HandleObject {
 public:
  // Runs when the last shared_ptr to the mapping goes, so a MapViewOfFile still using it keeps the
  // descriptor open past CloseHandle. Views made earlier stay valid, because mmap does not need
  // the descriptor afterwards.
  ~FileMapping() override {
    if (fd >= 0) close(fd);
  }
  int fd = -1;
  uint64_t size = 0;
  bool writable = false;
};

struct View {
  // Page-aligned start that munmap needs; it can lie below the address the caller was given.
  void* mapBase;
  size_t mapLength;
  SegmentPtr seg;  // null for file views
  uint32_t index;
  uint32_t generation;
};

struct Views {
  std::mutex lock;
  // Keyed by the address handed to the caller, not by mapBase, since that is what UnmapViewOfFile
  // receives.
  std::map<uintptr_t, View> byAddress;
};

Views& AllViews() {
  // Allocated once and not deleted, so views can still be unmapped while static destructors run.
  static Views* v = new Views;
  return *v;
}

// A fresh section gets its shared memory; an existing one keeps its size.
HANDLE CreateSection(uint64_t size, LPCWSTR name) {
  // The lambda runs under the table lock and just for a fresh object; opening an existing name
  // ignores size, even a size of 0.
  return CreateOrOpenObject(Kind::Section, name, [size](Segment& s, uint32_t index) {
    if (size == 0) return static_cast<DWORD>(ERROR_INVALID_PARAMETER);
    Object& o = s.table->objects[index];
    o.sectionSize = size;
    // The generation is part of the name, so a reused slot does not share a name with the section
    // that held it before.
    std::string shm = s.SectionName(index, o.generation);
    int fd = shm_open(shm.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // O_TRUNC drops any leftover content and ftruncate then extends the object with zero bytes, so
    // a new section reads as zeros.
    bool ok = fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) == 0;
    // The shared memory lives on under its name without a descriptor; MapViewOfFile opens it again
    // by that name.
    if (fd >= 0) close(fd);
    return static_cast<DWORD>(ok ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY);
  });
}

HANDLE CreateFileMappingOfFile(HANDLE file, DWORD protect, uint64_t size) {
  auto device = ReferenceHandleAs<DeviceFile>(file);
  int hostFd = device ? device->HostFd() : -1;
  if (hostFd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The low byte holds the page protection and higher bits hold section flags, so 0x08000004 still
  // counts as PAGE_READWRITE.
  bool writable = (protect & 0xFF) == PAGE_READWRITE;
  struct stat st {};
  if (fstat(hostFd, &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  // A size of 0 means the file's current size, which leaves nothing to map when the file is empty.
  if (size == 0) {
    if (fileSize == 0) {
      SetLastError(ERROR_FILE_INVALID);
      return nullptr;
    }
    size = fileSize;
  }
  if (size > fileSize) {
    // A read-only mapping cannot grow the file; a writable one does.
    if (!writable || ftruncate(hostFd, static_cast<off_t>(size)) != 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
  }
  auto mapping = std::make_shared<FileMapping>();
  // The mapping gets its own duplicate, so the caller may close the file handle while the mapping
  // stays usable.
  mapping->fd = fcntl(hostFd, F_DUPFD_CLOEXEC, 0);
  mapping->size = size;
  mapping->writable = writable;
  if (mapping->fd < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(mapping);
}

// Maps [offset, offset + bytes) of fd; the view starts at any offset.
void* MapRange(int fd, uint64_t offset, size_t bytes, bool write, View* view) {
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // mmap accepts page-aligned offsets only, so the mapping starts early and the returned pointer
  // skips the excess. With 4096-byte pages, offset 5000 and 100 bytes give aligned 4096, length
  // 1004 and a result of p + 904.
  uint64_t aligned = offset - offset % page;
  size_t length = bytes + static_cast<size_t>(offset - aligned);
  int prot = PROT_READ | (write ? PROT_WRITE : 0);
  void* p = mmap(nullptr, length, prot, MAP_SHARED, fd, static_cast<off_t>(aligned));
  if (p == MAP_FAILED) return nullptr;
  view->mapBase = p;
  view->mapLength = length;
  return static_cast<uint8_t*>(p) + (offset - aligned);
}

}  // namespace
}  // namespace hu::kernel

using namespace hu::kernel;

HANDLE CreateFileMapping(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                         DWORD maximumSizeLow, LPCWSTR name) {
  uint64_t size = (static_cast<uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
  if (file == INVALID_HANDLE_VALUE) return CreateSection(size, name);
  return CreateFileMappingOfFile(file, protect, size);
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
  uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
  bool write = (desiredAccess & FILE_MAP_WRITE) != 0;
  View view{};
  void* address = nullptr;
  if (auto fileMapping = hu::ReferenceHandleAs<FileMapping>(mapping)) {
    if (write && !fileMapping->writable) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    // Comparing with size - offset avoids the overflow that offset + bytes could have. For size
    // 8192 and offset 4096, 4096 bytes pass and 4097 fail; an offset equal to size fails too.
    if (offset >= fileMapping->size || bytes > fileMapping->size - offset) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (bytes == 0) bytes = static_cast<SIZE_T>(fileMapping->size - offset);
    address = MapRange(fileMapping->fd, offset, bytes, write, &view);
  } else {
    auto k = Reference(mapping, Kind::Section);
    if (!k) return nullptr;
    uint64_t size;
    std::string shm;
    {
      // Size and name are copied under the lock, which is released before the slower shm_open and
      // mmap calls.
      Lock lock(*k->seg);
      if (!k->Valid()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      size = k->object().sectionSize;
      shm = k->seg->SectionName(k->index, k->generation);
    }
    if (offset >= size || bytes > size - offset) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (bytes == 0) bytes = static_cast<SIZE_T>(size - offset);
    int fd = shm_open(shm.c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    address = MapRange(fd, offset, bytes, true, &view);
    close(fd);
    if (address) {
      Lock lock(*k->seg);
      Object& o = k->object();
      // The lock was free during mapping, so the last reference may have gone and the slot may
      // hold another object. The generation tells, and the new mapping is then undone.
      if (o.kind != Kind::Section || o.generation != k->generation) {
        munmap(view.mapBase, view.mapLength);
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      ++o.refs[k->seg->self];  // the view keeps its section alive
      view.seg = k->seg;
      view.index = k->index;
      view.generation = k->generation;
    }
  }
  if (!address) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Views& all = AllViews();
  std::lock_guard<std::mutex> guard(all.lock);
  // The table lock is already released here, so the two locks are not held together.
  all.byAddress[reinterpret_cast<uintptr_t>(address)] = view;
  return address;
}

BOOL UnmapViewOfFile(LPCVOID base) {
  View view;
  {
    Views& all = AllViews();
    std::lock_guard<std::mutex> guard(all.lock);
    auto it = all.byAddress.find(reinterpret_cast<uintptr_t>(base));
    if (it == all.byAddress.end()) {
      SetLastError(487);  // ERROR_INVALID_ADDRESS
      return FALSE;
    }
    view = it->second;
    // The record goes before munmap: once the range is free, another thread's MapViewOfFile may
    // get the same address, and a late erase would remove its record.
    all.byAddress.erase(it);
  }
  munmap(view.mapBase, view.mapLength);
  // File views have no segment and hold no table reference; a detached segment's table is left
  // alone.
  if (view.seg && !view.seg->detached) {
    Lock lock(*view.seg);
    Object& o = view.seg->table->objects[view.index];
    // Gives back the reference MapViewOfFile took, unless the slot has since been freed and its
    // generation moved on.
    if (o.generation == view.generation) DropReference(*view.seg, view.index, view.seg->self);
  }
  return TRUE;
}
