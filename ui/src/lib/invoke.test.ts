import { afterEach, describe, expect, it, vi } from "vitest";
import {
  adoptToken,
  Channel,
  deliverChannelMessage,
  invoke,
  onRefusal,
  reloadWhenCoreAnswers,
  type ChannelPayload,
} from "./invoke";

type Win = { __TAVREL__?: unknown } & Partial<ReturnType<typeof hostPage>>;
const g = globalThis as unknown as { window?: Win; fetch?: unknown };

afterEach(() => {
  delete g.window;
  vi.unstubAllGlobals();
});

/** A browser-host page at `hash`, with a tab's storage and a history that records replacements. */
function hostPage(hash: string, stored: Record<string, string> = {}) {
  const store = new Map(Object.entries(stored));
  const location = { pathname: "/", search: "", hash };
  return {
    location,
    sessionStorage: {
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => void store.set(k, v),
    },
    history: {
      state: null,
      replaceState: vi.fn((_s: unknown, _t: string, url: string) => {
        location.hash = url.includes("#") ? url.slice(url.indexOf("#")) : "";
      }),
    },
  };
}

function jsonResponse(body: unknown, status = 200) {
  return { status, json: () => Promise.resolve(body) } as unknown as Response;
}

describe("invoke over the browser host", () => {
  it("posts {cmd, args} and unwraps ok, including a null result", async () => {
    const fetchMock = vi.fn(() => Promise.resolve(jsonResponse({ ok: null })));
    vi.stubGlobal("fetch", fetchMock);
    await expect(invoke("sign_out", { a: 1, gone: undefined })).resolves.toBeNull();
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("/invoke");
    expect(init.method).toBe("POST");
    expect(init.credentials).toBe("omit");
    expect(JSON.parse(init.body as string)).toEqual({ cmd: "sign_out", args: { a: 1 } });
  });

  it.each([
    ["the token handed over in the address", "#token=ab12", {}, "Bearer ab12", ""],
    ["the token kept by the tab, after a reload", "#/tickets", { "tavrel.token": "cd34" }, "Bearer cd34", "#/tickets"],
    ["no token at all", "#/tickets", {}, undefined, "#/tickets"],
  ])("sends %s as the bearer token on /invoke and /channel", async (_n, hash, stored, header, left) => {
    const page = hostPage(hash, stored);
    g.window = page;
    adoptToken();
    expect(page.location.hash).toBe(left);
    expect(page.history.replaceState).toHaveBeenCalledTimes(hash.startsWith("#token=") ? 1 : 0);
    const fetchMock = vi.fn((url: string, _init: RequestInit) =>
      Promise.resolve(jsonResponse(url === "/channel" ? { ok: [{ end: 0 }] } : { ok: null })),
    );
    vi.stubGlobal("fetch", fetchMock);
    await invoke("plugin:updater|download_and_install", { onEvent: new Channel(() => {}), rid: 1 });
    const sent = fetchMock.mock.calls.map(([url, init]) => [url, (init.headers as Record<string, string>).Authorization]);
    expect(sent.sort()).toEqual([
      ["/channel", header],
      ["/invoke", header],
    ]);
  });

  it.each([
    ["an err body", () => jsonResponse({ err: "Not signed in." }), "Not signed in."],
    ["a 400 with an err body", () => jsonResponse({ err: "bad body" }, 400), "bad body"],
    ["a body that is not JSON", () => ({ status: 401, json: () => Promise.reject(new Error("x")) }), "HTTP 401"],
    ["a body without ok or err", () => jsonResponse({}, 403), "HTTP 403"],
  ])("rejects with one text for %s", async (_n, response, text) => {
    vi.stubGlobal("fetch", vi.fn(() => Promise.resolve(response())));
    await expect(invoke("list_employees")).rejects.toBe(text);
  });

  it("rejects with the text of a network failure", async () => {
    vi.stubGlobal("fetch", vi.fn(() => Promise.reject(new TypeError("Failed to fetch"))));
    await expect(invoke("x")).rejects.toBe("Failed to fetch");
  });

  it("collects a channel's payloads with /channel until its end marker", async () => {
    const got: unknown[] = [];
    const channel = new Channel<string>((m) => got.push(m));
    const answers: Record<string, unknown[]> = {
      channel: [
        { ok: [{ index: 1, message: "b" }] },
        { ok: [{ index: 0, message: "a" }, { end: 2 }] },
      ],
    };
    vi.stubGlobal(
      "fetch",
      vi.fn((url: string, init: RequestInit) => {
        if (url === "/channel") {
          expect(JSON.parse(init.body as string)).toEqual({ id: channel.id });
          return Promise.resolve(jsonResponse(answers.channel.shift() ?? { ok: [] }));
        }
        expect(JSON.parse(init.body as string).args.onEvent).toEqual({ $channel: channel.id });
        return Promise.resolve(jsonResponse({ ok: null }));
      }),
    );
    await invoke("plugin:updater|download_and_install", { onEvent: channel, rid: 1 });
    expect(got).toEqual(["a", "b"]);
    expect(channel.isClosed).toBe(true);
  });
});

