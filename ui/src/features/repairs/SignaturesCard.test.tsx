// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { button, byText, cleanup, click, fire, render, settle, type } from "../../test/dom";
import { fakeApi, resetFakes } from "../../test/fakeApi";

const api = fakeApi("listSignatures", "getSignatureTerms", "addSignature", "deleteSignature");
vi.mock("../../lib/api", () => ({ api }));
const ctx = {
  settings: { shop_name: "Ace Fix" },
  currentUser: { id: 1, role: "owner" } as { id: number; role: string; permissions?: Record<string, boolean> },
};
vi.mock("../../lib/appContext", () => ({ useApp: () => ctx }));

const { SignaturesCard, fillTerms, signedLine } = await import("./SignaturesCard");
const { toastStore } = await import("../../components/Toast");
const { answerConfirm, confirmStore } = await import("../../components/Confirm");

const lastNotice = () => toastStore.get().slice(-1)[0]?.msg;
const PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUg";
const intake = { id: 7, ticket_id: 3, kind: "intake", signer_name: "Ann Lee", terms: "T", image: PNG, signed_at: "2026-12-16 09:00:00" };
const pickup = { ...intake, id: 9, kind: "pickup", signer_name: "Bo Lee" };

// jsdom draws nothing: a pen that records its strokes and keeps the backing pixels they ink, as a
// canvas does (a line of no length inks none), and a canvas that exports a fixed picture.
const strokes: string[] = [];
const ink = new Set<string>();
/** Whether the backing pixel under a point of the pad's CSS pixels holds ink. */
const inkedAt = (pad: HTMLCanvasElement, x: number, y: number, width = 300) => {
  const ratio = pad.width / width;
  return ink.has(`${Math.floor(x * ratio)},${Math.floor(y * ratio)}`);
};
function fakePen(this: HTMLCanvasElement) {
  const canvas = this;
  let ratio = 1;
  let at = { x: 0, y: 0 };
  /** Inks the backing pixels under a point of the pen, as wide as the pen. */
  const mark = (x: number, y: number) => {
    const half = pen.lineWidth / 2;
    for (let px = Math.floor((x - half) * ratio); px <= Math.floor((x + half) * ratio); px++)
      for (let py = Math.floor((y - half) * ratio); py <= Math.floor((y + half) * ratio); py++)
        if (px >= 0 && py >= 0 && px < canvas.width && py < canvas.height) ink.add(`${px},${py}`);
  };
  const pen = {
    lineWidth: 1,
    setTransform: vi.fn((r: number) => (ratio = r)),
    fillRect: () => {
      strokes.push("fill");
      ink.clear();
    },
    beginPath: vi.fn(),
    moveTo: (x: number, y: number) => (at = { x, y }),
    lineTo: (x: number, y: number) => {
      strokes.push(`line ${x},${y}`);
      const steps = Math.ceil(Math.hypot(x - at.x, y - at.y) * ratio);
      for (let i = 1; i <= steps; i++) mark(at.x + ((x - at.x) * i) / steps, at.y + ((y - at.y) * i) / steps);
      at = { x, y };
    },
    arc: (x: number, y: number) => {
      strokes.push(`dot ${x},${y}`);
      at = { x, y };
    },
    fill: () => mark(at.x, at.y),
    stroke: vi.fn(),
    drawImage: vi.fn(),
    getImageData: (left: number, top: number, width: number, height: number) => {
      const data = new Uint8ClampedArray(width * height * 4).fill(255);
      for (const key of ink) {
        const [x, y] = key.split(",").map(Number);
        if (x >= left && y >= top && x < left + width && y < top + height) data.fill(17, ((y - top) * width + x - left) * 4, ((y - top) * width + x - left) * 4 + 3);
      }
      return { data };
    },
  };
  return pen;
}
const pens = new WeakMap<HTMLCanvasElement, ReturnType<typeof fakePen>>();
beforeEach(() => {
  resetFakes(api);
  strokes.length = 0;
  ink.clear();
  ctx.currentUser = { id: 1, role: "owner" };
  api.getSignatureTerms.mockResolvedValue({
    intake: "I authorise {shop} to repair it. {shop} may charge a fee.",
    pickup: "Collected from {shop}.",
  });
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
    if (!pens.has(this)) pens.set(this, fakePen.call(this));
    return pens.get(this) as unknown as CanvasRenderingContext2D;
  } as unknown as HTMLCanvasElement["getContext"]);
  vi.spyOn(HTMLCanvasElement.prototype, "toDataURL").mockReturnValue(PNG);
  padAt("chromium", 1);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  document.documentElement.style.zoom = "";
});

