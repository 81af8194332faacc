// The browser host (see serve.h).
#include "shell/serve.h"

#include <httplib.h>
#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <future>

#include "core/sodium.h"
#include "shell/assets.h"

namespace tavrel::shell {

static constexpr const char* kCookieName = "tavrel_token";

static bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && !a.empty() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

static std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string cookie_token(std::string_view header) {
  while (!header.empty()) {
    auto semi = header.find(';');
    auto part = trim(header.substr(0, semi));
    auto eq = part.find('=');
    if (eq != std::string_view::npos && trim(part.substr(0, eq)) == kCookieName)
      return std::string(trim(part.substr(eq + 1)));
    if (semi == std::string_view::npos) break;
    header.remove_prefix(semi + 1);
  }
  return {};
}

int HostCheck::status(std::string_view host, std::string_view origin, std::string_view cookie,
                      std::string_view authorization) const {
  const std::string p = std::to_string(port);
  if (host != "127.0.0.1:" + p && host != "localhost:" + p) return 403;
  if (!origin.empty() && origin != "http://127.0.0.1:" + p && origin != "http://localhost:" + p) return 403;
  if (same_secret(cookie_token(cookie), token)) return 0;
  constexpr std::string_view bearer = "Bearer ";
  if (authorization.substr(0, bearer.size()) == bearer && same_secret(authorization.substr(bearer.size()), token))
    return 0;
  return 401;
}

void ChannelHub::post(int64_t id, std::string payload) {
  {
    std::lock_guard<std::mutex> l(mu_);
    pending_[id].push_back(std::move(payload));
  }
  cv_.notify_all();
}

std::vector<std::string> ChannelHub::take(int64_t id, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> l(mu_);
  cv_.wait_for(l, wait, [&] {
    auto it = pending_.find(id);
    return it != pending_.end() && !it->second.empty();
  });
  std::vector<std::string> out;
  auto it = pending_.find(id);
  if (it == pending_.end()) return out;
  out.swap(it->second);
  pending_.erase(it);
  return out;
}

static std::string json_error(std::string_view text) { return "{\"err\":" + commands::error_json(text) + "}"; }

static std::string random_token() {
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  char hex[sizeof raw * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return hex;
}

int serve(Bridge& bridge, const AppConfig& /*config*/, int port) {
  if (!ensure_sodium()) {
    std::fprintf(stderr, "cannot initialise the random source\n");
    return 1;
  }
  httplib::Server svr;
  HostCheck check;
  check.token = random_token();
  ChannelHub hub;
  const Caller caller{"main", true};

  if (port == 0) {
    port = svr.bind_to_any_port("127.0.0.1");
    if (port < 0) {
      std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
      return 1;
    }
  } else if (!svr.bind_to_port("127.0.0.1", port)) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  check.port = port;

  svr.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    const std::string p = std::to_string(check.port);
    // Opening the printed address hands the token over as a cookie.
    if (req.method == "GET" && req.path == "/" && req.has_param("token")) {
      int st = check.status(req.get_header_value("Host"), req.get_header_value("Origin"), "", "");
      if (st == 403) {
        res.status = 403;
        res.set_content(json_error("forbidden"), "application/json");
      } else if (!same_secret(req.get_param_value("token"), check.token)) {
        res.status = 401;
        res.set_content(json_error("unauthorized"), "application/json");
      } else {
        res.status = 303;
        res.set_header("Set-Cookie", std::string(kCookieName) + "=" + check.token +
                                         "; Path=/; HttpOnly; SameSite=Strict");
        res.set_header("Location", "/");
      }
      return httplib::Server::HandlerResponse::Handled;
    }
    int st = check.status(req.get_header_value("Host"), req.get_header_value("Origin"),
                          req.get_header_value("Cookie"), req.get_header_value("Authorization"));
    if (st != 0) {
      res.status = st;
      res.set_content(json_error(st == 403 ? "forbidden" : "unauthorized"), "application/json");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  svr.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    std::string path = req.target.substr(0, req.target.find('?'));
    auto r = assets::answer(assets::embedded(), path);
    if (!r) {
      res.status = 404;
      res.set_content(json_error("not found"), "application/json");
      return;
    }
    if (r->content_type == "text/html")
      res.set_header("Content-Security-Policy", std::string(assets::kContentSecurityPolicy));
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::move(r->body), r->content_type.c_str());
  });

  svr.Post("/invoke", [&](const httplib::Request& req, httplib::Response& res) {
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("cmd") || !body["cmd"].is_string()) {
      res.status = 400;
      res.set_content(json_error("the body must be a JSON object {\"cmd\": NAME, \"args\": ARGS}"),
                      "application/json");
      return;
    }
    std::string name = body["cmd"].get<std::string>();
    json args = body.contains("args") ? body["args"] : json();
    std::promise<Reply> answer;
    auto fut = answer.get_future();
    bridge.submit(
        name, std::move(args), caller, [&hub](int64_t id, std::string payload) { hub.post(id, std::move(payload)); },
        [&answer](Reply r) { answer.set_value(std::move(r)); });
    Reply r = fut.get();
    res.set_content((r.ok ? "{\"ok\":" : "{\"err\":") + r.json + "}", "application/json");
  });

  svr.Post("/channel", [&](const httplib::Request& req, httplib::Response& res) {
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("id") || !body["id"].is_number_integer()) {
      res.status = 400;
      res.set_content(json_error("the body must be a JSON object {\"id\": CHANNEL}"), "application/json");
      return;
    }
    auto payloads = hub.take(body["id"].get<int64_t>(), std::chrono::seconds(20));
    std::string out = "{\"ok\":[";
    for (size_t i = 0; i < payloads.size(); ++i) out += (i ? "," : "") + payloads[i];
    out += "]}";
    res.set_content(out, "application/json");
  });

  std::printf("Tavrel is serving at http://127.0.0.1:%d/?token=%s\n", port, check.token.c_str());
  std::fflush(stdout);
  if (!svr.listen_after_bind()) {
    std::fprintf(stderr, "the browser host stopped\n");
    return 1;
  }
  return 0;
}

}  // namespace tavrel::shell
