// The built TQV_Pelmaris_DLL loaded by name for black-box tests: its
// exports, the file it came from, and its error record. Each Load() checks
// that the previous test's copy is gone, so every test starts from the
// library's load-time state.
#pragma once

#include "drive_script.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

struct Tqv : tqv::drive::Exports {
  HMODULE module = nullptr;
  std::string path;  // the file the library was loaded from
  tqv::drive::LoadedLibrary library;

  void Load() {
    static std::string file;
    if (!file.empty()) {
      ASSERT_EQ(dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    }
    std::string error;
    ASSERT_TRUE(library.Load(error)) << error;
    module = library.module();
    static_cast<tqv::drive::Exports&>(*this) = library.exports();
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(Step), &info), 0);
    file = info.dli_fname;
    path = file;
  }
  void Unload() {
    library.Unload();
    module = nullptr;
  }

  std::string Text() const { return tqv::drive::LastErrorText(*this); }
  uint32_t Code() const {
    AlgoErrorRecord r;
    GetLastError(&r);
    return r.code;
  }
};
