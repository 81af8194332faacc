// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { button, cleanup, click, render, settle, type } from "../../test/dom";
import { fakeApi, resetFakes } from "../../test/fakeApi";

const api = fakeApi("listBackups", "backupDatabase", "restoreDatabase", "listAudit", "listEmployees", "setEmployeeAvatar");
vi.mock("../../lib/api", () => ({ api }));
const downscaleImage = vi.fn();
vi.mock("../../lib/image", async (original) => ({
  ...(await original<typeof import("../../lib/image")>()),
  downscaleImage: (...a: unknown[]) => downscaleImage(...a),
}));
const ctx = { currentUser: null as null | { id: number; role: string } };
vi.mock("../../lib/appContext", () => ({ useApp: () => ctx }));

const { BackupsCard } = await import("../backups/BackupsCard");
const { StaffCard } = await import("../staff/StaffCard");
const { toastStore } = await import("../../components/Toast");
const { answerConfirm, confirmStore } = await import("../../components/Confirm");

const lastNotice = () => toastStore.get().slice(-1)[0]?.msg;
const owner = { id: 1, role: "owner" };
const file = (name: string, path: string) => ({ name, path, size_kb: 12 });

beforeEach(() => {
  resetFakes(api);
  downscaleImage.mockReset();
});
afterEach(cleanup);

describe("backups card", () => {
  it("shows nothing to a non-owner and asks the core for nothing", async () => {
    ctx.currentUser = { id: 2, role: "manager" };
    const { container } = render(<BackupsCard />);
    await settle();
    expect(container.innerHTML).toBe("");
    expect(api.listBackups).not.toHaveBeenCalled();
  });

  it("refuses a short passphrase without a call, and chooses the backup it has just made", async () => {
    ctx.currentUser = owner;
    const older = file("tavrel-backup-2026-01-01_100000.db", "/b/old.db");
    const newer = file("tavrel-backup-2026-02-01_100000.db", "/b/new.db");
    api.listBackups.mockResolvedValueOnce([older]).mockResolvedValueOnce([newer, older]);
    api.backupDatabase.mockResolvedValue("/b/new.db");
    const { container } = render(<BackupsCard />);
    await settle();
    const select = container.querySelector("#bk-restore") as HTMLSelectElement;
    expect(select.value).toBe("/b/old.db");

    type(container.querySelector("#bk-pass"), "😀😀😀");
    click(button(container, "Create backup"));
    expect(api.backupDatabase).not.toHaveBeenCalled();
    expect(lastNotice()).toBe("Choose a passphrase of at least 6 characters.");

    type(container.querySelector("#bk-pass"), "secret");
    click(button(container, "Create backup"));
    await settle();
    expect(api.backupDatabase).toHaveBeenCalledWith("secret");
    expect(container.textContent).toContain("Saved to /b/new.db");
    expect(Array.from(select.options).map((o) => o.value)).toEqual(["", "/b/new.db", "/b/old.db"]);
    expect(select.value).toBe("/b/new.db");
  });

  it("restores only after the confirmation, and not at all when it is declined", async () => {
    ctx.currentUser = owner;
    api.listBackups.mockResolvedValue([]);
    const { container } = render(<BackupsCard />);
    await settle();
    click(button(container, "Restore"));
    expect(lastNotice()).toBe("Choose a backup to restore.");

    api.listBackups.mockResolvedValue([file("a.db", "/b/a.db")]);
    click(container.querySelector('[aria-label="Refresh backups"]')!);
    await settle();
    click(button(container, "Restore"));
    expect(lastNotice()).toBe("Enter the passphrase for that backup.");

    type(container.querySelector('[aria-label="Backup passphrase"]'), "pw");
    click(button(container, "Restore"));
    expect(confirmStore.get()?.confirmText).toBe("Restore & restart");
    act(() => answerConfirm(false));
    await settle();
    expect(api.restoreDatabase).not.toHaveBeenCalled();
    expect(button(container, "Restore").disabled).toBe(false);
  });
});

