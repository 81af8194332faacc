// The bridge between the page and the core (see bridge.h).
#include "shell/bridge.h"

#include "core/json_out.h"
#include "core/record.h"
#include "staff/session.h"

namespace tavrel::shell {

Reply error_reply(std::string_view text) { return {false, commands::error_json(text)}; }

// Only builds the text, with the name just as it was sent; callers wrap it with error_reply.
std::string not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

// Checks the depth before the shape, so text that is too deep gets its own reason. Text that is no
// JSON at all gets the same reason as JSON of the wrong shape.
std::optional<Request> read_request(std::string_view text, std::string* error) {
  bool too_deep = false;
  json msg = rec::parse_bounded(text, &too_deep);
  if (too_deep) {
    *error = "the request is nested more than " + std::to_string(rec::kNestingLimit - 1) + " levels deep";
    return std::nullopt;
  }
  // A value that is no object has no "cmd" to look up; the condition below tests the type first,
  // so the iterator is read only when it points at a member.
  auto cmd = msg.is_object() ? msg.find("cmd") : msg.end();
  if (!msg.is_object() || cmd == msg.end() || !cmd->is_string()) {
    *error = "the body must be a JSON object {\"cmd\": NAME, \"args\": ARGS}";
    return std::nullopt;
  }
  // Both parts are moved out of msg, which is dropped afterwards. Without "args" the field stays
  // null, and whoever decodes the arguments decides what that means.
  Request r{std::move(cmd->get_ref<std::string&>()), json()};
  if (auto args = msg.find("args"); args != msg.end()) r.args = std::move(*args);
  return r;
}

std::optional<int64_t> channel_id(const json& v) {
  // The size test makes the form exact: {"$channel":5} gives 5, while the same object with a
  // second key gives none, as does 5.0, which is not an integer in JSON.
  if (!v.is_object() || v.size() != 1) return std::nullopt;
  auto it = v.find("$channel");
  if (it == v.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int64_t>();
}

// The number is taken and the payload handed over under one lock, so two senders can't share an
// index. post_ therefore must not call back into this channel, which would wait for its own lock.
// Messages after close() are dropped.
void ProgressChannel::send(const json& message) {
  std::lock_guard<std::mutex> l(mu_);
  if (closed_) return;
  std::string payload = "{\"index\":";
  jsonout::put_int(payload, next_++);
  payload += ",\"message\":";
  jsonout::put_value(payload, message);
  payload += "}";
  if (post_) post_(id_, std::move(payload));
}

// Runs again from the destructor, where closed_ turns it into a no-op. With messages 0, 1 and 2
// sent, next_ is 3 and the page gets {"end":3}.
void ProgressChannel::close() {
  std::lock_guard<std::mutex> l(mu_);
  if (closed_) return;
  closed_ = true;
  std::string payload = "{\"end\":";
  jsonout::put_int(payload, next_);
  payload += "}";
  if (post_) post_(id_, std::move(payload));
}

// The thread starts using the mutex, the queue and the flag at once, so thread_ has to stay the
// last member declared.
CommandThread::CommandThread() : thread_([this] { loop(); }) {}

// Jobs already queued still run: the loop leaves only when the queue is empty, and join waits for
// that.
CommandThread::~CommandThread() {
  {
    std::lock_guard<std::mutex> l(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void CommandThread::post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> l(mu_);
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void CommandThread::loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> l(mu_);
      cv_.wait(l, [this] { return stop_ || !jobs_.empty(); });
      // The wait ends on a stop or on a job, so an empty queue here means stop.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs without the lock, so others, and the job itself, can post meanwhile. A job must not let
    // an exception out, since that would end the program.
    job();
  }
}

// The services, configuration and permission table are kept by reference and must outlive the
// bridge. thread_ is the last member and so is destroyed first, finishing the queued jobs while
// the other members still exist.
Bridge::Bridge(commands::Services& services, const AppConfig& config, const ShellAcl& acl, Builtins builtins)
    : services_(services), config_(config), acl_(acl), builtins_(std::move(builtins)) {}

// The calls that wait on the network: the updater's, and the commands that
// talk to an outside service.
static bool waits_on_network(std::string_view name) {
  if (name == "plugin:updater|check" || name == "plugin:updater|download_and_install") return true;
  // The file chooser waits on the person, as long as they like.
  if (name == kChooseBackup) return true;
  // An unknown name finds no command and counts as not waiting, so it is answered in turn on the
  // command thread.
  const commands::Command* cmd = commands::table().find(name);
  return cmd && cmd->waits_on_service;
}

void Bridge::submit(std::string name, json args, Caller caller, ChannelPost post, std::function<void(Reply)> done) {
  // Decided before the name moves into the job. A wait on the network must
  // not hold up the other commands; each such call is bounded by its own
  // time-outs, so its thread ends with it.
  const bool apart =
      caller.local && waits_on_network(name) && (name.substr(0, 7) != "plugin:" || acl_.permits(name, caller));
  // The job outlives this call, so it owns everything it uses; handle then works on references
  // into the job.
  auto job = [this, name = std::move(name), args = std::move(args), caller = std::move(caller), post = std::move(post),
              done = std::move(done)]() {
    Reply r = handle(name, args, caller, post);
    if (done) done(std::move(r));
  };
  if (apart)
    std::thread(std::move(job)).detach();
  else
    thread_.post(std::move(job));
}

// The origin is checked before anything else, so a foreign page gets the same refusal whether or
// not the name exists. Core commands go straight to their table without asking acl_; built-ins
// need its permission before their arguments are looked at.
Reply Bridge::handle(std::string_view name, const json& args, const Caller& caller, const ChannelPost& post) {
  if (!caller.local) return error_reply(acl_refusal(name));
  if (name.substr(0, 7) != "plugin:") {
    auto out = commands::dispatch_command(services_, name, args);
    if (!out) return error_reply(not_found(name));
    return {out->ok, std::move(out->json)};
  }
  if (!acl_.permits(name, caller)) return error_reply(acl_refusal(name));
  // Built-ins report bad arguments and failures by throwing; both become an error reply with the
  // bare text.
  try {
    return builtin(name, args, post);
  } catch (const commands::ArgError& e) {
    return error_reply(e.text);
  } catch (const std::exception& e) {
    return error_reply(e.what());
  }
}

Reply Bridge::builtin(std::string_view name, const json& args, const ChannelPost& post) {
  using commands::decode_arg;
  if (name == "plugin:app|version") return {true, jsonout::quoted(config_.version)};

  if (name == "plugin:opener|open_url") {
    // A missing or mistyped argument throws here and handle turns it into the reply, so the code
    // below can rely on its values.
    auto url = decode_arg<std::string>("open_url", "url", args, false);
    auto with = decode_arg<std::optional<std::string>>("open_url", "with", args, false);
    if (!acl_.opener_allows(url, with))
      return error_reply("Not allowed to open url " + url + (with ? " with " + *with : ""));
    std::string error;
    if (!builtins_.open_url || !builtins_.open_url(url, &error)) return error_reply(error);
    return {true, "null"};
  }

  if (name == "plugin:opener|reveal_item_in_dir") {
    auto paths = decode_arg<std::vector<std::string>>("reveal_item_in_dir", "paths", args, false);
    // Stops at the first failure; items before it have already been shown.
    for (const auto& p : paths) {
      std::string error;
      if (!builtins_.reveal || !builtins_.reveal(p, &error)) return error_reply(error);
    }
    return {true, "null"};
  }

  // The window's file chooser for a backup to restore (from another computer, say), for the
  // owner as the backup commands are: the path chosen, or null when none was.
  if (name == kChooseBackup) {
    // Asked before looking for a chooser, so anyone but the owner gets the owner text even in a
    // shell without a window.
    if (!services_.session || !session::is_owner(*services_.session))
      return error_reply(std::string(session::kOwnerRequired));
    if (!builtins_.choose_backup || !services_.app) return error_reply(std::string(kNoFileChooser));
    const auto chosen = builtins_.choose_backup(app_path_resolver(*services_.app) / "backups");
    return {true, chosen ? jsonout::quoted(*chosen) : "null"};
  }

  if (name == "plugin:process|restart") {
    // A write in progress finishes first: the restart waits for the database lock.
    std::unique_lock<std::mutex> hold;
    // hold is declared outside the condition so that the lock lasts through the restart call.
    // Without a database it stays empty and the restart goes ahead at once.
    if (services_.db) hold = services_.db->hold();
    if (builtins_.restart) builtins_.restart();
    return {true, "null"};
  }

  if (name == "plugin:updater|check") {
    if (!builtins_.updater_check) return error_reply(not_found(name));
    std::string out;
    jsonout::put_value(out, builtins_.updater_check(args));
    return {true, std::move(out)};
  }

  if (name == "plugin:updater|download_and_install") {
    if (!builtins_.updater_install) return error_reply(not_found(name));
    // Indexing a const object with an absent key is undefined, so contains has to come first.
    auto id = args.is_object() && args.contains("onEvent") ? channel_id(args["onEvent"]) : std::nullopt;
    if (!id)
      return error_reply("invalid args `onEvent` for command `download_and_install`: expected a progress channel");
    ProgressChannel channel(*id, post);
    try {
      // The callback refers to the local channel, so the updater may use it only until it returns.
      builtins_.updater_install(args, [&](const json& m) { channel.send(m); });
    } catch (...) {
      // The end marker goes out before the error reply, so the page can finish the channel even
      // when the install failed part way.
      channel.close();
      throw;
    }
    channel.close();
    return {true, "null"};
  }

  // Permitted by the table, but this shell does not carry it.
  return error_reply(not_found(name));
}

}  // namespace tavrel::shell
