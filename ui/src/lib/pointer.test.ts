import { describe, expect, it } from "vitest";
import { pointerIn, rootZoom } from "./pointer";

/**
 * An element 300 CSS pixels wide, its corner 100 × 40 CSS pixels from the window's, with a
 * one-pixel border, as an engine reports it at a zoom: Chromium's rectangle in window pixels,
 * WebKitGTK's in unzoomed CSS pixels; the layout width is always in CSS pixels, rounded.
 */
function element(engine: "chromium" | "webkit", zoom: number, width = 300) {
  const k = engine === "chromium" ? zoom : 1;
  return {
    getBoundingClientRect: () => ({ left: 100 * k, top: 40 * k, width: width * k }),
    offsetWidth: Math.round(width),
    clientLeft: 1,
    clientTop: 1,
  };
}

describe("pointerIn", () => {
  // The pointer 51 × 21 CSS pixels inside the element's corner, given in window pixels.
  it.each([
    ["chromium", 1],
    ["webkit", 1],
    ["chromium", 1.5],
    ["webkit", 1.5],
    ["chromium", 2],
    ["webkit", 2],
  ] as const)("in %s at a zoom of %d the pointer lands where it is on the element", (engine, zoom) => {
    const at = pointerIn(element(engine, zoom), { clientX: 151 * zoom, clientY: 61 * zoom }, zoom);
    expect(at.x).toBeCloseTo(50, 6);
    expect(at.y).toBeCloseTo(20, 6);
  });

  it("is not thrown off by a layout width rounded to whole pixels", () => {
    for (const engine of ["chromium", "webkit"] as const) {
      const at = pointerIn(element(engine, 2, 300.4), { clientX: 2 * 151, clientY: 2 * 61 }, 2);
      expect(at.x).toBeCloseTo(50, 6);
      expect(at.y).toBeCloseTo(20, 6);
    }
  });

  it("takes the rectangle in window pixels for an element without a width", () => {
    const none = { ...element("chromium", 2), offsetWidth: 0 };
    expect(pointerIn(none, { clientX: 302, clientY: 122 }, 2)).toEqual({ x: 50, y: 20 });
  });
});

describe("rootZoom", () => {
  it.each([
    ["", 1],
    ["1", 1],
    ["1.5", 1.5],
    ["2", 2],
    ["200%", 2],
    ["normal", 1],
    ["0", 1],
    ["-2", 1],
  ])("a root zoom of %j is %d", (zoom, value) => {
    expect(rootZoom({ style: { zoom } })).toBe(value);
  });

  it("is 1 without a root", () => {
    expect(rootZoom(null)).toBe(1);
  });
});
