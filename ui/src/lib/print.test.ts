import { describe, expect, it, vi } from "vitest";
import { platformText, printPage, type PrintEnv } from "./print";

function env(navigator: PrintEnv["navigator"], call: PrintEnv["call"], inWindow = false) {
  return { navigator, inWindow, print: vi.fn(), call: vi.fn(call), logError: vi.fn() };
}

const label = { width_mm: 50, height_mm: 25 };

describe("printPage", () => {
  it("prints at once in a browser on Windows or Linux without calling the core", async () => {
    for (const nav of [{ platform: "Win32", userAgent: "Mozilla/5.0 (Windows NT 10.0)" }, { platform: "Linux x86_64" }]) {
      const e = env(nav, () => Promise.resolve(null));
      await printPage(label, e);
      expect(e.call).not.toHaveBeenCalled();
      expect(e.print).toHaveBeenCalledTimes(1);
    }
  });

  it("in the program's window hands the page's paper to the native print, and nothing when it has none", async () => {
    const e = env({ platform: "Linux x86_64" }, () => Promise.resolve(null), true);
    await printPage(label, e);
    await printPage(undefined, e);
    expect(e.call.mock.calls).toEqual([["native_print", { paper: label }], ["native_print", {}]]);
    expect(e.print).not.toHaveBeenCalled();
  });

  it("on a mac falls back to the web view's print after one console error", async () => {
    const e = env({ platform: "MacIntel" }, () => Promise.reject("native_print is only implemented on macOS"));
    await printPage(null, e);
    expect(e.call).toHaveBeenCalledWith("native_print", {});
    expect(e.logError).toHaveBeenCalledTimes(1);
    expect(e.logError.mock.calls[0][0]).toBe("native_print failed, falling back to window.print()");
    expect(e.print).toHaveBeenCalledTimes(1);
  });

  it("on a mac stops when native printing succeeds", async () => {
    const e = env({ userAgentData: { platform: "macOS" } }, () => Promise.resolve(null));
    await printPage(null, e);
    expect(e.print).not.toHaveBeenCalled();
  });

  it.each([
    [{ userAgentData: { platform: "macOS" }, platform: "Win32" }, "macos"],
    [{ userAgentData: { platform: "" }, platform: "Linux x86_64" }, "linux x86_64"],
    [{ platform: "", userAgent: "X (Macintosh)" }, "x (macintosh)"],
    [{}, ""],
    [undefined, ""],
  ])("takes the first non-empty platform text of %j", (nav, text) => {
    expect(platformText(nav)).toBe(text);
  });
});
