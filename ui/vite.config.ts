// Build of the front end: one main script with the shell, every other screen a chunk of its own,
// written to ui/dist, which the program embeds.
//
// Development server (`npm run dev`): the screens with hot reload, and `/invoke` and `/channel`
// handed to a running `tavrel --serve`. TAVREL_URL is the address it prints (the token in it is
// used unless TAVREL_TOKEN gives one); the proxy adds the token as `Authorization: Bearer`.
import { defineConfig, type Plugin, type ProxyOptions } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The entry page's content-security policy. Only the built page carries it: the development
// server injects an inline script of its own that this policy would refuse.
const CSP =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; " +
  "connect-src 'self'; object-src 'none'; base-uri 'none'; frame-src 'none'; form-action 'none'";

function contentSecurityPolicy(): Plugin {
  return {
    name: "tavrel-csp",
    apply: "build",
    transformIndexHtml(html) {
      return html.replace(
        '<meta charset="UTF-8" />',
        `<meta charset="UTF-8" />\n    <meta http-equiv="Content-Security-Policy" content="${CSP}" />`,
      );
    },
  };
}

const CORE_PATHS = ["/invoke", "/channel"];

type Core = { origin: string; token: string } | { problem: string };

function runningCore(): Core {
  const url = process.env.TAVREL_URL;
  if (!url) return { problem: "TAVREL_URL is not set: start `tavrel --serve` and pass the address it prints" };
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return { problem: `TAVREL_URL is not an address: ${url}` };
  }
  const token = process.env.TAVREL_TOKEN || parsed.searchParams.get("token") || "";
  if (!token) return { problem: "no token: set TAVREL_TOKEN or pass the whole address `tavrel --serve` prints" };
  return { origin: parsed.origin, token };
}

// The proxy holds the token, so only this server's own pages may use it: a request to the core
// from another site's page (its Origin differs) is refused. Without a running core, the page
// gets the reason as a command error.
function coreGate(core: Core): Plugin {
  return {
    name: "tavrel-core-gate",
    apply: "serve",
    configureServer(server) {
      if ("problem" in core) server.config.logger.warn(`tavrel: ${core.problem}`);
      server.middlewares.use((req, res, next) => {
        const path = (req.url ?? "").split("?")[0];
        if (!CORE_PATHS.includes(path)) return next();
        const origin = req.headers.origin;
        const refuse = (status: number, err: string) => {
          res.statusCode = status;
          res.setHeader("Content-Type", "application/json");
          res.end(JSON.stringify({ err }));
        };
        if (origin && origin !== `http://${req.headers.host}`) return refuse(403, "foreign origin");
        if ("problem" in core) return refuse(502, core.problem);
        next();
      });
    },
  };
}

function coreProxy(core: Core): Record<string, ProxyOptions> {
  if ("problem" in core) return {};
  const options: ProxyOptions = {
    target: core.origin,
    changeOrigin: true,
    headers: { Authorization: `Bearer ${core.token}` },
    configure(proxy) {
      // The core accepts its own origin or none; the page's origin is this server's.
      proxy.on("proxyReq", (req) => req.removeHeader("origin"));
    },
  };
  return Object.fromEntries(CORE_PATHS.map((p) => [p, options]));
}

const core = runningCore();

export default defineConfig({
  plugins: [react(), tailwindcss(), contentSecurityPolicy(), coreGate(core)],
  base: "/",
  server: { proxy: coreProxy(core) },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2020",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 300,
  },
});
