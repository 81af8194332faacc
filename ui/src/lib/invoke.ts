// The one transport between the page and the core: every command call of the front end goes
// through `invoke`. In the program's window the shell places a bridge object in the page
// (`window.__TAVREL__.invoke`); in the browser host (`tavrel --serve`) the same call travels as
// `POST /invoke` with `{cmd, args}` and comes back as `{ok: RESULT}` or `{err: "TEXT"}`.
// Either way the promise resolves with the command's JSON result or rejects with one text.

export type InvokeArgs = Record<string, unknown>;

interface Bridge {
  invoke(cmd: string, args: InvokeArgs): Promise<unknown>;
}

/** What the shell delivers to a progress channel: a numbered message, or the end marker. */
export type ChannelPayload = { index: number; message: unknown } | { end: number };

declare global {
  interface Window {
    __TAVREL__?: Bridge;
    /** Entry point the shell calls to deliver progress messages: (channel id, payload). */
    __TAVREL_CHANNEL__?: (id: number, payload: ChannelPayload) => void;
  }
}

/**
 * A progress channel: an argument value that carries a callback. The shell sends it messages
 * numbered from 0 and finally an end marker carrying the number one past the last message.
 * Messages reach the callback strictly in number order; one that arrives early waits until all
 * before it were delivered. In the argument object a channel is written as `{"__channel": ID}`.
 */
export class Channel<T = unknown> {
  readonly id: number;
  private next = 0;
  private held = new Map<number, T>();
  private endAt: number | null = null;
  private closed = false;

  constructor(private onmessage: (message: T) => void) {
    this.id = nextChannelId++;
    channels.set(this.id, this);
  }

  /** Hands one payload from the shell to the channel. */
  receive(payload: ChannelPayload): void {
    if (this.closed) return;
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

  /** True once the end marker was handled and the callback released. */
  get isClosed(): boolean {
    return this.closed;
  }

  private close(): void {
    this.closed = true;
    this.held.clear();
    channels.delete(this.id);
  }

  toJSON(): { __channel: number } {
    return { __channel: this.id };
  }
}

let nextChannelId = 1;
const channels = new Map<number, Channel<any>>();

/** Delivers a payload to the channel with that id; unknown or finished channels ignore it. */
export function deliverChannelMessage(id: number, payload: ChannelPayload): void {
  channels.get(id)?.receive(payload);
}

if (typeof window !== "undefined") {
  window.__TAVREL_CHANNEL__ = deliverChannelMessage;
}

function errorText(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return value.message;
  return String(value);
}

async function invokeOverHttp(cmd: string, args: InvokeArgs): Promise<unknown> {
  let response: Response;
  try {
    response = await fetch("/invoke", {
      method: "POST",
      credentials: "same-origin",
      headers: { "Content-Type": "application/json" },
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

/** Calls one command by name. Rejects with the error text exactly as the core or shell gave it. */
export function invoke<T = any>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const bridge = typeof window !== "undefined" ? window.__TAVREL__ : undefined;
  if (bridge && typeof bridge.invoke === "function") {
    // The bridge carries JSON; a round trip drops undefined properties as the HTTP path does
    // and turns channels into their wire form.
    const wire = JSON.parse(JSON.stringify(args ?? {})) as InvokeArgs;
    return bridge.invoke(cmd, wire).catch((e: unknown) => {
      throw errorText(e);
    }) as Promise<T>;
  }
  return invokeOverHttp(cmd, args ?? {}) as Promise<T>;
}
