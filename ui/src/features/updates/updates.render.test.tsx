// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { button, cleanup, click, render, settle } from "../../test/dom";

const shell = vi.fn();
vi.mock("../../lib/invoke", () => ({
  invoke: (cmd: string, args?: unknown) => shell(cmd, args),
  Channel: class {
    constructor(public cb: (m: unknown) => void) {}
  },
}));

const { UpdateBanner } = await import("./UpdateBanner");
const { UpdatesCard } = await import("./UpdatesCard");
const { setPendingUpdate } = await import("../../lib/updater");

const offer = { rid: 3, currentVersion: "0.1.11", version: "0.1.12", date: null, body: null, rawJson: {} };

beforeEach(() => {
  shell.mockReset();
  setPendingUpdate(null);
});
afterEach(cleanup);

describe("update banner", () => {
  it("offers a version found by its silent check and hides itself when the install fails", async () => {
    shell.mockImplementation(async (cmd: string) => {
      if (cmd === "plugin:updater|check") return offer;
      if (cmd === "plugin:updater|download_and_install") throw "The signature verification failed";
      return null;
    });
    const { container } = render(<UpdateBanner />);
    await settle();
    expect(shell).toHaveBeenCalledWith("plugin:updater|check", {});
    expect(container.textContent).toBe("Version 0.1.12 is available.Update now");
    click(button(container, "Update now"));
    await settle();
    expect(container.innerHTML).toBe("");
    expect(shell.mock.calls.map((c) => c[0])).not.toContain("plugin:process|restart");
  });

  it("stays hidden when the silent check fails", async () => {
    shell.mockRejectedValue("Could not fetch a valid release JSON from the remote");
    const { container } = render(<UpdateBanner />);
    await settle();
    expect(container.innerHTML).toBe("");
  });
});

describe("updates card", () => {
  it("shows the version, checks only when asked and words an unreachable server kindly", async () => {
    shell.mockImplementation(async (cmd: string) => {
      if (cmd === "plugin:app|version") return "0.1.11";
      throw "Could not fetch a valid release JSON from the remote";
    });
    const { container } = render(<UpdatesCard />);
    await settle();
    expect(container.textContent).toContain("Tavrel v0.1.11");
    expect(container.textContent).toContain("Keep the app current with the latest features and fixes.");
    expect(shell).not.toHaveBeenCalledWith("plugin:updater|check", {});
    click(button(container, "Check for updates"));
    await settle();
    expect(container.textContent).toContain("Couldn't reach the update server. Check your internet connection.");
    expect(button(container, "Check for updates").disabled).toBe(false);
  });

  it("says the app is current when no update is found, and shows just the name without a version", async () => {
    shell.mockImplementation(async (cmd: string) => {
      if (cmd === "plugin:app|version") throw "Command plugin:app|version not allowed by ACL";
      return null;
    });
    const { container } = render(<UpdatesCard />);
    await settle();
    click(button(container, "Check for updates"));
    await settle();
    expect(container.querySelector(".font-medium")?.textContent).toBe("Tavrel");
    expect(container.textContent).toContain("You're on the latest version.");
  });
});
