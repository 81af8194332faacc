// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { button, cleanup, click, render, settle, type } from "../../test/dom";
import { noticesFrom } from "../../test/notices";

const folder = "/home/shop/.local/share/tavrel/backups";
const api = {
  listBackups: vi.fn(),
  backupDatabase: vi.fn(),
  restoreDatabase: vi.fn(),
  backupFolder: vi.fn(() => Promise.resolve(folder)),
  backupProgress: vi.fn(),
};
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
const { answerConfirm, confirmStore } = await import("../../components/Confirm");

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

describe("backups card: the backup just made", () => {
  const older = { name: "tavrel-backup-2026-03-01_101500.db", path: "/home/shop/backups/tavrel-backup-2026-03-01_101500.db", size_kb: 40 };
  // Two backups in the same second: the second is given a free name, which sorts after the first.
  const sameSecond = { name: "tavrel-backup-2026-03-01_101500-2.db", path: "/home/shop/backups/tavrel-backup-2026-03-01_101500-2.db", size_kb: 41 };
  const later = { name: "tavrel-backup-2026-03-02_091000.db", path: "/home/shop/backups/tavrel-backup-2026-03-02_091000.db", size_kb: 41 };

  it.each([
    ["listed first", later, [later, older]],
    ["listed after the older one", sameSecond, [older, sameSecond]],
  ])("becomes the chosen one for a restore when %s", async (_case, made, listed) => {
    api.listBackups.mockReset().mockResolvedValueOnce([older]).mockResolvedValue(listed);
    api.backupDatabase.mockReset().mockResolvedValue(made.path);
    api.restoreDatabase.mockReset().mockResolvedValue(null);
    vi.useFakeTimers();
    try {
      const { container } = render(<BackupsCard />);
      await settle();
      const chosen = container.querySelector<HTMLSelectElement>("#bk-restore")!;
      expect(chosen.value).toBe(older.path);
      type(container.querySelector("#bk-pass"), "secret-1");
      click(button(container, "Create backup"));
      await settle();
      expect(api.listBackups).toHaveBeenCalledTimes(2);
      expect(chosen.value).toBe(made.path);

      type(container.querySelector('input[aria-label="Backup passphrase"]'), "secret-1");
      click(button(container, "Restore"));
      await settle();
      act(() => answerConfirm(true));
      await settle();
      expect(api.restoreDatabase).toHaveBeenCalledWith(made.path, "secret-1");
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("backups card: a restore being prepared", () => {
  const path = "/home/shop/backups/tavrel-backup-2026-03-01_101500.db";
  const waiting = "Waiting for other work to be saved…";

  it.each([
    ["another restore is being prepared", "A restore is already being prepared."],
    [
      "other work is still being saved",
      "Other work is still being saved (a card payment or a message can wait a while for its service), so the backup wasn't restored. Try again in a minute.",
    ],
  ])("says it waits, takes no second press, and shows the refusal when %s", async (_case, refusal) => {
    api.listBackups.mockReset().mockResolvedValue([{ name: "tavrel-backup-2026-03-01_101500.db", path, size_kb: 40 }]);
    let refuse: (e: unknown) => void = () => undefined;
    api.restoreDatabase.mockReset().mockImplementation(() => new Promise((_done, fail) => (refuse = fail)));
    const { container } = render(<BackupsCard />);
    await settle();
    expect(container.textContent).not.toContain(waiting);
    type(container.querySelector('input[aria-label="Backup passphrase"]'), "secret-1");
    const shown = noticesFrom();
    click(button(container, "Restore"));
    await settle();
    act(() => answerConfirm(true));
    await settle();

    expect(container.querySelector('[role="status"]')?.textContent).toBe(waiting);
    expect(button(container, "Restore").disabled).toBe(true);
    expect(button(container, "Create backup").disabled).toBe(true);
    click(button(container, "Restore"));
    await settle();
    expect(confirmStore.get()).toBeNull();
    expect(api.restoreDatabase).toHaveBeenCalledTimes(1);

    await act(async () => refuse(refusal));
    await settle();
    expect(container.textContent).not.toContain(waiting);
    expect(button(container, "Restore").disabled).toBe(false);
    expect(shown()).toEqual([["error", refusal]]);

    // Refused, the card can try again.
    click(button(container, "Restore"));
    await settle();
    act(() => answerConfirm(true));
    await settle();
    expect(api.restoreDatabase).toHaveBeenCalledTimes(2);
  });
});

describe("backups card: a backup from another computer", () => {
  const elsewhere = "/media/usb/tavrel-backup-2026-03-01_101500.db";
  afterEach(() => {
    delete (window as { __TAVREL__?: unknown }).__TAVREL__;
  });

  it.each([
    ["in a browser", false],
    ["in the program's window", true],
  ])("says where backups are kept and opens that folder %s", async (_case, inWindow) => {
    if (inWindow) (window as { __TAVREL__?: unknown }).__TAVREL__ = { invoke: vi.fn() };
    api.listBackups.mockReset().mockResolvedValue([]);
    invoke.mockReset().mockResolvedValue(null);
    const { container } = render(<BackupsCard />);
    await settle();
    expect(container.textContent).toContain(`Backups are kept in ${folder}.`);
    click(button(container, "Open backups folder"));
    await settle();
    expect(invoke).toHaveBeenCalledWith("plugin:opener|reveal_item_in_dir", { paths: [folder] });
    // A browser can't choose a file: the card says what works there instead.
    expect(!!button(container, "Choose a backup file…")).toBe(inWindow);
    expect(container.textContent?.includes("put the file in that folder, then refresh the list")).toBe(!inWindow);
  });

  it.each([
    ["a file chosen", elsewhere, elsewhere],
    ["the chooser closed without one", null, ""],
  ])("in the window, restores %s", async (_case, answer, restored) => {
    (window as { __TAVREL__?: unknown }).__TAVREL__ = { invoke: vi.fn() };
    api.listBackups.mockReset().mockResolvedValue([]);
    api.restoreDatabase.mockReset().mockResolvedValue(null);
    invoke.mockReset().mockImplementation((cmd: string) => Promise.resolve(cmd === "plugin:dialog|open" ? answer : null));
    vi.useFakeTimers();
    try {
      const { container } = render(<BackupsCard />);
      await settle();
      click(button(container, "Choose a backup file…"));
      await settle();
      expect(invoke).toHaveBeenCalledWith("plugin:dialog|open");
      const select = container.querySelector<HTMLSelectElement>("#bk-restore")!;
      expect(select.value).toBe(restored);
      type(container.querySelector('input[aria-label="Backup passphrase"]'), "secret-1");
      const shown = noticesFrom();
      click(button(container, "Restore"));
      await settle();
      if (restored) {
        act(() => answerConfirm(true));
        await settle();
        expect(api.restoreDatabase).toHaveBeenCalledWith(elsewhere, "secret-1");
      } else {
        expect(api.restoreDatabase).not.toHaveBeenCalled();
        expect(shown()).toEqual([["error", "Choose a backup to restore."]]);
      }
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("backups card: a long backup", () => {
  it("shows how far the copy is while it runs, and nothing once it ended or failed", async () => {
    const path = "/home/shop/backups/tavrel-backup-2026-03-01_101500.db";
    api.listBackups.mockReset().mockResolvedValue([]);
    let end: (v: string) => void = () => undefined;
    let fail: (e: unknown) => void = () => undefined;
    api.backupProgress.mockReset();
    vi.useFakeTimers();
    try {
      const { container } = render(<BackupsCard />);
      await settle();
      const tick = async () => {
        await act(async () => {
          await vi.advanceTimersByTimeAsync(500);
        });
        await settle();
      };
      for (const ending of ["done", "refused"] as const) {
        api.backupDatabase.mockReset().mockImplementation(
          () =>
            new Promise<string>((done, refuse) => {
              end = done;
              fail = refuse;
            }),
        );
        api.backupProgress.mockResolvedValueOnce(null).mockResolvedValueOnce({ copied: 250, total: 1000 });
        type(container.querySelector("#bk-pass"), "secret-1");
        click(button(container, "Create backup"));
        await settle();
        const status = () => container.querySelector('[role="status"]')?.textContent ?? null;
        // Before the core has told anything, no figure is made up.
        expect(status()).toBeNull();
        await tick();
        expect(status()).toBeNull();
        await tick();
        expect(status()).toBe("Making the backup… 25%");
        expect(container.querySelector("progress")?.getAttribute("aria-label")).toBe("Backup copied");
        expect(button(container, "Create backup").disabled).toBe(true);
        await act(async () => (ending === "done" ? end(path) : fail("The disk is full.")));
        await settle();
        expect(status()).toBeNull();
        const asked = api.backupProgress.mock.calls.length;
        await tick();
        await tick();
        expect(api.backupProgress.mock.calls.length).toBe(asked);
      }
    } finally {
      vi.useRealTimers();
    }
  });
});
