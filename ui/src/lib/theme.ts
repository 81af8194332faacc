// Colour theme and display scale of the page, kept per computer in local storage and applied
// to the root element (class "dark", style zoom) before the first frame is drawn.
import { useSyncExternalStore } from "react";

export type ThemeMode = "light" | "dark" | "system";

export const THEME_KEY = "tavrel.theme";
export const SCALE_KEY = "tavrel.scale";
export const MIN_SCALE = 100;
export const MAX_SCALE = 200;
const DARK_QUERY = "(prefers-color-scheme: dark)";

/** What the store touches of the page; the tests pass fakes. */
export interface ThemeEnv {
  storage: Pick<Storage, "getItem" | "setItem"> | null;
  root: { classList: { toggle(name: string, force: boolean): unknown }; style: { setProperty?(k: string, v: string): void; zoom?: string } } | null;
  media: Pick<MediaQueryList, "matches"> & {
    addEventListener?(type: "change", cb: () => void): void;
    addListener?(cb: () => void): void;
  } | null;
}

export function readTheme(raw: string | null): ThemeMode {
  return raw === "light" || raw === "dark" || raw === "system" ? raw : "system";
}

export function readScale(raw: string | null): number {
  if (raw === null || raw.trim() === "") return MIN_SCALE;
  const n = Number(raw);
  return Number.isFinite(n) && n >= MIN_SCALE && n <= MAX_SCALE ? n : MIN_SCALE;
}

export interface ThemeSnapshot {
  theme: ThemeMode;
  scale: number;
  resolvedDark: boolean;
}

export interface ThemeStore {
  get(): ThemeSnapshot;
  subscribe(cb: () => void): () => void;
  setTheme(mode: ThemeMode): void;
  toggleTheme(): void;
  setScale(n: number): void;
}

function safeGet(env: ThemeEnv, key: string): string | null {
  try {
    return env.storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function safeSet(env: ThemeEnv, key: string, value: string): void {
  try {
    env.storage?.setItem(key, value);
  } catch {
    // Storage can be unavailable (private mode, quota); the choice then lasts for this page only.
  }
}

export function createThemeStore(env: ThemeEnv): ThemeStore {
  let theme = readTheme(safeGet(env, THEME_KEY));
  let scale = readScale(safeGet(env, SCALE_KEY));
  const subscribers = new Set<() => void>();
  let snapshot: ThemeSnapshot | null = null;

  const systemDark = () => !!env.media?.matches;
  const resolvedDark = () => theme === "dark" || (theme === "system" && systemDark());

  const notify = () => {
    snapshot = null;
    subscribers.forEach((cb) => cb());
  };
  const applyTheme = () => env.root?.classList.toggle("dark", resolvedDark());
  const applyScale = () => {
    if (!env.root) return;
    const zoom = String(scale / 100);
    if (env.root.style.setProperty) {
      env.root.style.setProperty("zoom", zoom);
      // For what must stay the same in window pixels at any display size (the line icons' stroke).
      env.root.style.setProperty("--display-zoom", zoom);
    } else env.root.style.zoom = zoom;
  };

  applyTheme();
  applyScale();
  const onSystemChange = () => {
    if (theme !== "system") return;
    applyTheme();
    notify();
  };
  if (env.media?.addEventListener) env.media.addEventListener("change", onSystemChange);
  else env.media?.addListener?.(onSystemChange);

  const store: ThemeStore = {
    get() {
      if (!snapshot) snapshot = { theme, scale, resolvedDark: resolvedDark() };
      return snapshot;
    },
    subscribe(cb) {
      subscribers.add(cb);
      return () => subscribers.delete(cb);
    },
    setTheme(mode) {
      theme = mode;
      safeSet(env, THEME_KEY, mode);
      applyTheme();
      notify();
    },
    toggleTheme() {
      store.setTheme(resolvedDark() ? "light" : "dark");
    },
    setScale(n) {
      scale = Math.min(MAX_SCALE, Math.max(MIN_SCALE, Math.round(n)));
      safeSet(env, SCALE_KEY, String(scale));
      applyScale();
      notify();
    },
  };
  return store;
}

function browserEnv(): ThemeEnv {
  if (typeof window === "undefined" || typeof document === "undefined") {
    return { storage: null, root: null, media: null };
  }
  let storage: Storage | null = null;
  try {
    storage = window.localStorage;
  } catch {
    storage = null;
  }
  return {
    storage,
    root: document.documentElement,
    media: typeof window.matchMedia === "function" ? window.matchMedia(DARK_QUERY) : null,
  };
}

let pageStore: ThemeStore | null = null;

/** The page's one theme store; created (and applied) on first use. */
export function themeStore(): ThemeStore {
  if (!pageStore) pageStore = createThemeStore(browserEnv());
  return pageStore;
}

export function useTheme() {
  const store = themeStore();
  const snap = useSyncExternalStore(store.subscribe, store.get, store.get);
  return {
    ...snap,
    setTheme: store.setTheme,
    toggleTheme: store.toggleTheme,
    setScale: store.setScale,
  };
}