describe("invoke through the window's bridge", () => {
  it("prefers the bridge, sends plain JSON and passes rejections through as text", async () => {
    const bridgeInvoke = vi.fn((_cmd: string, _args: unknown) => Promise.reject("Command nope not found"));
    g.window = { __TAVREL__: { invoke: bridgeInvoke } };
    const fetchMock = vi.fn();
    vi.stubGlobal("fetch", fetchMock);
    await expect(invoke("nope", { keep: 1, drop: undefined })).rejects.toBe("Command nope not found");
    expect(bridgeInvoke).toHaveBeenCalledWith("nope", { keep: 1 });
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("registers channels with the bridge and sends their wire form", async () => {
    let listener: ((p: ChannelPayload) => void) | null = null;
    const bridgeInvoke = vi.fn((_cmd: string, _args: unknown) => Promise.resolve(null));
    g.window = {
      __TAVREL__: {
        invoke: bridgeInvoke,
        channel: (cb: (p: ChannelPayload) => void) => {
          listener = cb;
          return { $channel: 42 };
        },
      },
    };
    const got: unknown[] = [];
    const channel = new Channel((m) => got.push(m));
    await invoke("plugin:updater|download_and_install", { onEvent: channel, rid: 9 });
    expect(bridgeInvoke).toHaveBeenCalledWith("plugin:updater|download_and_install", { onEvent: { $channel: 42 }, rid: 9 });
    listener!({ index: 0, message: "x" });
    listener!({ end: 1 });
    expect(got).toEqual(["x"]);
    expect(channel.isClosed).toBe(true);
  });
});

describe("refusals and the program's restart", () => {
  it.each([
    ["the browser host's answer", () => vi.stubGlobal("fetch", vi.fn(() => Promise.resolve(jsonResponse({ err: "Not signed in." }))))],
    ["a cut-off connection", () => vi.stubGlobal("fetch", vi.fn(() => Promise.reject(new TypeError("Failed to fetch"))))],
    ["the window's bridge", () => (g.window = { __TAVREL__: { invoke: () => Promise.reject("Not signed in.") } })],
  ])("tells listeners the text of %s before the caller, until they stop", async (_n, arrange) => {
    arrange();
    const heard: string[] = [];
    const stop = onRefusal((text) => heard.push(text));
    const text = await invoke("list_customers").catch((e: unknown) => {
      heard.push(`caller: ${String(e)}`);
      return String(e);
    });
    expect(heard).toEqual([text, `caller: ${text}`]);
    stop();
    await invoke("list_customers").catch(() => undefined);
    expect(heard).toHaveLength(2);
  });

  it("reloads once the core answers again after the restart, or when it never does", async () => {
    vi.useFakeTimers();
    try {
      const answers = ["Failed to fetch", "Failed to fetch", null];
      const call = vi.fn(() => {
        const a = answers.shift();
        return a ? Promise.reject(a) : Promise.resolve({});
      });
      const reload = vi.fn();
      const waiting = reloadWhenCoreAnswers(call, reload, { tries: 10, everyMs: 100 });
      await vi.advanceTimersByTimeAsync(250);
      expect(reload).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(100);
      await waiting;
      expect(call).toHaveBeenCalledTimes(3);
      expect(call).toHaveBeenCalledWith("app_bootstrap");
      expect(reload).toHaveBeenCalledTimes(1);

      const never = vi.fn(() => Promise.reject("Failed to fetch"));
      const reloadAnyway = vi.fn();
      const gaveUp = reloadWhenCoreAnswers(never, reloadAnyway, { tries: 4, everyMs: 100 });
      await vi.advanceTimersByTimeAsync(400);
      await gaveUp;
      expect(never).toHaveBeenCalledTimes(4);
      expect(reloadAnyway).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("progress channel ordering", () => {
  function run(payloads: ChannelPayload[]) {
    const got: unknown[] = [];
    const channel = new Channel((m) => got.push(m));
    const closedAfter: boolean[] = [];
    for (const p of payloads) {
      deliverChannelMessage(channel.id, p);
      closedAfter.push(channel.isClosed);
    }
    return { got, closedAfter, channel };
  }

  it("delivers messages that arrive as 1, 0 in the order 0, 1", () => {
    const { got } = run([
      { index: 1, message: "one" },
      { index: 0, message: "zero" },
    ]);
    expect(got).toEqual(["zero", "one"]);
  });

  it("holds the end marker until the last message was delivered", () => {
    const { got, closedAfter } = run([
      { index: 0, message: "a" },
      { end: 3 },
      { index: 2, message: "c" },
      { index: 1, message: "b" },
      { index: 3, message: "late" },
    ]);
    expect(got).toEqual(["a", "b", "c"]);
    expect(closedAfter).toEqual([false, false, false, true, true]);
  });

  it("ignores duplicates and messages older than the next expected one", () => {
    const { got } = run([
      { index: 0, message: "a" },
      { index: 0, message: "again" },
      { index: 2, message: "c" },
      { index: 2, message: "c twice" },
      { index: 1, message: "b" },
    ]);
    expect(got).toEqual(["a", "b", "c"]);
  });

  it("closes at once on an end marker of 0", () => {
    const { closedAfter, got } = run([{ end: 0 }, { index: 0, message: "x" }]);
    expect(closedAfter[0]).toBe(true);
    expect(got).toEqual([]);
  });
});
