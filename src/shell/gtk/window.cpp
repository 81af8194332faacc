// The GTK + WebKitGTK window that shows the embedded front end.
//
// The page is served from the program's own scheme (tavrel://localhost/)
// out of the embedded files; the bridge is a script message handler named
// "tavrel" plus a small script injected into every page:
//
//   window.__TAVREL__.invoke(name, args)  -> Promise (resolves with the
//                                            result, rejects with one text)
//   window.__TAVREL__.channel(onPayload)  -> {"$channel": ID}, an argument
//                                            value that receives progress
//                                            payloads (see bridge.h)
//
// Requests run on the bridge's command thread; answers and channel payloads
// come back to the page on the GTK main thread, which never waits for a
// command. The page prints through the native_print command, which opens the
// print dialog set up for the paper the page names. The window stays on its
// own origin: other navigations are cancelled, http, https, mailto and tel
// links go to the opener, and a file the page offers from its own blob:
// address is downloaded.
#include "shell/gtk/window.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "settings/settings.h"
#include "shell/acl.h"
#include "shell/assets.h"
#include "shell/gtk/print_setup.h"
#include "shell/language.h"
#include "shell/navigation.h"
#include "shell/startup_stop.h"

namespace tavrel::shell::gtk {

namespace {

constexpr const char* kBridgeScript = R"js(
(function () {
  if (window.__TAVREL__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tavrel;
  var listeners = {};
  var nextChannel = 1;
  function invoke(cmd, args) {
    if (args === undefined) args = {};
    var text;
    try { text = JSON.stringify({ cmd: cmd, args: args }); } catch (e) { return Promise.reject(String(e)); }
    return handler.postMessage(text).then(function (answer) {
      var r = JSON.parse(answer);
      if (Object.prototype.hasOwnProperty.call(r, 'ok')) return r.ok;
      throw r.err;
    });
  }
  function channel(onPayload) {
    var id = nextChannel++;
    listeners[id] = onPayload;
    return { '$channel': id };
  }
  function deliver(id, payload) {
    var f = listeners[id];
    if (!f) return;
    if (Object.prototype.hasOwnProperty.call(payload, 'end')) delete listeners[id];
    f(payload);
  }
  // A file dropped on the window is never opened by the web view.
  function hasFiles(e) { return e.dataTransfer && Array.prototype.indexOf.call(e.dataTransfer.types || [], 'Files') >= 0; }
  window.addEventListener('dragover', function (e) { if (hasFiles(e)) { e.preventDefault(); e.dataTransfer.dropEffect = 'none'; } });
  window.addEventListener('drop', function (e) { if (hasFiles(e)) e.preventDefault(); });
  Object.defineProperty(window, '__TAVREL__', { value: Object.freeze({ invoke: invoke, channel: channel, __deliver: deliver }) });
})();
)js";

struct Window {
  const AppConfig* config = nullptr;
  Bridge* bridge = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  assets::RawFiles files;
  bool stopping = false;      // a stop was asked for: the event loop ends or never starts
  std::string print_to_file;  // for the window's tests only: prints go to this PDF, with no dialog
};

Window g_win;

bool own_page(const char* uri) { return uri && is_own_page(uri, g_win.config->origin); }

// ----------------------------------------------------------- embedded files

void serve_scheme(WebKitURISchemeRequest* request, gpointer) {
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  const std::string& origin = g_win.config->origin;
  if (!is_own_page(uri, origin)) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown address");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  std::string path = uri.substr(origin.size());
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty()) path = "/";
  auto r = assets::answer(assets::embedded(), path);
  if (!r) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  const std::string* body = nullptr;
  try {
    body = &g_win.files.get(*r->file);
  } catch (const std::exception& e) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  // The kept bytes live as long as the process: the stream borrows them.
  gsize size = body->size();
  GInputStream* stream = g_memory_input_stream_new_from_data(body->data(), static_cast<gssize>(size), nullptr);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(resp, r->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (r->content_type == "text/html")
    soup_message_headers_append(headers, "Content-Security-Policy",
                                std::string(assets::kContentSecurityPolicy).c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
  webkit_uri_scheme_response_set_http_headers(resp, headers);
  webkit_uri_scheme_request_finish_with_response(request, resp);
  g_object_unref(resp);
  g_object_unref(stream);
}

// ------------------------------------------------------------------ bridge

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;  // the script context the request came from
  std::string text;
};

gboolean finish_reply(gpointer data) {
  auto* p = static_cast<PendingReply*>(data);
  JSCValue* v = jsc_value_new_string(p->context, p->text.c_str());
  webkit_script_message_reply_return_value(p->reply, v);
  g_object_unref(v);
  g_object_unref(p->context);
  webkit_script_message_reply_unref(p->reply);
  delete p;
  return G_SOURCE_REMOVE;
}

void answer_later(WebKitScriptMessageReply* reply, JSCContext* context, const Reply& r) {
  auto* p = new PendingReply{reply, context, (r.ok ? "{\"ok\":" : "{\"err\":") + r.json + "}"};
  g_idle_add(finish_reply, p);
}

struct PendingPayload {
  int64_t channel;
  std::string payload;
};

gboolean deliver_payload(gpointer data) {
  auto* p = static_cast<PendingPayload*>(data);
  if (g_win.view) {
    std::string js =
        "window.__TAVREL__&&window.__TAVREL__.__deliver(" + std::to_string(p->channel) + "," + p->payload + ")";
    webkit_web_view_evaluate_javascript(g_win.view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  delete p;
  return G_SOURCE_REMOVE;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  webkit_script_message_reply_ref(reply);
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  gchar* raw = jsc_value_to_string(value);
  std::string error;
  auto request = read_request(raw ? raw : "", &error);
  g_free(raw);
  if (!request) {
    answer_later(reply, context, error_reply(error));
    return TRUE;
  }
  // Only the program's own page may reach any command.
  Caller caller{g_win.config->window.label, own_page(webkit_web_view_get_uri(g_win.view))};
  if (!g_win.bridge) {
    answer_later(reply, context, error_reply("the program is still starting"));
    return TRUE;
  }
  g_win.bridge->submit(
      std::move(request->name), std::move(request->args), caller,
      [](int64_t channel, std::string payload) {
        g_idle_add(deliver_payload, new PendingPayload{channel, std::move(payload)});
      },
      [reply, context](Reply r) { answer_later(reply, context, r); });
  return TRUE;
}

// ------------------------------------------------------------------ print

// The page's print, asked for by the native_print command on the command
// thread and run on the main thread: the print dialog, with the page set up
// for the paper the page asked for (a label's size; WebKitGTK takes no page
// size from the page's own rules), else the printer's own paper.
//
// For the window's tests only: when TAVREL_PRINT_TO_FILE names a file (read once, at start),
// a print opens no dialog and writes that PDF instead, on the same page set-up, then reports
// "[print] finished PATH" (or "[print] failed PATH: WHY") on standard error. It is never set
// otherwise, and each print overwrites the file.
struct PendingPrint {
  std::optional<PrintPaper> paper;
};

void print_to_file(WebKitPrintOperation* op, const std::string& path) {
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  webkit_print_operation_set_print_settings(op, settings);
  g_object_unref(settings);
  g_signal_connect(op, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer) {
                     std::fprintf(stderr, "[print] failed %s: %s\n", g_win.print_to_file.c_str(), error->message);
                   }),
                   nullptr);
  // The operation is let go once it has written the file.
  g_signal_connect(op, "finished", G_CALLBACK(+[](WebKitPrintOperation* done, gpointer) {
                     std::fprintf(stderr, "[print] finished %s\n", g_win.print_to_file.c_str());
                     g_object_unref(done);
                   }),
                   nullptr);
  webkit_print_operation_print(op);
}

gboolean run_print(gpointer data) {
  std::unique_ptr<PendingPrint> p(static_cast<PendingPrint*>(data));
  if (!g_win.view) return G_SOURCE_REMOVE;
  WebKitPrintOperation* op = webkit_print_operation_new(g_win.view);
  if (p->paper) {
    GtkPageSetup* setup = page_setup_for(*p->paper);
    webkit_print_operation_set_page_setup(op, setup);
    g_object_unref(setup);
  }
  if (!g_win.print_to_file.empty()) {
    print_to_file(op, g_win.print_to_file);
    return G_SOURCE_REMOVE;
  }
  webkit_print_operation_run_dialog(op, GTK_WINDOW(g_win.window));
  g_object_unref(op);
  return G_SOURCE_REMOVE;
}

// --------------------------------------------------------------- navigation

void open_with_opener(const std::string& uri) {
  if (!g_win.bridge) return;
  g_win.bridge->submit("plugin:opener|open_url", json{{"url", uri}}, Caller{g_win.config->window.label, true}, nullptr,
                       nullptr);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  std::string uri = webkit_uri_request_get_uri(req);
  bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                 webkit_navigation_action_is_user_gesture(action);
  switch (
      decide_navigation(uri, g_win.config->origin, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION, clicked)) {
    case Navigation::Use:
      webkit_policy_decision_use(decision);
      return TRUE;
    case Navigation::Download:
      webkit_policy_decision_download(decision);
      return TRUE;
    case Navigation::Opener:
      open_with_opener(uri);
      break;
    case Navigation::Cancel:
      break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  static const WebKitContextMenuAction removed[] = {
      WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
      WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
      WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
      WEBKIT_CONTEXT_MENU_ACTION_STOP,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
  };
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    auto act = webkit_context_menu_item_get_stock_action(item);
    for (auto r : removed)
      if (act == r) {
        webkit_context_menu_remove(menu, item);
        break;
      }
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: show no menu
}

// ------------------------------------------------------------------ stopping

// A stop asked for by a signal ends the event loop as closing the window does.
gboolean on_stop_request(gint, GIOCondition, gpointer) {
  g_win.stopping = true;
  if (gtk_main_level() > 0) gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int run_window(const AppConfig& config, AppState& state, const std::function<Bridge&()>& setup) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open the display: start with --serve to use a browser\n");
    return 1;
  }
  g_win.config = &config;
  if (const char* path = std::getenv("TAVREL_PRINT_TO_FILE")) g_win.print_to_file = path;

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, config.scheme.c_str(), serve_scheme, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, config.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config.scheme.c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::tavrel", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "tavrel", nullptr);

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_win.view = view;
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The screens are forms, lists and a few charts, which the web process draws as well without
  // the GPU; compositing on it costs the web process a GL context and its buffers, about 140 MB
  // resident of its 340 on the dashboard, and a slower first render while they are set up.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_win.window = win;
  gtk_window_set_title(GTK_WINDOW(win), config.window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win), config.window.width, config.window.height);
  GdkGeometry hints{};
  hints.min_width = config.window.min_width;
  hints.min_height = config.window.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     g_win.stopping = true;
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   nullptr);
  if (stop_requests() >= 0) g_unix_fd_add(stop_requests(), G_IO_IN, on_stop_request, nullptr);
  gtk_widget_show_all(win);
  while (gtk_events_pending()) gtk_main_iteration();

