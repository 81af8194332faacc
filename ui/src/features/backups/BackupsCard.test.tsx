// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { cleanup, click, render } from "../../test/dom";

const api = { listBackups: vi.fn(), backupDatabase: vi.fn() };
vi.mock("../../lib/api", () => ({ api }));
const invoke = vi.fn();
vi.mock("../../lib/invoke", async (original) => ({
  ...(await original<typeof import("../../lib/invoke")>()),
  invoke: (...a: unknown[]) => invoke(...a),
}));
vi.mock("../../lib/appContext", () => ({ useApp: () => ({ currentUser: { id: 1, role: "owner" } }) }));

const { BackupsCard } = await import("./BackupsCard");
const { toastStore } = await import("../../components/Toast");

async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}

const button = (root: ParentNode, label: string) =>
  Array.from(root.querySelectorAll("button")).find((b) => b.textContent?.trim() === label) as HTMLButtonElement;

afterEach(cleanup);

describe("backups card: showing the new backup in the file manager", () => {
  it.each([
    ["the file manager opens", () => Promise.resolve(null), undefined],
    [
      "the file manager cannot be started",
      () => Promise.reject("xdg-open failed"),
      "Couldn't open the folder. Path: /home/shop/backups/tavrel-backup-2026-03-01_101500.db",
    ],
  ])("when %s", async (_case, answer, notice) => {
    const path = "/home/shop/backups/tavrel-backup-2026-03-01_101500.db";
    api.listBackups.mockResolvedValue([]);
    api.backupDatabase.mockResolvedValue(path);
    invoke.mockReset().mockImplementation(answer);
    const { container } = render(<BackupsCard />);
    await settle();
    const pass = container.querySelector("#bk-pass") as HTMLInputElement;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(pass, "secret-1");
      pass.dispatchEvent(new Event("input", { bubbles: true }));
    });
    click(button(container, "Create backup"));
    await settle();
    const before = toastStore.get().length;

    click(button(container, "Show"));
    await settle();
    expect(invoke).toHaveBeenCalledWith("plugin:opener|reveal_item_in_dir", { paths: [path] });
    const shown = toastStore.get().slice(before);
    expect(shown.map((n) => [n.kind, n.msg])).toEqual(notice ? [["error", notice]] : []);
  });
});