describe("staff card photo", () => {
  async function choosePhoto(size: number) {
    ctx.currentUser = owner;
    api.listEmployees.mockResolvedValue([
      { id: 1, name: "Ann", role: "owner", has_pin: false, active: true, permissions: {}, avatar: "", locked: false },
    ]);
    api.setEmployeeAvatar.mockResolvedValue(null);
    downscaleImage.mockResolvedValue("data:image/jpeg;base64,AAAA");
    const { container } = render(<StaffCard />);
    await settle();
    const input = container.querySelector('input[type="file"]') as HTMLInputElement;
    input.click = () => undefined; // no file dialog in tests
    click(container.querySelector('[aria-label="Change photo"]')!);
    const photo = new File([new Uint8Array(size)], "me.jpg", { type: "image/jpeg" });
    Object.defineProperty(input, "files", { value: [photo], configurable: true });
    act(() => {
      input.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await settle();
  }

  it("accepts a photo of exactly 1 MB, reduced to 256 px at quality 0.85", async () => {
    await choosePhoto(1048576);
    expect(downscaleImage).toHaveBeenCalledWith(expect.any(File), 256, 0.85);
    expect(api.setEmployeeAvatar).toHaveBeenCalledWith(1, "data:image/jpeg;base64,AAAA");
  });

  it("refuses one byte more with a notice and sends nothing", async () => {
    await choosePhoto(1048577);
    expect(lastNotice()).toBe("That photo is too large. Please choose an image under 1 MB.");
    expect(downscaleImage).not.toHaveBeenCalled();
    expect(api.setEmployeeAvatar).not.toHaveBeenCalled();
  });

  it("says a picture cannot be read by the message alone, and sends nothing", async () => {
    downscaleImage.mockRejectedValueOnce(new Error("could not load image"));
    await choosePhoto(10);
    expect(lastNotice()).toBe("could not load image");
    expect(api.setEmployeeAvatar).not.toHaveBeenCalled();
  });
});

describe("staff card controls", () => {
  const staff = [
    { id: 1, name: "Ann", role: "owner", has_pin: false, active: true, permissions: {}, avatar: "", locked: false },
    { id: 2, name: "Bob", role: "technician", has_pin: true, active: true, permissions: { pos: false }, avatar: "", locked: true },
  ];
  const rowOf = (root: ParentNode, id: number) => root.querySelector(`[data-testid="staff-row-${id}"]`)!;
  const labels = (row: Element) =>
    Array.from(row.querySelectorAll("button")).map((b) => b.getAttribute("aria-label") ?? b.textContent?.trim());

  it("gives the owner no way to delete, disable or restrict the own owner row", async () => {
    ctx.currentUser = owner;
    api.listEmployees.mockResolvedValue(staff);
    const { container } = render(<StaffCard />);
    await settle();
    expect(labels(rowOf(container, 1))).toEqual(["Change photo", "Set password"]);
    expect((rowOf(container, 1).querySelector("select") as HTMLSelectElement).disabled).toBe(true);
    expect(labels(rowOf(container, 2))).toEqual([
      "Change photo",
      "Unlock",
      "Set password",
      "Permissions",
      "Deactivate",
      "Delete user",
    ]);
    expect(Array.from(rowOf(container, 2).querySelectorAll("option")).map((o) => o.value)).toEqual([
      "manager",
      "technician",
      "cashier",
    ]);
  });

  it("shows a manager the list, roles as text and the Locked badge, without any control", async () => {
    ctx.currentUser = { id: 3, role: "manager" };
    api.listEmployees.mockResolvedValue(staff);
    const { container } = render(<StaffCard />);
    await settle();
    expect(labels(rowOf(container, 2))).toEqual([]);
    expect(rowOf(container, 2).textContent).toBe("BBobLockedTechnician");
  });
});
