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

const { SignaturesCard, fillTerms, inkBox, inkPixels, signedLine } = await import("./SignaturesCard");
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
const inkedAt = (pad: HTMLCanvasElement, x: number, y: number) => {
  const ratio = pad.width / 300;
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
 * A pad 300 × 192 CSS pixels with its corner at 10 × 20 CSS pixels, under the display size's
 * zoom, as the engine reports it: Chromium's rectangle in window pixels, WebKitGTK's unzoomed.
 */
function padAt(engine: "chromium" | "webkit", zoom: number) {
  document.documentElement.style.zoom = String(zoom);
  const k = engine === "chromium" ? zoom : 1;
  vi.spyOn(HTMLCanvasElement.prototype, "getBoundingClientRect").mockReturnValue({
    left: 10 * k,
    top: 20 * k,
    width: 300 * k,
    height: 192 * k,
  } as DOMRect);
  vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockReturnValue(300);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(300);
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(192);
}

function pointer(kind: string, x: number, y: number) {
  return new MouseEvent(kind, { bubbles: true, clientX: x, clientY: y });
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

  // The pad is 300 × 192 CSS pixels: a signature spans 30 of them across or 48 down, with the
  // pen's width (2.2), counted in its backing store's pixels whatever the zoom and density.
  const MARKS = [
    ["a tap", [[100, 50]], false],
    ["a short dash across", [[100, 50], [120, 50]], false],
    ["a short dash down", [[100, 50], [100, 86]], false],
    ["a short slant, longer than a tenth of the width but neither across nor down", [[100, 50], [125, 90]], false],
    ["a stroke across", [[100, 50], [140, 50]], true],
    ["a stroke a tenth across with the pen's width only", [[100, 50], [129, 50]], true],
    ["a stroke down", [[100, 50], [100, 110]], true],
    ["a stroke pieced from short moves", [[100, 50], [108, 52], [116, 50], [124, 53], [132, 50]], true],
  ] as const;
  const SIZES = [
    ["Chromium", 1, "chromium", 1],
    ["the window", 1, "webkit", 1],
    ["Chromium", 1.5, "chromium", 1],
    ["the window", 1.5, "webkit", 1],
    ["Chromium", 2, "chromium", 1],
    ["the window", 2, "webkit", 1],
    ["the window on a dense screen", 2, "webkit", 2],
  ] as const;
  it.each(SIZES.flatMap(([name, zoom, engine, density]) => MARKS.map(([what, points, saves]) => [what, name, zoom, engine, density, points, saves] as const)))(
    "%s in %s at a zoom of %s",
    async (_what, _name, zoom, engine, density, points, saves) => {
      padAt(engine, zoom);
      vi.stubGlobal("devicePixelRatio", density);
      api.listSignatures.mockResolvedValue([]);
      api.addSignature.mockResolvedValue(5);
      await openCard();
      const pad = await openPad("Drop-off");
      const save = button(document.querySelector('[role="dialog"]')!, "Save signature");
      expect(hint()).toBe("");
      // The pen's points in the pad's CSS pixels, given as the pointer's window pixels.
      const client = ([x, y]: readonly [number, number]) => [(x + 10) * zoom, (y + 20) * zoom] as const;
      fire(pad, pointer("pointerdown", ...client(points[0])));
      for (const p of points.slice(1)) fire(pad, pointer("pointermove", ...client(p)));
      fire(pad, pointer("pointerup", ...client(points[points.length - 1])));
      expect(inkedAt(pad, points[0][0], points[0][1])).toBe(true);
      expect(save.disabled).toBe(!saves);
      expect(hint()).toBe(saves ? "" : HINT);
      click(save);
      await settle();
      expect(api.addSignature).toHaveBeenCalledTimes(saves ? 1 : 0);
    },
  );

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
    // A dash, then more ink on its row that makes it long enough.
    fire(pad, pointer("pointerdown", 110, 70));
    fire(pad, pointer("pointermove", 125, 70));
    fire(pad, pointer("pointerup", 125, 70));
    expect([hint(), save.disabled]).toEqual([HINT, true]);
    fire(pad, pointer("pointerdown", 130, 70));
    fire(pad, pointer("pointermove", 150, 70));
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

  it("takes nothing for a press or a stroke an engine drew no pixel of", async () => {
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
    expect([save.disabled, hint()]).toEqual([true, ""]);
    click(save);
    await settle();
    expect(api.addSignature).not.toHaveBeenCalled();
  });

  it.each([
    ["no ink", [0, 0, 0, 0, 0, 0], null],
    ["one pixel", [0, 1, 0, 0, 0, 0], { left: 11, top: 20, right: 12, bottom: 21 }],
    ["pixels at two corners", [1, 0, 0, 0, 0, 1], { left: 10, top: 20, right: 13, bottom: 22 }],
  ])("boxes %s of a picture 3 × 2 at 10, 20", (_name, dark, box) => {
    const data = dark.flatMap((d) => (d ? [17, 24, 39, 255] : [255, 255, 255, 255]));
    expect(inkBox(data, 3, 10, 20)).toEqual(box);
  });

  it.each([
    ["a white pad", [255, 255, 255, 255], 0],
    ["the ink's colour", [17, 24, 39, 255], 1],
    ["a light anti-aliased fringe", [200, 200, 200, 255], 0],
    ["a fringe darker than half-way", [120, 130, 125, 255], 1],
  ])("counts %s as ink or not", (_name, pixel, count) => {
    expect(inkPixels([255, 255, 255, 255, ...pixel, 255, 255, 255, 255])).toBe(count);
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
