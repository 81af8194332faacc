// Process start-up: the run routine and the start-up hook.
#include "shell/startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>

#include "db/db.h"
#include "db/held.h"
#include "notify/notify.h"
#include "core/platform.h"
#include "workers.h"
#include "shell/serve.h"
#include "shell/startup_lock.h"
#include "shell/startup_stop.h"
#include "shell/updater.h"

namespace tavrel::shell {

int64_t elapsed_ms(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// Replaces the process with a new start of the program; a program that
// can't be started is said, here and in the window, and the process ends with
// status 1 (what it holds is in the database's journal).
[[noreturn]] static void restart_now(AppState& st) {
  if (st.before_restart) st.before_restart();
  std::fflush(nullptr);
  // The new program takes the data folder's lock over: no other start can slip in between.
  const std::string why = "Tavrel could not restart: " +
                          platform::restart_process(hand_on_folder_lock(st.db ? db::held_lock_descriptor(*st.db) : -1));
  std::fprintf(stderr, "%s\n", why.c_str());
  std::fflush(nullptr);
  if (st.show_refusal) st.show_refusal(why.c_str());
  std::_Exit(1);
}

[[noreturn]] static void refuse_second_program(AppState& st) {
  std::fprintf(stderr, "%s\n", kAlreadyRunning);
  if (st.show_refusal) st.show_refusal(kAlreadyRunning);
  std::exit(1);
}

// Ends the process when another one already works on the data folder.
// Nothing of the folder has been touched yet but its lock file.
static void claim_data_folder(AppState& st, const std::filesystem::path& dir) {
  std::string error;
  switch (lock_data_folder(dir, &error)) {
    case FolderLock::taken:
      return;
    case FolderLock::held_elsewhere:
      refuse_second_program(st);
    case FolderLock::failed:
      std::fprintf(stderr, "failed to lock the data folder: %s\n", error.c_str());
      std::exit(1);
  }
}

// Restarting waits for the database lock so that no write is cut in half.
static void restart_holding_db(AppState& st) {
  std::unique_lock<std::mutex> hold;
  if (st.db) hold = st.db->hold();
  restart_now(st);
}

void setup_app(AppState& st, std::chrono::steady_clock::time_point start) {
  auto dir = platform::app_data_dir();
  if (!dir) {
    std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: unknown path\n");
    std::exit(1);
  }
  st.app.data_dir = *dir;
  st.app.restart = [&st] { restart_holding_db(st); };
  st.services.app = &st.app;
  st.services.window = &st.window;

  auto db_start = std::chrono::steady_clock::now();
  try {
    platform::create_private_dir(*dir);
    claim_data_folder(st, *dir);
    // The same shop reached through another folder (a link, a move) is held
    // by the lock on its database file.
    st.db = std::make_unique<DbState>(db::open_exclusive(db::live_file(*dir), handed_on_database_lock()));
    db::watch_files(*st.db);
  } catch (const db::HeldElsewhere&) {
    refuse_second_program(st);
  } catch (const db::ShopKept& e) {
    // A desktop user never sees standard error: the window says it too.
    const std::string text = db::shop_kept_text(e);
    std::fprintf(stderr, "failed to open database: %s\n%s\n", e.detail().c_str(), text.c_str());
    std::fflush(stderr);
    if (st.show_refusal) st.show_refusal(text.c_str());
    std::exit(1);
  } catch (const AppError& e) {
    std::fprintf(stderr, "failed to open database: %s\n", e.debug().c_str());
    std::exit(1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "failed to open database: %s\n", e.what());
    std::exit(1);
  }
  int64_t db_open_ms = elapsed_ms(db_start, std::chrono::steady_clock::now());

  st.services.db = st.db.get();
  st.services.session = &st.session;

  // A message whose send was interrupted may have reached the customer: it is
  // failed, never sent again. A failure here does not stop start-up.
  try {
    notify::fail_interrupted_sends(*st.db);
  } catch (...) {
  }

  // The maintenance worker checks at once; the notification worker first wakes after 60 s.
  try {
    workers::start(*st.db);
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
    std::exit(1);
  }

  int64_t backend_ready_ms = elapsed_ms(start, std::chrono::steady_clock::now());
  std::fprintf(stderr, "[startup] db_open=%lldms backend_ready=%lldms\n", static_cast<long long>(db_open_ms),
               static_cast<long long>(backend_ready_ms));
  st.timings = StartupTimings{db_open_ms, backend_ready_ms};
  st.services.timings = &st.timings;
}

static Builtins make_builtins(AppState& st, const AppConfig& cfg) {
  Builtins b;
  b.open_url = [](const std::string& url, std::string* err) { return platform::open_url(url, err); };
  b.reveal = [](const std::filesystem::path& p, std::string* err) { return platform::reveal_item(p, err); };
  b.choose_backup = st.choose_backup;
  // The bridge already holds the database lock for this one.
  b.restart = [&st] { restart_now(st); };
  updater::Config uc;
  uc.endpoint = cfg.update_endpoint;
  uc.pubkey = cfg.update_pubkey;
  uc.current_version = cfg.version;
  uc.program_path = "/proc/self/exe";
  uc.restart = [&st] { restart_holding_db(st); };
  b.updater_check = [uc](const json& args) { return updater::check(uc, args); };
  b.updater_install = [uc](const json& args, const std::function<void(const json&)>& progress) {
    updater::download_and_install(uc, args, progress);
  };
  return b;
}

// Waits, up to kStopGrace, for the commands already queued to be answered:
// an empty name runs nothing, and its answer comes after theirs.
static void finish_queued_commands(Bridge& bridge) {
  auto answered = std::make_shared<std::promise<void>>();
  auto done = answered->get_future();
  bridge.submit("", json::object(), Caller{"main", true}, nullptr, [answered](Reply) { answered->set_value(); });
  done.wait_for(kStopGrace);
}

static void usage() { std::fprintf(stderr, "usage: tavrel [--serve [--port N]]\n"); }

int run(int argc, char** argv, const WindowRunner& window) {
  const auto start = std::chrono::steady_clock::now();
  // Before anything holds a secret: no crash dump, no reading from outside.
  platform::protect_process_memory();
  // Then: a stop asked for while the program starts is kept until it can stop.
  catch_stop_signals();

  bool serve_mode = false;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--serve") {
      serve_mode = true;
    } else if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      long v = std::strtol(argv[++i], &end, 10);
      if (!end || *end || v < 0 || v > 65535) {
        usage();
        return 2;
      }
      port = static_cast<int>(v);
    } else {
      usage();
      return 2;
    }
  }

  // The configuration is built on a thread of its own with an 8 MiB stack.
  struct Built {
    const AppConfig* cfg = nullptr;
    std::string error;
  } built;
  {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u << 20);
    pthread_t th;
    int rc = pthread_create(
        &th, &attr,
        [](void* p) -> void* {
          auto* b = static_cast<Built*>(p);
          try {
            b->cfg = &app_config();
          } catch (const std::exception& e) {
            b->error = e.what();
          }
          return nullptr;
        },
        &built);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
      std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
      std::abort();
    }
    pthread_join(th, nullptr);
  }
  const AppConfig* cfg = built.cfg;
  const std::string& cfg_error = built.error;
  if (!cfg) {
    std::fprintf(stderr, "error while running the application's generated context: %s\n", cfg_error.c_str());
    return 101;
  }

  static AppState state;
  std::unique_ptr<Bridge> bridge;
  auto setup = [&]() -> Bridge& {
    setup_app(state, start);
    bridge = std::make_unique<Bridge>(state.services, *cfg, ShellAcl::standard(), make_builtins(state, *cfg));
    return *bridge;
  };

  int rc = 0;
  if (serve_mode) {
    rc = serve(
        setup(), port, [](const HostIdentity& id) { state.before_restart = [id] { hand_on(id); }; }, stop_requests());
  } else if (window) {
    rc = window(*cfg, state, setup);
  } else {
    std::fprintf(stderr, "this build has no window: start it with --serve\n");
    return 2;
  }
  // A stop, or the window closed: no more commands come in.
  if (bridge) finish_queued_commands(*bridge);
  stop_app(state, rc);
}

}  // namespace tavrel::shell
