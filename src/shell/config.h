// The fixed application configuration: identity, the one window, the
// updater's settings. Nothing here can be changed by the user.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tavrel::shell {

struct WindowConfig {
  std::string label = "main";
  std::string title = "Tavrel";
  int width = 1200;
  int height = 800;
  int min_width = 960;
  int min_height = 640;
  std::string content = "index.html";
};

struct AppConfig {
  std::string product_name = "Tavrel";
  std::string main_binary_name = "tavrel";
  std::string version;
  std::string identifier;
  WindowConfig window;
  // Updater settings (the endpoint and key are build settings).
  std::string update_endpoint;
  std::string update_pubkey;
  std::string install_mode = "passive";
  // The custom origin the window serves the embedded files from.
  std::string scheme = "tavrel";
  std::string origin = "tavrel://localhost";

  // The plug-in section: {"updater": {"endpoints": [...], "pubkey": ..., "windows": {"installMode": ...}}}.
  nlohmann::json plugins() const;
};

// Builds the configuration once; throws std::runtime_error when it is invalid.
const AppConfig& app_config();

}  // namespace tavrel::shell
