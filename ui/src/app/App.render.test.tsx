// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { cleanup, click, render, settle } from "../test/dom";

const bootstrap = vi.fn();
const signOut = vi.fn(() => Promise.reject("ignored"));
vi.mock("../lib/api", () => ({ api: { bootstrap: () => bootstrap(), signOut: () => signOut() } }));
vi.mock("../features/setup/SetupWizard", () => ({ SetupWizard: () => <div>SETUP</div> }));
// The stand-in screens read the context through this hook, set once App is loaded (importing
// App from inside a mock factory would wait on App's own import of the mocked module).
const hooks: { useApp?: () => { signIn: (e: never) => void; signOut: () => void; currentUser: { name: string } | null } } = {};

vi.mock("../features/staff/SignInScreen", () => {
  return {
    SignInScreen: () => {
      const { signIn } = hooks.useApp!();
      return (
        <button type="button" onClick={() => signIn({ id: 1, name: "Ana", role: "owner" } as never)}>
          SIGNIN
        </button>
      );
    },
  };
});
vi.mock("./AppRouter", () => {
  return {
    AppRouter: () => {
      const { signOut: out, currentUser } = hooks.useApp!();
      return (
        <button type="button" onClick={out}>
          SCREENS {currentUser?.name}
        </button>
      );
    },
  };
});

const { App } = await import("./App");
const { useApp } = await import("./appContext");
hooks.useApp = useApp as never;
const { toast } = await import("../components/Toast");

const settings = (setup_complete: boolean) => ({ setup_complete, shop_name: "" });

beforeEach(() => {
  bootstrap.mockReset();
});
afterEach(cleanup);

describe("root and start gate", () => {
  it("shows only Loading… while the bootstrap is pending, without notices", async () => {
    bootstrap.mockReturnValue(new Promise(() => undefined));
    const { container } = render(<App />);
    act(() => toast.error("should not show"));
    expect(container.textContent).toBe("Loading…");
    expect(container.querySelector('[role="status"]')).toBeNull();
  });

  it("shows the start-up error with the core's exact text and nothing else", async () => {
    bootstrap.mockReturnValue(Promise.reject("database error: disk I/O error"));
    const { container } = render(<App />);
    await settle();
    act(() => toast.error("later notice"));
    expect(container.textContent).toBe("Couldn’t start the app" + "database error: disk I/O error");
    expect(container.querySelector('[role="status"]')).toBeNull();
  });

  it("goes from sign-in to the screens and back on sign-out, which never waits for the core", async () => {
    bootstrap.mockReturnValue(Promise.resolve({ settings: settings(true), employee_count: 1, app_version: "0.1.11" }));
    const { container } = render(<App />);
    await settle();
    click(container.querySelector("button")!);
    expect(container.textContent).toContain("SCREENS Ana");
    click(container.querySelector("button")!);
    await settle();
    expect(signOut).toHaveBeenCalledTimes(1);
    expect(container.textContent).toContain("SIGNIN");
  });

  it("uses the start-up data asked for before the render, without asking again", async () => {
    bootstrap.mockReturnValue(Promise.resolve({ settings: settings(true), employee_count: 0, app_version: "x" }));
    const asked = Promise.resolve({ settings: settings(true), employee_count: 2, app_version: "0.1.11" });
    const { container } = render(<App bootstrap={asked as never} />);
    await settle();
    expect(bootstrap).not.toHaveBeenCalled();
    expect(container.textContent).toContain("SIGNIN");

    const failed = Promise.reject("database error: disk I/O error");
    failed.catch(() => undefined);
    const second = render(<App bootstrap={failed} />);
    await settle();
    expect(second.container.textContent).toBe("Couldn’t start the app" + "database error: disk I/O error");
  });

  it("shows set-up while set-up is incomplete or no employee exists", async () => {
    bootstrap.mockReturnValue(Promise.resolve({ settings: settings(true), employee_count: 0, app_version: "x" }));
    const { container } = render(<App />);
    await settle();
    expect(container.textContent).toContain("SETUP");
  });

  it("refuses useApp outside the provider", () => {
    function Outside() {
      useApp();
      return null;
    }
    const spy = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const quiet = (e: ErrorEvent) => e.preventDefault();
    window.addEventListener("error", quiet);
    expect(() => render(<Outside />)).toThrow("useApp must be used within <AppProvider>");
    window.removeEventListener("error", quiet);
    spy.mockRestore();
  });
});