  // The window is on screen; its content loads once the start-up hook is done.
  // A start-up refusal comes on this thread; a restart that failed comes on
  // a command's, which waits while the event loop shows the message.
  const std::thread::id main_thread = std::this_thread::get_id();
  state.show_refusal = [win, main_thread](const char* text) {
    struct Message {
      GtkWidget* win;
      const char* text;
      std::promise<void> shown;
    } m{win, text, {}};
    auto show = +[](gpointer p) -> gboolean {
      auto* m = static_cast<Message*>(p);
      GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(m->win), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                                 GTK_BUTTONS_CLOSE, "%s", m->text);
      gtk_dialog_run(GTK_DIALOG(dialog));
      gtk_widget_destroy(dialog);
      m->shown.set_value();
      return G_SOURCE_REMOVE;
    };
    if (std::this_thread::get_id() == main_thread) {
      show(&m);
      return;
    }
    if (g_win.stopping) return;  // no event loop to show it: standard error has it
    auto shown = m.shown.get_future();
    g_main_context_invoke(nullptr, show, &m);
    shown.wait();
  };
  state.window.print = [](const std::optional<PrintPaper>& paper) { g_idle_add(run_print, new PendingPrint{paper}); };
  // The file chooser runs on this thread; the built-in that asks for it waits on its own.
  state.choose_backup = [win](const std::filesystem::path& folder) -> std::optional<std::string> {
    struct Ask {
      GtkWidget* win;
      std::string folder;
      std::optional<std::string> chosen;
      std::promise<void> done;
    } ask{win, folder.string(), std::nullopt, {}};
    auto run = +[](gpointer p) -> gboolean {
      auto* a = static_cast<Ask*>(p);
      GtkWidget* dialog =
          gtk_file_chooser_dialog_new("Choose a backup to restore", GTK_WINDOW(a->win), GTK_FILE_CHOOSER_ACTION_OPEN,
                                      "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      gtk_file_chooser_set_local_only(chooser, TRUE);
      GtkFileFilter* backups = gtk_file_filter_new();
      gtk_file_filter_set_name(backups, "Tavrel backups (*.db)");
      gtk_file_filter_add_pattern(backups, "*.db");
      gtk_file_chooser_add_filter(chooser, backups);
      GtkFileFilter* any = gtk_file_filter_new();
      gtk_file_filter_set_name(any, "All files");
      gtk_file_filter_add_pattern(any, "*");
      gtk_file_chooser_add_filter(chooser, any);
      gtk_file_chooser_set_current_folder(chooser, a->folder.c_str());
      if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (char* file = gtk_file_chooser_get_filename(chooser)) {
          a->chosen = file;
          g_free(file);
        }
      }
      gtk_widget_destroy(dialog);
      a->done.set_value();
      return G_SOURCE_REMOVE;
    };
    if (g_win.stopping) return std::nullopt;
    auto done = ask.done.get_future();
    g_main_context_invoke(nullptr, run, &ask);
    done.wait();
    return ask.chosen;
  };
  g_win.bridge = &setup();
  // A system that names no language the C library can use (LANG=C, or a locale not installed)
  // leaves the web view in American English: its dates, date fields and number formats. The
  // shop's own locale is the better guess then.
  if (!g_win.stopping && state.db && !system_language([](const char* name) { return std::getenv(name); })) {
    std::string locale;
    try {
      locale = settings::get_settings(*state.db).locale;
    } catch (const std::exception&) {
    }
    if (!locale.empty()) {
      const char* languages[] = {locale.c_str(), nullptr};
      webkit_web_context_set_preferred_languages(context, languages);
    }
  }
  // A stop asked for while the program started (or the window closed then)
  // ends it here.
  if (!g_win.stopping) {
    webkit_web_view_load_uri(view, (config.origin + "/").c_str());
    gtk_main();
  }
  // The caller stops the program: no message from the page is taken now.
  g_win.bridge = nullptr;
  g_win.view = nullptr;
  return 0;
}

}  // namespace tavrel::shell::gtk