/**
 * A pad `width` × `height` CSS pixels (300 × 192 by default) with its corner at 10 × 20 CSS
 * pixels, under the display size's zoom, as the engine reports it: Chromium's rectangle in window
 * pixels, WebKitGTK's unzoomed.
 */
function padAt(engine: "chromium" | "webkit", zoom: number, width = 300, height = 192) {
  document.documentElement.style.zoom = String(zoom);
  const k = engine === "chromium" ? zoom : 1;
  vi.spyOn(HTMLCanvasElement.prototype, "getBoundingClientRect").mockReturnValue({
    left: 10 * k,
    top: 20 * k,
    width: width * k,
    height: height * k,
  } as DOMRect);
  vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockReturnValue(width);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(width);
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(height);
}

/** A pointer event at a client position: the mouse's by default, or a touch's with its own pointer. */
function pointer(kind: string, x: number, y: number, by: { type?: "mouse" | "touch"; id?: number; primary?: boolean } = {}) {
  const e = new MouseEvent(kind, { bubbles: true, clientX: x, clientY: y });
  const type = by.type ?? "mouse";
  Object.defineProperties(e, {
    pointerType: { value: type },
    pointerId: { value: by.id ?? 1 },
    isPrimary: { value: by.primary ?? true },
  });
  return e;
}

async function openCard() {
  const view = render(<SignaturesCard ticketId={3} customerName="Ann Lee" />);
  await settle();
  return view.container;
}

async function openPad(label: string) {
  click(button(document.body, label));
  // The pad is sized one frame after the dialog opens.
  await act(async () => {
    await new Promise((r) => requestAnimationFrame(() => r(null)));
  });
  return document.querySelector("canvas")!;
}

describe("signature rules", () => {
  it.each([
    ["every {shop} is the shop's name", "{shop} and {shop}", "Ace Fix", "Ace Fix and Ace Fix"],
    ["terms not loaded yet are empty", undefined, "Ace Fix", ""],
    ["other braces stay", "{Shop} {shop}", "A", "{Shop} A"],
  ])("%s", (_name, text, shop, filled) => {
    expect(fillTerms(text, shop)).toBe(filled);
  });

  it.each([
    [[], "Drop-off not signed · Collection not signed"],
    [[{ kind: "intake" }], "✓ Drop-off signed · Collection not signed"],
    [[{ kind: "pickup" }], "Drop-off not signed · ✓ Collection signed"],
    [[{ kind: "pickup" }, { kind: "intake" }], "✓ Drop-off signed · ✓ Collection signed"],
  ])("status line for %j", (list, line) => {
    expect(signedLine(list)).toBe(line);
  });
});

describe("signatures card", () => {
  it("says there are none yet, without a status line", async () => {
    api.listSignatures.mockResolvedValue([]);
    const card = await openCard();
    expect(byText(card, "No signatures yet. Capture the customer's agreement at drop-off and collection.")).not.toBeNull();
    expect(card.textContent).not.toContain("not signed");
  });

  it("lists the signatures in the order received, showing only pictures carried in the page", async () => {
    api.listSignatures.mockResolvedValue([pickup, { ...intake, id: 11, image: "https://example.com/x.png" }]);
    const card = await openCard();
    const entries = Array.from(card.querySelectorAll("li")).map((li) => li.querySelector("span")?.textContent);
    expect(entries).toEqual(["Collection", "Drop-off"]);
    const pictures = Array.from(card.querySelectorAll("img"));
    expect(pictures.map((i) => i.getAttribute("src"))).toEqual([PNG]);
    expect(pictures[0].alt).toBe("Signature");
    expect(byText(card, "✓ Drop-off signed · ✓ Collection signed")).not.toBeNull();
    expect(card.textContent).toContain("Bo Lee · ");
  });

  it("offers removal only to those allowed to delete, and removes after a confirmation", async () => {
    api.listSignatures.mockResolvedValue([intake]);
    ctx.currentUser = { id: 2, role: "technician", permissions: { "action.delete": false } };
    let card = await openCard();
    expect(card.querySelector('[aria-label="Remove signature"]')).toBeNull();
    cleanup();

    ctx.currentUser = { id: 1, role: "owner" };
    api.deleteSignature.mockResolvedValue(null);
    card = await openCard();
    click(card.querySelector('[aria-label="Remove signature"]')!);
    expect(confirmStore.get()).toMatchObject({ title: "Remove this signature?", confirmText: "Remove", danger: true });
    api.listSignatures.mockResolvedValue([]);
    answerConfirm(true);
    await settle();
    expect(api.deleteSignature).toHaveBeenCalledWith(7);
    expect(byText(card, "No signatures yet. Capture the customer's agreement at drop-off and collection.")).not.toBeNull();
  });
});

