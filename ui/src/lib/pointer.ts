// Pointer positions in an element's own CSS pixels, whatever the display size.
//
// The display size zooms the root element, and the engines report that zoom differently: a
// pointer's client position is in window pixels in both, while an element's rectangle is in
// window pixels in Chromium but in unzoomed CSS pixels in WebKitGTK. Subtracting one from the
// other mixes two units there. Each is therefore brought to CSS pixels on its own: the pointer
// by the root's zoom, the rectangle by its own scale, read as its width on screen against its
// layout width.

/** The display size's zoom of the root element: 1 at 100 %, 2 at 200 %. */
export function rootZoom(root: { style: { zoom?: string } } | null = typeof document === "undefined" ? null : document.documentElement): number {
  const text = root?.style.zoom ?? "";
  const value = parseFloat(text);
  if (!Number.isFinite(value) || value <= 0) return 1;
  return text.trim().endsWith("%") ? value / 100 : value;
}

/** What the mapping reads of the element: its rectangle, its layout width and its border widths. */
export interface PointerTarget {
  getBoundingClientRect(): { left: number; top: number; width: number };
  offsetWidth: number;
  clientLeft: number;
  clientTop: number;
}

export interface CssPoint {
  x: number;
  y: number;
}

/**
 * Where a pointer (a client position, as every mouse, pointer and drag event carries) lies in the
 * element's own CSS pixels, from the top-left corner inside its border: the units its layout,
 * its `offsetWidth` and a canvas's drawing transform use. `zoom` is the root's (rootZoom()).
 */
export function pointerIn(el: PointerTarget, e: { clientX: number; clientY: number }, zoom = rootZoom()): CssPoint {
  const box = el.getBoundingClientRect();
  // Rectangle units per CSS pixel: the zoom in Chromium, 1 in WebKitGTK. The measure is taken to
  // the nearer of the two, since the layout width is rounded to whole pixels; an element without
  // a width gives none, and its rectangle is then taken to be in window pixels.
  const measured = el.offsetWidth > 0 && box.width > 0 ? box.width / el.offsetWidth : zoom;
  const boxScale = Math.abs(measured - zoom) <= Math.abs(measured - 1) ? zoom : 1;
  return {
    x: e.clientX / zoom - box.left / boxScale - el.clientLeft,
    y: e.clientY / zoom - box.top / boxScale - el.clientTop,
  };
}
