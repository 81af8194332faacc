import { describe, expect, it } from "vitest";
import { createThemeStore, readScale, readTheme, type ThemeEnv } from "./theme";

function fakeEnv(stored: Record<string, string> = {}, systemDark = false) {
  const data = new Map(Object.entries(stored));
  const classes = new Set<string>();
  const style: Record<string, string> = {};
  let listener: (() => void) | null = null;
  const media = {
    matches: systemDark,
    addEventListener: (_t: "change", cb: () => void) => {
      listener = cb;
    },
  };
  const env: ThemeEnv = {
    storage: { getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v) },
    root: {
      classList: { toggle: (name, force) => (force ? classes.add(name) : classes.delete(name)) },
      style: { setProperty: (k, v) => void (style[k] = v) },
    },
    media,
  };
  return {
    env,
    data,
    dark: () => classes.has("dark"),
    zoom: () => style.zoom,
    iconZoom: () => style["--display-zoom"],
    setSystem(darkNow: boolean) {
      media.matches = darkNow;
      listener?.();
    },
  };
}

describe("stored values", () => {
  it.each([
    [null, "system"],
    ["light", "light"],
    ["dark", "dark"],
    ["system", "system"],
    ["Dark", "system"],
    ["blue", "system"],
  ])("theme %j reads as %s", (raw, mode) => {
    expect(readTheme(raw)).toBe(mode);
  });

  it.each([
    [null, 100],
    ["", 100],
    ["abc", 100],
    ["250", 100],
    ["50", 100],
    ["99.9", 100],
    ["100", 100],
    ["125", 125],
    ["125.5", 125.5],
    ["200", 200],
    ["Infinity", 100],
  ])("scale %j reads as %d", (raw, scale) => {
    expect(readScale(raw)).toBe(scale);
  });
});

describe("theme store", () => {
  it("applies the stored choices before anything else runs", () => {
    const f = fakeEnv({ "tavrel.theme": "dark", "tavrel.scale": "125.5" });
    const store = createThemeStore(f.env);
    expect(f.dark()).toBe(true);
    expect(f.zoom()).toBe("1.255");
    expect(store.get()).toEqual({ theme: "dark", scale: 125.5, resolvedDark: true });
  });

  it("with nothing stored follows the system at 100%", () => {
    const f = fakeEnv({}, true);
    const store = createThemeStore(f.env);
    expect(store.get()).toEqual({ theme: "system", scale: 100, resolvedDark: true });
    expect(f.zoom()).toBe("1");
  });

  it("follows system changes only while the theme is system", () => {
    const f = fakeEnv({}, false);
    const store = createThemeStore(f.env);
    let told = 0;
    store.subscribe(() => told++);
    f.setSystem(true);
    expect([f.dark(), store.get().resolvedDark, told]).toEqual([true, true, 1]);

    store.setTheme("light");
    f.setSystem(false);
    f.setSystem(true);
    expect([f.dark(), store.get().resolvedDark, told]).toEqual([false, false, 2]);
  });

  it("toggles to the fixed theme opposite to the one in effect", () => {
    const f = fakeEnv({}, true);
    const store = createThemeStore(f.env);
    store.toggleTheme();
    expect(store.get().theme).toBe("light");
    expect(f.data.get("tavrel.theme")).toBe("light");
    expect(f.dark()).toBe(false);
    store.toggleTheme();
    expect(store.get().theme).toBe("dark");
    expect(f.dark()).toBe(true);
  });

  it.each([
    [205, "200", "2"],
    [99.4, "100", "1"],
    [125.5, "126", "1.26"],
    [110, "110", "1.1"],
  ])("setScale(%d) stores %s and zooms %s", (n, stored, zoom) => {
    const f = fakeEnv();
    const store = createThemeStore(f.env);
    store.setScale(n);
    expect(f.data.get("tavrel.scale")).toBe(stored);
    expect(f.zoom()).toBe(zoom);
    expect(f.iconZoom()).toBe(zoom);
    expect(store.get().scale).toBe(Number(stored));
  });

  it("keeps working when storage refuses to be read or written", () => {
    const f = fakeEnv();
    f.env.storage = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("denied");
      },
    };
    const store = createThemeStore(f.env);
    store.setTheme("dark");
    expect(store.get().theme).toBe("dark");
    expect(f.dark()).toBe(true);
  });
});
