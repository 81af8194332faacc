// A fresh temporary folder, removed with everything in it when it goes away.
#pragma once

#include <filesystem>

namespace tavrel::testing {

struct TempDir {
  std::filesystem::path path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

}  // namespace tavrel::testing
