// The one transport between the page and the core: every command call of the front end goes
// through `invoke`. In the program's window the shell places a bridge object in the page
// (`window.__TAVREL__.invoke`); in the browser host (`tavrel --serve`) the same call travels as
// `POST /invoke` with `{cmd, args}` and comes back as `{ok: RESULT}` or `{err: "TEXT"}`.
// Either way the promise resolves with the command's JSON result or rejects with one text.
//
// The browser host hands its token to the page in the address (`/#token=…`). The page keeps it
// for the tab in sessionStorage, takes it out of the address before the router reads it, and sends
// it as `Authorization: Bearer …` with every command and channel request. No cookie is involved:
// a cookie for 127.0.0.1 would reach every server on that address, whatever its port.

export type InvokeArgs = Record<string, unknown>;

/** What the shell delivers to a progress channel: a numbered message, or the end marker. */
export type ChannelPayload = { index: number; message: unknown } | { end: number };

/** How a channel is written in an argument object. */
export type ChannelWire = { $channel: number };

interface Bridge {
  invoke(cmd: string, args: InvokeArgs): Promise<unknown>;
  /** Registers a payload listener and answers the channel's argument value. */
  channel?(onPayload: (payload: ChannelPayload) => void): ChannelWire;
}

declare global {
  interface Window {
    __TAVREL__?: Bridge;
  }
}

const TOKEN_KEY = "tavrel.token";

/**
 * Browser host: keeps a token handed over in the address (`#token=…`) for this tab and removes it
 * from the address (and from the history entry). Anything else in the address is left alone.
 */
export function adoptToken(): void {
  if (typeof window === "undefined" || !window.location) return;
  const match = /^#token=([^&]*)$/.exec(window.location.hash);
  if (!match) return;
  try {
    window.sessionStorage.setItem(TOKEN_KEY, decodeURIComponent(match[1]));
  } catch {
    // Storage refused: the commands will answer "unauthorized".
  }
  window.history.replaceState(window.history.state, "", window.location.pathname + window.location.search);
}

// At load, before the router reads the address.
adoptToken();

function authorization(): Record<string, string> {
  let token: string | null = null;
  try {
    token = typeof window !== "undefined" ? window.sessionStorage.getItem(TOKEN_KEY) : null;
  } catch {
    token = null;
  }
  return token ? { Authorization: `Bearer ${token}` } : {};
}

function pageBridge(): Bridge | undefined {
  const bridge = typeof window !== "undefined" ? window.__TAVREL__ : undefined;
  return bridge && typeof bridge.invoke === "function" ? bridge : undefined;
}

/** True in the program's own window (the shell's bridge is in the page), false in a browser. */
export function inProgramWindow(): boolean {
  return pageBridge() !== undefined;
}

/**
 * A progress channel: an argument value that carries a callback. The shell sends it messages
 * numbered from 0 and finally an end marker carrying the number one past the last message.
 * Messages reach the callback strictly in number order; one that arrives early waits until all
 * before it were delivered, and the end marker releases the callback once the last one was.
 * In the window the shell's bridge delivers the payloads; in the browser host the page collects
 * them with `POST /channel`.
 */
export class Channel<T = unknown> {
  private readonly wire: ChannelWire;
  private next = 0;
  private held = new Map<number, T>();
  private endAt: number | null = null;
  private closed = false;

  constructor(private onmessage: (message: T) => void) {
    const bridge = pageBridge();
    if (bridge?.channel) {
      this.wire = bridge.channel((payload) => this.receive(payload));
    } else {
      // Ids picked by the page; random so that two pages of one host never share one.
      this.wire = { $channel: Math.floor(Math.random() * 2 ** 48) + 1 };
      localChannels.set(this.wire.$channel, this);
    }
  }

  get id(): number {
    return this.wire.$channel;
  }

  /** True once the end marker was handled and the callback released. */
  get isClosed(): boolean {
    return this.closed;
  }

  /** Hands one payload from the shell to the channel. */
  receive(payload: ChannelPayload): void {
    if (this.closed || payload === null || typeof payload !== "object") return;
    if ("end" in payload) {
      this.endAt = payload.end;
    } else if (payload.index >= this.next && !this.held.has(payload.index)) {
      this.held.set(payload.index, payload.message as T);
    }
    while (this.held.has(this.next)) {
      const message = this.held.get(this.next) as T;
      this.held.delete(this.next);
      this.next += 1;
      this.onmessage(message);
    }
    if (this.endAt !== null && this.next >= this.endAt) this.close();
  }

