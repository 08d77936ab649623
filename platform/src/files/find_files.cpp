// FindFirstFile / FindNextFile / FindClose over one host folder.
#include <platform/files.h>
#include <platform/paths.h>

#include "file_internal.h"

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <mutex>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using hu::detail::Fail;

namespace {

// The details are read once, when the search begins; later changes to the file on disk do not show
// in the results.
struct FoundEntry {
  std::wstring name;
  struct stat st {};
};

// One running search. It owns the complete, sorted result list, which does not change after
// construction, so the pointers Next hands out stay valid for as long as the object lives.
class FindObject : public hu::HandleObject {
 public:
  explicit FindObject(std::vector<FoundEntry> entries) : entries_(std::move(entries)) {}
  // The lock makes reading and advancing next_ one step, so two threads sharing a handle get
  // different entries. At the end it returns null and leaves next_ alone, so further calls return
  // null too.
  const FoundEntry* Next() {
    std::lock_guard<std::mutex> guard(lock_);
    return next_ < entries_.size() ? &entries_[next_++] : nullptr;
  }

 private:
  std::mutex lock_;
  std::vector<FoundEntry> entries_;
  size_t next_ = 0;
};

wchar_t Fold(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// '*' any run, '?' one character, ASCII case-insensitive.
bool Matches(std::wstring_view pattern, std::wstring_view name) {
  // star remembers the last '*' and resume the name position where its run currently ends. For
  // "*.txt" against "a.b.txt", the dot at 1 matches but 'b' does not match 't', so the run grows
  // until the dot at 3 fits and the rest matches.
  size_t p = 0, n = 0, star = std::wstring_view::npos, resume = 0;
  while (n < name.size()) {
    // This test has to come before the literal comparison, or a name that itself contains '*'
    // would use up the wildcard as an ordinary character.
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == L'?' || Fold(pattern[p]) == Fold(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::wstring_view::npos) {
      // On a mismatch the last '*' swallows one more character and matching restarts just behind
      // it. Going back to the last star is enough; earlier ones need no retry.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  // Only stars may be left over, since they match an empty run: "a*" matches "a", but "a?" does
  // not.
  return p == pattern.size();
}

// Name order as a person reads it: case-insensitive, exact spelling breaks ties.
bool NameLess(const FoundEntry& a, const FoundEntry& b) {
  size_t len = std::min(a.name.size(), b.name.size());
  for (size_t i = 0; i < len; ++i) {
    wchar_t x = Fold(a.name[i]), y = Fold(b.name[i]);
    if (x != y) return x < y;
  }
  // With equal folded prefixes the shorter name goes first, so "log" sorts before "log1".
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  // Names differing only in case still need a fixed order; by character code "README" comes before
  // "readme".
  return a.name < b.name;
}

void Fill(const FoundEntry& e, WIN32_FIND_DATAW* data) {
  *data = WIN32_FIND_DATAW{};
  data->dwFileAttributes = hu::detail::AttributesOf(e.st);
  // struct stat carries no creation time, so the last write time stands in for it.
  data->ftCreationTime = hu::detail::ToFileTime(e.st.st_mtim);
  data->ftLastAccessTime = hu::detail::ToFileTime(e.st.st_atim);
  data->ftLastWriteTime = hu::detail::ToFileTime(e.st.st_mtim);
  uint64_t size = S_ISDIR(e.st.st_mode) ? 0 : static_cast<uint64_t>(e.st.st_size);
  // The 64-bit size is split into two halves: 5 GiB, 0x140000000, gives high 1 and low 0x40000000.
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  // Names longer than MAX_PATH - 1 characters are cut so that the terminator always fits.
  size_t n = std::min<size_t>(e.name.size(), MAX_PATH - 1);
  std::wmemcpy(data->cFileName, e.name.data(), n);
  data->cFileName[n] = L'\0';
}

void ToNarrow(const WIN32_FIND_DATAW& w, WIN32_FIND_DATAA* a) {
  *a = WIN32_FIND_DATAA{};
  a->dwFileAttributes = w.dwFileAttributes;
  a->ftCreationTime = w.ftCreationTime;
  a->ftLastAccessTime = w.ftLastAccessTime;
  a->ftLastWriteTime = w.ftLastWriteTime;
  a->nFileSizeHigh = w.nFileSizeHigh;
  a->nFileSizeLow = w.nFileSizeLow;
  // The converted name can differ in length from the wide one, so it is limited again for the
  // narrow buffer.
  std::string name = hu::WideToAcp(w.cFileName);
  size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
  // std::string::copy writes no terminator, hence the explicit one after it.
  name.copy(a->cFileName, n);
  a->cFileName[n] = '\0';
}

// The entries of folder dir matching pattern, in name order.
std::vector<FoundEntry> Search(const fs::path& dir, std::wstring_view pattern) {
  std::vector<FoundEntry> found;
  std::error_code ec;
  // The error_code overloads keep iteration from throwing. An error ends the loop, and the entries
  // collected so far are still returned. The iterator itself leaves out "." and "..".
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    FoundEntry e;
    e.name = hu::Utf8ToWide(it->path().filename().string());
    // The pattern is tested first, so stat runs only for matching names. stat follows links, so a
    // link whose target is gone is left out.
    if (!Matches(pattern, e.name) || ::stat(it->path().c_str(), &e.st) != 0) continue;
    found.push_back(std::move(e));
  }
  // Directory iteration has no defined order; sorting makes the sequence repeatable.
  std::sort(found.begin(), found.end(), NameLess);
  return found;
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::wstring text(pattern);
  // "\tmp\Folder\" searches for the folder itself.
  while (text.size() > 1 && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
  // Only the last component is a pattern: "\tmp\*.txt" splits into folder "\tmp\" and pattern
  // "*.txt". Without any separator the root folder is searched.
  size_t cut = text.find_last_of(L"\\/");
  std::wstring folder = cut == std::wstring::npos ? L"\\" : text.substr(0, cut + 1);
  std::wstring last = cut == std::wstring::npos ? text : text.substr(cut + 1);
  // Matches would demand a real dot for "*.*", so it is turned into "*" to include names without
  // an extension.
  if (last == L"*.*") last = L"*";
  fs::path dir = hu::MapDevicePath(std::wstring_view(folder));
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // This is reached for the root itself: "\" keeps its only separator above and leaves no name to
  // look for.
  if (last.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_shared<FindObject>(Search(dir, last));
  // The first entry is consumed here, so the next FindNextFileW call continues with the second.
  const FoundEntry* first = find->Next();
  if (!first) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Copy the entry out before find is moved into the handle table, because first points into that
  // object.
  Fill(*first, data);
  return hu::InsertHandle(std::move(find));
}

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  WIN32_FIND_DATAW wide;
  HANDLE h = FindFirstFileW(hu::AcpToWide(pattern).c_str(), &wide);
  // The caller's buffer is written only on success; after a failure it keeps its old content.
  if (h != INVALID_HANDLE_VALUE) ToNarrow(wide, data);
  return h;
}

BOOL FindNextFileW(HANDLE h, LPWIN32_FIND_DATAW data) {
  auto find = hu::ReferenceHandleAs<FindObject>(h);
  if (!find) return Fail(ERROR_INVALID_HANDLE);
  if (!data) return Fail(ERROR_INVALID_PARAMETER);
  const FoundEntry* e = find->Next();
  if (!e) return Fail(ERROR_NO_MORE_FILES);
  Fill(*e, data);
  return TRUE;
}

BOOL FindNextFileA(HANDLE h, LPWIN32_FIND_DATAA data) {
  // The buffer is checked before the handle here, the reverse of FindNextFileW, so when both are
  // bad this variant reports ERROR_INVALID_PARAMETER.
  if (!data) return Fail(ERROR_INVALID_PARAMETER);
  WIN32_FIND_DATAW wide;
  if (!FindNextFileW(h, &wide)) return FALSE;
  ToNarrow(wide, data);
  return TRUE;
}

BOOL FindClose(HANDLE h) {
  // The type check keeps a handle of another kind from being closed through this call.
  if (!hu::ReferenceHandleAs<FindObject>(h)) return Fail(ERROR_INVALID_HANDLE);
  return CloseHandle(h);
}
