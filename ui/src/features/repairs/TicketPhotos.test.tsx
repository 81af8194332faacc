// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { button, cleanup, click, fire, key, mouseDown, render, settle } from "../../test/dom";
import { fakeApi, resetFakes } from "../../test/fakeApi";

const api = fakeApi("listAttachments", "addAttachment", "deleteAttachment");
vi.mock("../../lib/api", () => ({ api }));
const ctx = { currentUser: { id: 1, role: "owner" } as { id: number; role: string; permissions?: Record<string, boolean> } };
vi.mock("../../lib/appContext", () => ({ useApp: () => ctx }));
const downscaleImage = vi.fn();
vi.mock("../../lib/image", () => ({ downscaleImage }));

const { TicketPhotos } = await import("./TicketPhotos");
const { toastStore } = await import("../../components/Toast");

const JPEG = "data:image/jpeg;base64,/9j/4AAQ";
const photo = { id: 4, data: JPEG, caption: null, created_at: "2026-12-16 09:00:00" };
const viewer = () => document.querySelector<HTMLElement>('[role="dialog"][aria-label="Photo"]');

beforeEach(() => {
  resetFakes(api);
  ctx.currentUser = { id: 1, role: "owner" };
  api.listAttachments.mockResolvedValue([photo]);
});
afterEach(cleanup);

async function openViewer() {
  render(<TicketPhotos ticketId={3} />);
  await settle();
  const thumb = document.querySelector<HTMLButtonElement>('button[aria-label="Open photo"]')!;
  thumb.focus();
  click(thumb);
  return thumb;
}

describe("photo viewer", () => {
  it("takes the focus, keeps Tab inside, and gives the focus back on Escape", async () => {
    const thumb = await openViewer();
    const v = viewer()!;
    expect(v.getAttribute("aria-modal")).toBe("true");
    const close = v.querySelector<HTMLButtonElement>('button[aria-label="Close"]')!;
    const remove = button(v, "Delete");
    // Never the delete button first: Enter on a photo just looked at must not remove it.
    expect(document.activeElement).toBe(close);
    fire(window, key("Tab"));
    expect(document.activeElement).toBe(remove);
    fire(window, key("Tab", { shiftKey: true }));
    expect(document.activeElement).toBe(close);
    fire(window, key("Escape"));
    expect(viewer()).toBeNull();
    expect(document.activeElement).toBe(thumb);
  });

  it.each([
    ["the close button", () => click(viewer()!.querySelector('button[aria-label="Close"]')!)],
    ["the backdrop", () => fire(viewer()!, mouseDown())],
  ])("closes by %s and gives the focus back", async (_how, closeIt) => {
    const thumb = await openViewer();
    closeIt();
    expect(viewer()).toBeNull();
    expect(document.activeElement).toBe(thumb);
  });

  it("offers Delete only to those allowed to delete, and deletes the photo shown", async () => {
    ctx.currentUser = { id: 2, role: "technician", permissions: { "action.delete": false } };
    await openViewer();
    expect(button(viewer()!, "Delete")).toBeUndefined();
    cleanup();
    ctx.currentUser = { id: 1, role: "owner" };
    await openViewer();
    api.deleteAttachment.mockResolvedValue(null);
    api.listAttachments.mockResolvedValue([]);
    click(button(viewer()!, "Delete"));
    await settle();
    expect(api.deleteAttachment).toHaveBeenCalledWith(4);
    expect(viewer()).toBeNull();
    expect(document.querySelector('button[aria-label="Open photo"]')).toBeNull();
  });
});

describe("adding photos", () => {
  it("says a file is no picture by the reducer's message alone, and sends nothing", async () => {
    downscaleImage.mockRejectedValue(new Error("could not load image"));
    render(<TicketPhotos ticketId={3} />);
    await settle();
    const input = document.querySelector<HTMLInputElement>('input[type="file"]')!;
    Object.defineProperty(input, "files", { value: [new File(["not a picture"], "notes.txt")], configurable: true });
    await act(async () => {
      input.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await settle();
    expect(toastStore.get().slice(-1)[0]).toMatchObject({ kind: "error", msg: "could not load image" });
    expect(api.addAttachment).not.toHaveBeenCalled();
  });
});
