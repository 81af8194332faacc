// A fresh temporary folder per test or benchmark.
#include "support/temp_dir.h"

#include <random>
#include <string>
#include <system_error>

namespace tavrel::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  path = fs::temp_directory_path() / ("tavrel-test-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(path);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path, ec);
}

}  // namespace tavrel::testing
