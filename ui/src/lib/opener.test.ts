// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toastStore } from "../components/Toast";
import { openAddress } from "./opener";

const lastNotice = () => toastStore.get().slice(-1)[0];
const addresses = [
  "https://checkout.example.test/c/pay/cs_test_1",
  "tel:+15550100",
  "sms:+15550100",
  "mailto:ann@example.test",
];

// The tabs the browser opened: each call and the handle it answered.
let opened: unknown[][];
let tabs: { opener: unknown }[];
beforeEach(() => {
  opened = [];
  tabs = [];
  vi.spyOn(window, "open").mockImplementation((...args: unknown[]) => {
    opened.push(args);
    const tab = { opener: window };
    tabs.push(tab);
    return tab as unknown as Window;
  });
});
afterEach(() => {
  delete window.__TAVREL__;
  vi.restoreAllMocks();
});

describe("opening an outside address", () => {
  it.each(addresses)("in a browser, %s opens in a new tab and never reaches the opener", async (url) => {
    const fetchMock = vi.fn();
    vi.stubGlobal("fetch", fetchMock);
    await expect(openAddress(url)).resolves.toBe(true);
    expect(opened).toEqual([[url, "_blank"]]);
    // The new tab gets no handle on this page.
    expect(tabs.map((t) => t.opener)).toEqual([null]);
    expect(fetchMock).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });

  it.each(addresses)("in the window, %s goes to the opener", async (url) => {
    const invoke = vi.fn(() => Promise.resolve(null));
    window.__TAVREL__ = { invoke };
    await expect(openAddress(url)).resolves.toBe(true);
    expect(invoke).toHaveBeenCalledWith("plugin:opener|open_url", { url });
    expect(opened).toEqual([]);
  });

  it.each([
    ["a failing opener", "no program to open the address: /usr/bin/xdg-open: 882: www-browser: not found"],
    ["a refused address", "Not allowed to open url sms:+15550100"],
  ])("in the window, %s names the address, not the system's text", async (_what, systemText) => {
    window.__TAVREL__ = { invoke: () => Promise.reject(systemText) };
    await expect(openAddress("sms:+15550100")).resolves.toBe(false);
    expect(lastNotice()).toMatchObject({ kind: "error", msg: "Couldn't open the link.\nsms:+15550100" });
  });

  it("in a browser, a blocked pop-up names the address", async () => {
    // A blocked pop-up throws nothing: the browser answers null.
    vi.mocked(window.open).mockReturnValue(null);
    await expect(openAddress("https://checkout.example.test/c/pay/cs_test_1")).resolves.toBe(false);
    expect(lastNotice()).toMatchObject({
      kind: "error",
      msg: "Couldn't open the link.\nhttps://checkout.example.test/c/pay/cs_test_1",
    });
  });

  it("in a browser, an address the browser refuses names the address", async () => {
    vi.mocked(window.open).mockImplementation(() => {
      throw new DOMException("Unable to open a window with invalid URL", "SyntaxError");
    });
    await expect(openAddress("https://[bad")).resolves.toBe(false);
    expect(lastNotice()).toMatchObject({ kind: "error", msg: "Couldn't open the link.\nhttps://[bad" });
  });
});
