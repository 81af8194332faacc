// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { button, cleanup, click, render, settle, type } from "../../test/dom";
import { noticesFrom } from "../../test/notices";

const api = { listBackups: vi.fn(), backupDatabase: vi.fn(), restoreDatabase: vi.fn() };
vi.mock("../../lib/api", () => ({ api }));
const invoke = vi.fn();
const reloadWhenCoreAnswers = vi.fn(() => Promise.resolve());
vi.mock("../../lib/invoke", async (original) => ({
  ...(await original<typeof import("../../lib/invoke")>()),
  invoke: (...a: unknown[]) => invoke(...a),
  reloadWhenCoreAnswers: () => reloadWhenCoreAnswers(),
}));
vi.mock("../../lib/appContext", () => ({ useApp: () => ({ currentUser: { id: 1, role: "owner" } }) }));

const { BackupsCard } = await import("./BackupsCard");
const { answerConfirm } = await import("../../components/Confirm");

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
    type(container.querySelector("#bk-pass"), "secret-1");
    click(button(container, "Create backup"));
    await settle();
    const shown = noticesFrom();

    click(button(container, "Show"));
    await settle();
    expect(invoke).toHaveBeenCalledWith("plugin:opener|reveal_item_in_dir", { paths: [path] });
    expect(shown()).toEqual(notice ? [["error", notice]] : []);
  });
});

describe("backups card: restoring", () => {
  it("restarts after the notice and reloads the page once the program is back", async () => {
    const path = "/home/shop/backups/tavrel-backup-2026-03-01_101500.db";
    api.listBackups.mockResolvedValue([{ name: "tavrel-backup-2026-03-01_101500.db", path, size_kb: 40 }]);
    api.restoreDatabase.mockResolvedValue(null);
    // The browser host's answer to the restart is cut off as the program replaces itself.
    invoke.mockReset().mockImplementation(() => Promise.reject("Failed to fetch"));
    reloadWhenCoreAnswers.mockClear();
    vi.useFakeTimers();
    try {
      const { container } = render(<BackupsCard />);
      await settle();
      type(container.querySelector('input[aria-label="Backup passphrase"]'), "secret-1");
      const shown = noticesFrom();
      click(button(container, "Restore"));
      await settle();
      act(() => answerConfirm(true));
      await settle();
      expect(api.restoreDatabase).toHaveBeenCalledWith(path, "secret-1");
      expect(invoke).not.toHaveBeenCalled();
      await act(async () => {
        await vi.advanceTimersByTimeAsync(900);
      });
      await settle();
      expect(invoke).toHaveBeenCalledWith("plugin:process|restart");
      expect(reloadWhenCoreAnswers).toHaveBeenCalledTimes(1);
      expect(shown()).toEqual([["success", "Restoring - the app will now restart."]]);
    } finally {
      vi.useRealTimers();
    }
  });
});
