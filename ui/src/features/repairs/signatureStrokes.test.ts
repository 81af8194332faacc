import { describe, expect, it } from "vitest";
import { clipToPad, extendSpan, holdsInk, onPad, padInk, type PadPoint, type StrokeSpan } from "./signatureStrokes";

/** The spans of strokes, each given as the pen's points in fractions of the pad. */
function spansOf(strokes: readonly (readonly (readonly [number, number])[])[]): StrokeSpan[] {
  const out: StrokeSpan[] = [];
  for (const points of strokes) {
    let span: StrokeSpan | null = null;
    let from: PadPoint | null = null;
    for (const [x, y] of points) {
      const to = { x, y };
      span = extendSpan(span, from ?? to, to);
      from = to;
    }
    if (span) out.push(span);
  }
  return out;
}

describe("what the pad holds", () => {
  // Each stroke on its own spans a tenth of the pad's width or a quarter of its height, or it is a speck.
  it.each([
    ["nothing", [], "none"],
    ["a tap", [[[0.3, 0.4]]], "speck"],
    ["two taps at 0.3 and 0.5 across", [[[0.3, 0.5]], [[0.5, 0.5]]], "speck"],
    ["four taps at the corners", [[[0, 0]], [[1, 0]], [[0, 1]], [[1, 1]]], "speck"],
    ["a dot that wobbles", [[[0.5, 0.5], [0.504, 0.51], [0.498, 0.49], [0.5, 0.5]]], "speck"],
    [
      "specks scattered over the pad",
      [
        [[0.05, 0.1], [0.07, 0.12]],
        [[0.9, 0.1], [0.91, 0.15]],
        [[0.5, 0.5], [0.52, 0.55]],
        [[0.1, 0.9], [0.12, 0.85]],
        [[0.85, 0.92], [0.9, 0.95]],
      ],
      "speck",
    ],
    ["a dash across just under a tenth", [[[0.4, 0.5], [0.49, 0.5]]], "speck"],
    ["a dash down just under a quarter", [[[0.5, 0.3], [0.5, 0.54]]], "speck"],
    ["a slant longer than a tenth, neither a tenth across nor a quarter down", [[[0.5, 0.3], [0.59, 0.54]]], "speck"],
    ["a zigzag back and forth within a tenth", [[[0.4, 0.5], [0.49, 0.55], [0.4, 0.6], [0.49, 0.55], [0.41, 0.5]]], "speck"],
    [
      "dashes each under a tenth, together across the pad",
      [
        [[0.1, 0.5], [0.18, 0.5]],
        [[0.2, 0.5], [0.28, 0.5]],
        [[0.3, 0.5], [0.38, 0.5]],
        [[0.4, 0.5], [0.48, 0.5]],
      ],
      "speck",
    ],
    ["a tap, then a stroke across", [[[0.3, 0.4]], [[0.2, 0.5], [0.8, 0.5]]], "mark"],
    ["a dash exactly a tenth across", [[[0.2, 0.5], [0.3, 0.5]]], "mark"],
    ["a stroke exactly a quarter down", [[[0.5, 0.3], [0.5, 0.55]]], "mark"],
    ["a stroke pieced from short moves", [[[0.3, 0.5], [0.33, 0.52], [0.36, 0.5], [0.39, 0.53], [0.42, 0.5]]], "mark"],
    ["a stroke right to left", [[[0.8, 0.5], [0.2, 0.5]]], "mark"],
    ["a stroke from beside the pad, a tenth of it on the pad", [[[0.5, 1.4], [0.5, 0.9]]], "speck"],
    ["a stroke from beside the pad, a third of it on the pad", [[[0.5, 1.4], [0.5, 0.7]]], "mark"],
    ["a stroke wholly beside the pad", [[[-0.5, 0.2], [-0.1, 0.8]]], "none"],
    ["a stroke that leaves the pad and comes back", [[[0.45, 0.5], [0.5, 1.5], [0.55, 0.5]]], "mark"],
  ] as const)("%s", (_what, strokes, held) => {
    expect(padInk(spansOf(strokes))).toBe(held);
  });

  it.each([
    ["on the pad", [0.2, 0.3], [0.4, 0.5], [[0.2, 0.3], [0.4, 0.5]]],
    ["a press on the pad's edge", [1, 0], [1, 0], [[1, 0], [1, 0]]],
    ["from beside the pad onto it", [-0.5, 0.5], [0.5, 0.5], [[0, 0.5], [0.5, 0.5]]],
    ["across it, beside on both sides", [0.5, -1], [0.5, 2], [[0.5, 0], [0.5, 1]]],
    ["passing a corner beside it", [0.5, -0.7], [1.7, 0.5], null],
    ["a press beside it", [0.5, 1.01], [0.5, 1.01], null],
    ["a point that is no number", [Number.NaN, 0.5], [0.5, 0.5], null],
  ] as const)("the path's part on the pad: %s", (_what, [x0, y0], [x1, y1], part) => {
    const got = clipToPad({ x: x0, y: y0 }, { x: x1, y: y1 });
    if (part === null) expect(got).toBeNull();
    else expect(got?.flatMap((p) => [p.x, p.y])).toEqual(part.flat().map((v) => expect.closeTo(v, 9)));
  });

  it("takes points in the pad's CSS pixels as fractions of its size, and none of a pad with no size", () => {
    expect(onPad({ x: 45, y: 48 }, 300, 192)).toEqual({ x: 0.15, y: 0.25 });
    expect(onPad({ x: 45, y: 48 }, 0, 192)).toBeNull();
    expect(onPad({ x: 45, y: 48 }, 300, Number.NaN)).toBeNull();
  });

  it.each([
    ["a white pad", [255, 255, 255, 255], false],
    ["the ink's colour", [17, 24, 39, 255], true],
    ["a thin pen's light grey edge", [230, 230, 240, 255], true],
    ["a white all but invisible", [250, 250, 250, 255], false],
  ])("finds ink on %s", (_what, pixel, inked) => {
    expect(holdsInk([255, 255, 255, 255, ...pixel, 255, 255, 255, 255])).toBe(inked);
  });
});
