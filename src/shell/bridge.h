// The bridge between the page and the core, shared by the window and the
// browser host. A request is a command name and a JSON argument value; the
// answer is one JSON value or one error text.
//
// Routing: a name starting with "plugin:" is one of the shell's built-in
// commands and is checked against the permission table first; any other name
// from the program's own page goes to the core's command table; an unknown
// name is answered "Command {name} not found". A request from a page that is
// not the program's own is refused "Command {name} not allowed by ACL".
//
// Every request runs on one command thread, one at a time in arrival order,
// so the window's event loop never waits for a command. The calls that wait
// on the network (the updater's, and the commands marked as waiting on an
// outside service) run each on a thread of their own, so no other command
// waits behind them.
//
// Progress channels: an argument value {"$channel": ID} (ID an integer the
// page picks) names a channel. A built-in command that reports progress sends
// the page payloads {"index": N, "message": M}, numbered from 0, and finally
// {"end": N} with N one past the last index. Payloads may reach the page out
// of order; the page delivers them in index order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "commands/registry.h"
#include "shell/acl.h"
#include "shell/config.h"

namespace tavrel::shell {

using json = nlohmann::json;

// The built-in that opens the window's file chooser for a backup to restore,
// and its refusal in a shell without a window.
inline constexpr std::string_view kChooseBackup = "plugin:dialog|open";
inline constexpr std::string_view kNoFileChooser =
    "There is no file chooser here: put the backup file in the backups folder, then refresh the list.";

struct Reply {
  bool ok;
  std::string json;  // the result, or the error as one JSON string
};

// A request as the page sends it: {"cmd": NAME, "args": ARGS}.
struct Request {
  std::string name;
  json args;  // as sent, whatever its type; null when absent
};

// Reads the text of a request. The text may nest no deeper than stored text
// (rec::kNestingLimit) and the arguments are moved out, never copied, so
// deep input is refused rather than exhausting the stack. None, with the
// reason in `error`, for text that is not such an object.
std::optional<Request> read_request(std::string_view text, std::string* error);

// Hands one channel payload (JSON text) to the page that made the call.
using ChannelPost = std::function<void(int64_t channel, std::string payload)>;

// The channel id in an argument value {"$channel": ID}; none otherwise.
std::optional<int64_t> channel_id(const json& v);

// Numbers the messages of one channel and sends the end marker once.
class ProgressChannel {
 public:
  ProgressChannel(int64_t id, ChannelPost post) : id_(id), post_(std::move(post)) {}
  ~ProgressChannel() { close(); }
  ProgressChannel(const ProgressChannel&) = delete;
  ProgressChannel& operator=(const ProgressChannel&) = delete;
  void send(const json& message);
  void close();

 private:
  int64_t id_;
  ChannelPost post_;
  std::mutex mu_;
  int64_t next_ = 0;
  bool closed_ = false;
};

// What the built-in commands do; the shell fills these in at start-up.
struct Builtins {
  // null, or the update description; throws with the error text.
  std::function<json(const json& args)> updater_check;
  // Downloads, verifies and installs; each progress message goes to `progress`.
  std::function<void(const json& args, const std::function<void(const json&)>& progress)> updater_install;
  std::function<void()> restart;
  std::function<bool(const std::string& url, std::string* error)> open_url;
  std::function<bool(const std::filesystem::path& path, std::string* error)> reveal;
  // The window's file chooser for a backup, opened in `folder`; null where there is no window.
  std::function<std::optional<std::string>(const std::filesystem::path& folder)> choose_backup;
};

// Runs queued jobs one at a time, in the order they were queued.
class CommandThread {
 public:
  CommandThread();
  ~CommandThread();
  void post(std::function<void()> job);

 private:
  void loop();
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::thread thread_;
};

class Bridge {
 public:
  Bridge(commands::Services& services, const AppConfig& config, const ShellAcl& acl, Builtins builtins);

  // Queues a request; `done` is called once with the answer, on the command
  // thread (or on its own thread for a call that waits on the network).
  void submit(std::string name, json args, Caller caller, ChannelPost post, std::function<void(Reply)> done);

  // Runs one request on the calling thread.
  Reply handle(std::string_view name, const json& args, const Caller& caller, const ChannelPost& post);

 private:
  Reply builtin(std::string_view name, const json& args, const ChannelPost& post);

  commands::Services& services_;
  const AppConfig& config_;
  const ShellAcl& acl_;
  Builtins builtins_;
  CommandThread thread_;
};

Reply error_reply(std::string_view text);
std::string not_found(std::string_view name);

}  // namespace tavrel::shell