  /** Stops listening; later payloads are ignored. */
  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.held.clear();
    localChannels.delete(this.wire.$channel);
  }

  toJSON(): ChannelWire {
    return this.wire;
  }
}

const localChannels = new Map<number, Channel<any>>();

/** Delivers a payload to a page-registered channel; unknown or finished channels ignore it. */
export function deliverChannelMessage(id: number, payload: ChannelPayload): void {
  localChannels.get(id)?.receive(payload);
}

/**
 * Browser host: collects a channel's payloads until its end marker. Once the call has settled,
 * an empty answer means nothing more will come (the command never used the channel).
 */
async function pollChannel(channel: Channel<any>, settled: { done: boolean }): Promise<void> {
  while (!channel.isClosed) {
    let payloads: unknown;
    try {
      const response = await fetch("/channel", {
        method: "POST",
        credentials: "omit",
        headers: { "Content-Type": "application/json", ...authorization() },
        body: JSON.stringify({ id: channel.id }),
      });
      payloads = ((await response.json()) as { ok?: unknown }).ok;
    } catch {
      channel.close();
      return;
    }
    const list = Array.isArray(payloads) ? (payloads as ChannelPayload[]) : [];
    list.forEach((p) => channel.receive(p));
    if (list.length === 0 && settled.done) channel.close();
  }
}

function errorText(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return value.message;
  return String(value);
}

async function invokeOverHttp(cmd: string, args: InvokeArgs): Promise<unknown> {
  const channels = Object.values(args).filter((v): v is Channel<any> => v instanceof Channel);
  if (channels.length === 0) return postInvoke(cmd, args);
  const settled = { done: false };
  const polls = channels.map((c) => pollChannel(c, settled));
  try {
    return await postInvoke(cmd, args);
  } finally {
    settled.done = true;
    // Payloads sent before the answer are delivered before the caller continues.
    await Promise.all(polls);
  }
}

async function postInvoke(cmd: string, args: InvokeArgs): Promise<unknown> {
  let response: Response;
  try {
    response = await fetch("/invoke", {
      method: "POST",
      credentials: "omit",
      headers: { "Content-Type": "application/json", ...authorization() },
      body: JSON.stringify({ cmd, args }),
    });
  } catch (e) {
    throw errorText(e);
  }
  let body: unknown;
  try {
    body = await response.json();
  } catch {
    throw `HTTP ${response.status}`;
  }
  if (body !== null && typeof body === "object") {
    if ("err" in body) throw errorText((body as { err: unknown }).err);
    if ("ok" in body) return (body as { ok: unknown }).ok;
  }
  throw `HTTP ${response.status}`;
}

type RefusalListener = (text: string) => void;
const refusalListeners = new Set<RefusalListener>();

/** Tells `listener` the text of every call that rejects, before its caller sees it; answers the
 *  function that stops it. */
export function onRefusal(listener: RefusalListener): () => void {
  refusalListeners.add(listener);
  return () => void refusalListeners.delete(listener);
}

function refused(e: unknown): never {
  const text = errorText(e);
  refusalListeners.forEach((listener) => listener(text));
  throw text;
}

/** Calls one command by name. Rejects with the error text exactly as the core or shell gave it. */
export function invoke<T = any>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const bridge = pageBridge();
  if (bridge) {
    // The bridge carries JSON; a round trip drops undefined properties as the HTTP path does
    // and turns channels into their wire form.
    const wire = JSON.parse(JSON.stringify(args ?? {})) as InvokeArgs;
    return bridge.invoke(cmd, wire).catch(refused) as Promise<T>;
  }
  return invokeOverHttp(cmd, args ?? {}).catch(refused) as Promise<T>;
}

/**
 * After the program was told to restart: waits until the core answers again (the browser host
 * comes back on the same address), then reloads the page, which starts at the sign-in screen.
 * In the window the restart replaces the page itself, so nothing here runs for long.
 */
export async function reloadWhenCoreAnswers(
  call: (cmd: string) => Promise<unknown> = (cmd) => invoke(cmd),
  reload: () => void = () => window.location.reload(),
  { tries = 120, everyMs = 250 } = {},
): Promise<void> {
  for (let i = 0; i < tries; i++) {
    await new Promise((done) => setTimeout(done, everyMs));
    try {
      await call("app_bootstrap");
      break;
    } catch {
      // Not listening yet.
    }
  }
  reload();
}
