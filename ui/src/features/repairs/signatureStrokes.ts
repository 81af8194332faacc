// Whether what the pen drew on a signature pad is a signature a reader can see.
//
// Each stroke (pen down to pen up) is measured on its own, along the points the pen passed through
// on the pad, in the pad's own coordinates: fractions of its width and height. A stroke is a
// signature when it spans a tenth of the pad's width or a quarter of its height. The verdict is
// therefore the same at every display size, window size, pixel density and pointer, and in both
// engines: nothing in it is counted in screen or backing-store pixels, nor depends on the pen's
// width. Taps, dots and specks never add up to a signature however far apart they lie.

/** A point on the pad as fractions of its width and height: 0, 0 is its top-left corner, 1, 1 the bottom-right. */
export interface PadPoint {
  x: number;
  y: number;
}

/** The least and most of each coordinate of one stroke's points on the pad. */
export interface StrokeSpan {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** What one stroke must span on its own: a tenth of the pad's width, or a quarter of its height. */
export const ACROSS = 0.1;
export const DOWN = 0.25;
// A stroke drawn exactly to the mark is not refused for the last bit of a floating-point sum.
const SLACK = 1e-9;

/** A point given in the pad's CSS pixels, on a pad `width` × `height` of them. */
export function onPad(p: { x: number; y: number }, width: number, height: number): PadPoint | null {
  if (!(width > 0 && height > 0)) return null;
  return { x: p.x / width, y: p.y / height };
}

/**
 * The part of the pen's path from one point to the next that lies on the pad (Liang–Barsky
 * clipping); none where it passes wholly beside it. A press that doesn't move is a path of one point.
 */
export function clipToPad(from: PadPoint, to: PadPoint): [PadPoint, PadPoint] | null {
  const [dx, dy] = [to.x - from.x, to.y - from.y];
  let [t0, t1] = [0, 1];
  // Each edge: the path's step towards the outside of it, and how far inside it the path starts.
  for (const [step, room] of [
    [-dx, from.x],
    [dx, 1 - from.x],
    [-dy, from.y],
    [dy, 1 - from.y],
  ]) {
    if (!Number.isFinite(step) || !Number.isFinite(room)) return null;
    if (step === 0) {
      if (room < 0) return null;
      continue;
    }
    const t = room / step;
    if (step < 0) t0 = Math.max(t0, t);
    else t1 = Math.min(t1, t);
    if (t0 > t1) return null;
  }
  const at = (t: number): PadPoint => ({ x: from.x + dx * t, y: from.y + dy * t });
  return [at(t0), at(t1)];
}

/**
 * A stroke's span once the pen has moved from one point to the next (`span` is what it spanned
 * before, none at pen down): only the path that lies on the pad counts. None while the stroke has
 * not touched the pad.
 */
export function extendSpan(span: StrokeSpan | null, from: PadPoint, to: PadPoint): StrokeSpan | null {
  const part = clipToPad(from, to);
  if (!part) return span;
  const [a, b] = part;
  const seen = span ?? { left: a.x, top: a.y, right: a.x, bottom: a.y };
  return {
    left: Math.min(seen.left, a.x, b.x),
    top: Math.min(seen.top, a.y, b.y),
    right: Math.max(seen.right, a.x, b.x),
    bottom: Math.max(seen.bottom, a.y, b.y),
  };
}

/** Whether one stroke, on its own, is a signature a reader can see. */
export function isSignatureStroke(span: StrokeSpan): boolean {
  return span.right - span.left >= ACROSS - SLACK || span.bottom - span.top >= DOWN - SLACK;
}

/** What the pad holds: nothing, marks too small to be a signature (taps, dots, dashes), or a signature. */
export type PadInk = "none" | "speck" | "mark";

/** What the pad holds, from the spans of the strokes that touched it. */
export function padInk(strokes: readonly StrokeSpan[]): PadInk {
  if (strokes.some(isSignatureStroke)) return "mark";
  return strokes.length > 0 ? "speck" : "none";
}

/** The sum of a pixel's colours below which it is tinted (765 is the white pad). */
const TINTED = 735;

/**
 * Whether a picture (RGBA, as a canvas gives it) holds any ink on its white: a pixel tinted at all,
 * which even a thin pen's anti-aliased line leaves. A pad the engine drew nothing on is not saved.
 */
export function holdsInk(data: ArrayLike<number>): boolean {
  for (let i = 0; i + 2 < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] < TINTED) return true;
  return false;
}