describe("drawing dialog", () => {
  it("shows the filled terms and the customer's name, and saves once only what was drawn", async () => {
    api.listSignatures.mockResolvedValue([]);
    let finish!: (id: number) => void;
    api.addSignature.mockReturnValue(new Promise((r) => (finish = r)));
    await openCard();
    const pad = await openPad("Drop-off");
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.querySelector("h2")?.textContent).toBe("Drop-off signature");
    expect(byText(dialog, "I authorise Ace Fix to repair it. Ace Fix may charge a fee.")).not.toBeNull();
    const name = dialog.querySelector('input[placeholder="Full name"]') as HTMLInputElement;
    expect(name.value).toBe("Ann Lee");
    const save = button(dialog, "Save signature");
    expect(save.disabled).toBe(true);

    // A stroke in on-screen units from the pad's corner; Clear empties the pad again.
    fire(pad, pointer("pointerdown", 20, 30));
    fire(pad, pointer("pointermove", 60, 50));
    expect(strokes).toContain("line 50,30");
    expect(save.disabled).toBe(false);
    click(button(dialog, "Clear"));
    expect(save.disabled).toBe(true);
    fire(pad, pointer("pointerup", 60, 50));
    fire(pad, pointer("pointermove", 90, 90));
    expect(strokes).not.toContain("line 80,70");

    fire(pad, pointer("pointerdown", 20, 30));
    fire(pad, pointer("pointermove", 20, 130));
    type(name, "   ");
    click(save);
    expect(lastNotice()).toBe("Please enter the signer's name.");
    expect(api.addSignature).not.toHaveBeenCalled();

    type(name, "  Ann B. Lee ");
    click(save);
    click(save);
    await settle();
    expect(api.addSignature).toHaveBeenCalledTimes(1);
    expect(api.addSignature).toHaveBeenCalledWith(3, "intake", "Ann B. Lee", "I authorise Ace Fix to repair it. Ace Fix may charge a fee.", PNG);
    api.listSignatures.mockResolvedValue([intake]);
    await act(async () => finish(7));
    await settle();
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(api.listSignatures).toHaveBeenCalledTimes(2);
    expect(byText(document.body, "✓ Drop-off signed · Collection not signed")).not.toBeNull();
  });

  it.each([
    ["Chromium", 1, "chromium", 1],
    ["the window", 1, "webkit", 1],
    ["Chromium", 1.5, "chromium", 1],
    ["the window", 1.5, "webkit", 1],
    ["Chromium", 2, "chromium", 1],
    ["the window", 2, "webkit", 1],
    ["Chromium on a dense screen", 2, "chromium", 2],
    ["the window on a dense screen", 2, "webkit", 2],
  ] as const)("in %s at a zoom of %s the ink follows the pen, as bold against the picture", async (_name, zoom, engine, density) => {
    padAt(engine, zoom);
    vi.stubGlobal("devicePixelRatio", density);
    api.listSignatures.mockResolvedValue([]);
    await openCard();
    const pad = await openPad("Drop-off");
    // The pen 40 × 30 CSS pixels into the pad, then 100 × 60: the pointer in window pixels.
    fire(pad, pointer("pointerdown", 50 * zoom, 50 * zoom));
    fire(pad, pointer("pointermove", 110 * zoom, 80 * zoom));
    expect(strokes).toEqual(["fill", "dot 40,30", "line 100,60"]);
    expect(inkedAt(pad, 40, 30) && inkedAt(pad, 70, 45) && inkedAt(pad, 100, 60)).toBe(true);
    // One backing pixel per window pixel, drawn in the pad's own CSS pixels.
    expect([pad.width, pad.height]).toEqual([300 * zoom * density, 192 * zoom * density]);
    const pen = pad.getContext("2d")!;
    expect(pen.setTransform).toHaveBeenLastCalledWith(zoom * density, 0, 0, zoom * density, 0, 0);
    expect(pen.lineWidth / 300).toBeCloseTo(2.2 / 300, 6);
    expect(button(document.querySelector('[role="dialog"]')!, "Save signature").disabled).toBe(false);
  });

  it("draws as bold against the height on a pad lowered for a short window", async () => {
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(112);
    api.listSignatures.mockResolvedValue([]);
    await openCard();
    const pad = await openPad("Drop-off");
    fire(pad, pointer("pointerdown", 50, 50));
    expect(pad.getContext("2d")!.lineWidth / 112).toBeCloseTo(2.2 / 192, 6);
  });

  it("cannot save a pad the pen has not inked", async () => {
    api.listSignatures.mockResolvedValue([]);
    await openCard();
    const pad = await openPad("Drop-off");
    const save = button(document.querySelector('[role="dialog"]')!, "Save signature");
    // A press reported beyond the pad's edges, and a stroke that stays out there, leave no ink on it.
    fire(pad, pointer("pointerdown", 10 + 150, 20 + 192 + 40));
    fire(pad, pointer("pointermove", 10 + 250, 20 + 192 + 60));
    fire(pad, pointer("pointerup", 10 + 250, 20 + 192 + 60));
    expect(save.disabled).toBe(true);
    click(save);
    await settle();
    expect(api.addSignature).not.toHaveBeenCalled();
    // A stroke that comes onto the pad inks it.
    fire(pad, pointer("pointerdown", 10 + 150, 20 + 192 + 40));
    fire(pad, pointer("pointermove", 10 + 150, 20 + 120));
    expect(save.disabled).toBe(false);
  });

  const HINT = "Sign with a stroke across the pad.";
  const hint = () => document.querySelector('[role="dialog"] [role="status"]')?.textContent;

  // What the pen draws, as strokes of points in fractions of the pad's width and height: one stroke
  // on its own must span a tenth of the width or a quarter of the height.
  type Stroke = readonly (readonly [number, number])[];
  const MARKS: readonly (readonly [string, readonly Stroke[], boolean])[] = [
    ["a tap", [[[0.3, 0.4]]], false],
    ["two taps at 0.3 and 0.5 across", [[[0.3, 0.5]], [[0.5, 0.5]]], false],
    ["four taps near the corners", [[[0.03, 0.05]], [[0.97, 0.05]], [[0.03, 0.95]], [[0.97, 0.95]]], false],
    ["a dot that wobbles", [[[0.5, 0.5], [0.503, 0.51], [0.5, 0.5]]], false],
    ["specks scattered over the pad", [[[0.05, 0.1], [0.07, 0.12]], [[0.9, 0.1], [0.91, 0.15]], [[0.5, 0.5], [0.52, 0.55]], [[0.1, 0.9], [0.12, 0.85]]], false],
    ["a dash across under a tenth", [[[0.4, 0.5], [0.48, 0.5]]], false],
    ["a dash down under a quarter", [[[0.5, 0.3], [0.5, 0.52]]], false],
    ["a slant, neither a tenth across nor a quarter down", [[[0.5, 0.3], [0.58, 0.52]]], false],
    ["dashes each under a tenth, together across the pad", [[[0.1, 0.5], [0.18, 0.5]], [[0.3, 0.5], [0.38, 0.5]], [[0.5, 0.5], [0.58, 0.5]], [[0.7, 0.5], [0.78, 0.5]]], false],
    ["a dash from below the pad, under a quarter of it on the pad", [[[0.5, 1.3], [0.5, 0.8]]], false],
    ["a dash across over a tenth", [[[0.4, 0.5], [0.52, 0.5]]], true],
    ["a stroke down over a quarter", [[[0.5, 0.3], [0.5, 0.58]]], true],
    ["a stroke across", [[[0.2, 0.5], [0.8, 0.5]]], true],
    ["a stroke pieced from short moves", [[[0.3, 0.5], [0.33, 0.52], [0.36, 0.5], [0.39, 0.53], [0.42, 0.5]]], true],
    ["taps, then a stroke across", [[[0.3, 0.5]], [[0.5, 0.5]], [[0.2, 0.6], [0.7, 0.6]]], true],
  ];
  // The pad as the display size and the window leave it, in CSS pixels: lower where the dialog's
  // room is short (as measured in Chromium, within its border).
  const PADS = [
    ["800 × 600", 1, 468, 190],
    ["800 × 600", 1.5, 459, 111],
    ["800 × 600", 2, 324, 42],
    ["1024 × 700", 1, 468, 190],
    ["1024 × 700", 1.5, 469, 177],
    ["1024 × 700", 2, 436, 60],
    ["1600 × 1000", 1, 468, 190],
    ["1600 × 1000", 1.5, 469, 191],
    ["1600 × 1000", 2, 468, 190],
  ] as const;
  const POINTERS = ["mouse", "touch"] as const;
  const ENGINES = [
    ["Chromium", "chromium"],
    ["the window", "webkit"],
  ] as const;
  const CASES = PADS.flatMap(([win, zoom, w, h]) => ENGINES.flatMap(([name, engine]) => POINTERS.map((by) => [name, win, `${zoom * 100} %`, by, engine, zoom, w, h] as const)));

  /** Draws strokes given in fractions of the pad, as the pointer reports them (window pixels). */
  function draw(pad: HTMLCanvasElement, strokes: readonly Stroke[], by: "mouse" | "touch", zoom: number, w: number, h: number) {
    const client = ([x, y]: readonly [number, number]) => [(10 + x * w) * zoom, (20 + y * h) * zoom] as const;
    for (const [n, points] of strokes.entries()) {
      // Each touch is a pointer of its own; the mouse is one pointer throughout.
      const id = { type: by, id: by === "touch" ? 10 + n : 1 } as const;
      fire(pad, pointer("pointerdown", ...client(points[0]), id));
      for (const p of points.slice(1)) fire(pad, pointer("pointermove", ...client(p), id));
      fire(pad, pointer("pointerup", ...client(points[points.length - 1]), id));
      if (by === "touch") fire(pad, pointer("pointerleave", ...client(points[points.length - 1]), id));
    }
  }

  it.each(CASES)("marks in %s, %s at %s, by %s", async (_name, _win, _pct, by, engine, zoom, w, h) => {
    padAt(engine, zoom, w, h);
    api.listSignatures.mockResolvedValue([]);
    api.addSignature.mockResolvedValue(5);
    await openCard();
    const pad = await openPad("Drop-off");
    const dialog = document.querySelector('[role="dialog"]')!;
    const save = button(dialog, "Save signature");
    const seen: string[] = [];
    for (const [what, strokes, saves] of MARKS) {
      expect(hint()).toBe("");
      draw(pad, strokes, by, zoom, w, h);
      const [x, y] = strokes[0][strokes[0].length - 1];
      if (!inkedAt(pad, x * w, y * h, w)) seen.push(`${what}: no ink where the pen was let go`);
      if (save.disabled === saves) seen.push(`${what}: Save is ${save.disabled ? "off" : "on"}`);
      if (hint() !== (saves ? "" : HINT)) seen.push(`${what}: the pad says ${JSON.stringify(hint())}`);
      if (!saves) click(save);
      click(button(dialog, "Clear"));
    }
    expect(seen).toEqual([]);
    await settle();
    expect(api.addSignature).not.toHaveBeenCalled();
    // A stroke across, and it is saved.
    draw(pad, [[[0.2, 0.5], [0.8, 0.5]]], by, zoom, w, h);
    click(save);
    await settle();
    expect(api.addSignature).toHaveBeenCalledTimes(1);
  });

  it("on a dense screen too, a tap and a dash are specks and a stroke a signature", async () => {
    padAt("webkit", 2, 436, 60);
    vi.stubGlobal("devicePixelRatio", 2);
    api.listSignatures.mockResolvedValue([]);
    await openCard();
    const pad = await openPad("Drop-off");
    const dialog = document.querySelector('[role="dialog"]')!;
    const states = [];
    for (const strokes of [[[[0.3, 0.5]], [[0.5, 0.5]]], [[[0.4, 0.5], [0.48, 0.5]]], [[[0.4, 0.5], [0.52, 0.5]]]] as const) {
      draw(pad, strokes, "mouse", 2, 436, 60);
      states.push([hint(), button(dialog, "Save signature").disabled]);
      click(button(dialog, "Clear"));
    }
    expect(states).toEqual([
      [HINT, true],
      [HINT, true],
      ["", false],
    ]);
  });

  it("joins no stroke between two fingers on the pad at once", async () => {
    api.listSignatures.mockResolvedValue([]);
    await openCard();
    const pad = await openPad("Drop-off");
    const dialog = document.querySelector('[role="dialog"]')!;
    // One finger at 0.3 across, a second at 0.6 while the first is down; each moves a little.
    const [a, b] = [
      { type: "touch", id: 21, primary: true },
      { type: "touch", id: 22, primary: false },
    ] as const;
    fire(pad, pointer("pointerdown", 10 + 90, 20 + 96, a));
    fire(pad, pointer("pointerdown", 10 + 180, 20 + 96, b));
    fire(pad, pointer("pointermove", 10 + 182, 20 + 97, b));
    fire(pad, pointer("pointermove", 10 + 92, 20 + 97, a));
    fire(pad, pointer("pointerup", 10 + 182, 20 + 97, b));
    fire(pad, pointer("pointerup", 10 + 92, 20 + 97, a));
    expect(strokes).toEqual(["fill", "dot 90,96", "line 92,97"]);
    expect([hint(), button(dialog, "Save signature").disabled]).toEqual([HINT, true]);
  });

  it("keeps the stroke's last point on the pad's picture when the pad is resized under the pen", async () => {
    api.listSignatures.mockResolvedValue([]);
    await openCard();
    const pad = await openPad("Drop-off");
    const dialog = document.querySelector('[role="dialog"]')!;
    // Pressed at 0.9 across a pad 300 wide, which the window then makes 600 wide.
    fire(pad, pointer("pointerdown", 10 + 270, 20 + 96));
    padAt("chromium", 1, 600, 192);
    fire(pad, pointer("pointermove", 10 + 545, 20 + 96));
    fire(pad, pointer("pointerup", 10 + 545, 20 + 96));
    expect(strokes.slice(-1)).toEqual(["line 545,96"]);
    expect([hint(), button(dialog, "Save signature").disabled]).toEqual([HINT, true]);
  });

  it("says how to sign until the ink is a signature, and not after Clear", async () => {
    api.listSignatures.mockResolvedValue([]);
    await openCard();
    const pad = await openPad("Drop-off");
    const dialog = document.querySelector('[role="dialog"]')!;
    const save = button(dialog, "Save signature");
    fire(pad, pointer("pointerdown", 110, 70));
    fire(pad, pointer("pointerup", 110, 70));
    expect(hint()).toBe(HINT);
    // The hint is announced as it comes, and lets the pen through to the pad.
    expect(dialog.querySelector('[role="status"]')?.className).toContain("pointer-events-none");
    click(button(dialog, "Clear"));
    expect(hint()).toBe("");
    // A dash, then another on its row, together as long as a stroke: still no signature.
    fire(pad, pointer("pointerdown", 110, 70));
    fire(pad, pointer("pointermove", 125, 70));
    fire(pad, pointer("pointerup", 125, 70));
    expect([hint(), save.disabled]).toEqual([HINT, true]);
    fire(pad, pointer("pointerdown", 130, 70));
    fire(pad, pointer("pointermove", 150, 70));
    fire(pad, pointer("pointerup", 150, 70));
    expect([hint(), save.disabled]).toEqual([HINT, true]);
    // One stroke across a tenth of the pad is.
    fire(pad, pointer("pointerdown", 110, 80));
    fire(pad, pointer("pointermove", 145, 80));
    expect([hint(), save.disabled]).toEqual(["", false]);
  });

  it("asks for a stroke after a tap too faint to be ink, and keeps it from a press beside", async () => {
    api.listSignatures.mockResolvedValue([]);
    await openCard();
    const pad = await openPad("Drop-off");
    const dialog = document.querySelector('[role="dialog"]')!;
    // A thin pen's dot, anti-aliased to greys lighter than half-way to black.
    const pen = pad.getContext("2d") as unknown as { getImageData: (...box: number[]) => { data: Uint8ClampedArray } };
    const read = pen.getImageData;
    pen.getImageData = (...box) => ({ data: read(...box).data.map((v) => (v === 17 ? 200 : v)) });
    fire(pad, pointer("pointerdown", 110, 70));
    fire(pad, pointer("pointerup", 110, 70));
    expect([hint(), button(dialog, "Save signature").disabled]).toEqual([HINT, true]);
    fire(dialog.parentElement!, new MouseEvent("mousedown", { bubbles: true }));
    expect(document.querySelector('[role="dialog"]')).not.toBeNull();
  });

  it("saves nothing of a stroke an engine drew no pixel of", async () => {
    api.listSignatures.mockResolvedValue([]);
    await openCard();
    const pad = await openPad("Collection");
    const save = button(document.querySelector('[role="dialog"]')!, "Save signature");
    const pen = pad.getContext("2d") as unknown as { fill: () => void; lineTo: (x: number, y: number) => void };
    pen.fill = () => {};
    pen.lineTo = () => {};
    fire(pad, pointer("pointerdown", 110, 70));
    fire(pad, pointer("pointermove", 150, 90));
    fire(pad, pointer("pointerup", 150, 90));
    click(save);
    await settle();
    expect(api.addSignature).not.toHaveBeenCalled();
    expect([save.disabled, hint()]).toEqual([true, ""]);
  });

  it("is not closed by a press beside it once it holds ink", async () => {
    api.listSignatures.mockResolvedValue([]);
    await openCard();
    let pad = await openPad("Drop-off");
    const backdrop = () => document.querySelector('[role="dialog"]')!.parentElement!;
    // Empty, a press beside it closes it: nothing is lost.
    fire(backdrop(), new MouseEvent("mousedown", { bubbles: true }));
    expect(document.querySelector('[role="dialog"]')).toBeNull();

    pad = await openPad("Drop-off");
    // A tap's dot is too small to be saved, but it is ink that a stray press would lose.
    fire(pad, pointer("pointerdown", 60, 60));
    fire(pad, pointer("pointerup", 60, 60));
    const inked = strokes.length;
    fire(backdrop(), new MouseEvent("mousedown", { bubbles: true }));
    expect(document.querySelector('[role="dialog"]')).not.toBeNull();
    // The drawing is still there: nothing cleared it.
    expect(strokes.length).toBe(inked);
    expect(button(document.body, "Save signature").disabled).toBe(true);
    click(button(document.body, "Cancel"));
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });

  it("keeps the dialog and the drawing when the save is refused", async () => {
    api.listSignatures.mockResolvedValue([]);
    api.addSignature.mockRejectedValue("No signature was drawn.");
    await openCard();
    const pad = await openPad("Collection");
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.querySelector("h2")?.textContent).toBe("Collection signature");
    expect(byText(dialog, "Collected from Ace Fix.")).not.toBeNull();
    fire(pad, pointer("pointerdown", 15, 25));
    fire(pad, pointer("pointermove", 115, 25));
    click(button(dialog, "Save signature"));
    await settle();
    expect(api.addSignature.mock.calls[0].slice(0, 4)).toEqual([3, "pickup", "Ann Lee", "Collected from Ace Fix."]);
    expect(lastNotice()).toBe("Couldn't save signature: No signature was drawn.");
    expect(document.querySelector('[role="dialog"]')).not.toBeNull();
    expect(button(dialog, "Save signature").disabled).toBe(false);
  });
});
