// The update installer: finds an MMI package, backs up the application
// folder, runs the CAB installer on the package and restores the newest
// backup when that fails, logging every step and showing it in its
// window. One object per process (Instance). The work thread (Run) does
// all file work; the window's elements are set from it, which the window
// allows (it is made for access from several threads).
#pragma once

#include <platform/win32.h>
#include <xaml/xr.h>

#include <functional>
#include <string>

namespace Ignition {

enum State : int32_t {
  STATE_UNKNOWN = 0,
  STATE_BACKUP = 3,
  STATE_UPDATING = 4,
  STATE_UPDATED = 5,
  STATE_UPDATE_FAILED = 6,
  STATE_RESTORING = 7,
  STATE_RESTORED = 8,
};
const wchar_t* StateText(int state);

// Folder operations; names sort by plain wide-text comparison and entries
// beginning with "." are skipped.
namespace folders {
using CopyFileFn = std::function<BOOL(const std::wstring& from, const std::wstring& to)>;
// The file copy CopyFolder uses (CopyFileW over an existing file); tests
// replace it.
void SetCopyFile(CopyFileFn copy);
bool FolderExists(const std::wstring& path);
bool EnsureFolder(const std::wstring& path);
bool CopyFolder(const std::wstring& source, const std::wstring& target);
bool DeleteFolder(const std::wstring& path);
int CountSubfolders(const std::wstring& path);
std::wstring FirstSubfolder(const std::wstring& path);
std::wstring LastSubfolder(const std::wstring& path);
}  // namespace folders

class Installer {
 public:
  static Installer& Instance();

  // The window's root element, once the page is loaded (null: no window).
  void SetRoot(IXRFrameworkElement* root) { this->root = root; }
  // Called by the work thread when it is done.
  void SetOnFinished(std::function<void()> finished) { onFinished = std::move(finished); }

  // The work thread's body: the attempt loop and the closing texts.
  void Run();

  bool FindPackage();
  bool BackupSW();
  bool UpdateSW();
  bool RestoreSW();

  void SetStatus(const std::wstring& text);
  void SetState(int state);
  void SetProgress(int value);
  void WriteLog(const wchar_t* format, ...);

  int GetState() const { return state; }
  const std::wstring& Package() const { return package; }
  const std::wstring& LogFolder() const { return logFolder; }

 private:
  Installer();

  IXRFrameworkElement* root = nullptr;
  std::function<void()> onFinished;
  std::wstring package;
  std::wstring logFolder;
  int state = STATE_UNKNOWN;
};

}  // namespace Ignition
