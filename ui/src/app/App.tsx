// The root of the front end: the start gate (first-run set-up, sign-in, then the routed
// screens) and the first-render report.
import { useEffect } from "react";
import { invoke } from "../lib/invoke";
import { setScreenTitle } from "../lib/pageTitle";
import type { AppBootstrap, Employee, ShopSettings, StartupTimings } from "../lib/records";
import { AppProvider, useApp } from "./appContext";
import { SetupWizard } from "../features/setup/SetupWizard";
import { SignInScreen } from "../features/staff/SignInScreen";
import { AppRouter } from "./AppRouter";
import { Toaster } from "../components/Toast";
import { ConfirmDialog } from "../components/Confirm";

/** What the start gate shows: set-up until it is complete and an employee exists, then sign-in. */
export function gateView(
  settings: Pick<ShopSettings, "setup_complete">,
  employeeCount: number,
  currentUser: Employee | null,
): "setup" | "signin" | "screens" {
  if (!settings.setup_complete || !(employeeCount > 0)) return "setup";
  if (!currentUser) return "signin";
  return "screens";
}

export function StartGate() {
  const { settings, employee_count, currentUser } = useApp();
  const view = gateView(settings, employee_count, currentUser);
  // The routed screens name themselves; the two start screens are named here.
  useEffect(() => {
    if (view !== "screens") setScreenTitle(view === "setup" ? "Set up" : "Sign in");
  }, [view]);
  if (view === "setup") return <SetupWizard />;
  if (view === "signin") return <SignInScreen />;
  return <AppRouter />;
}

export function App({ bootstrap }: { bootstrap?: Promise<AppBootstrap> }) {
  return (
    <AppProvider bootstrap={bootstrap}>
      <StartGate />
      <Toaster />
      <ConfirmDialog />
    </AppProvider>
  );
}

/** Sends the first-render time to the core for the start-up log; never fails. */
export async function sendFirstRender(
  n: number,
  call: (cmd: string, args?: Record<string, unknown>) => Promise<unknown> = invoke,
  log: (line: string) => void = (line) => console.info(line),
): Promise<void> {
  try {
    const t = (await call("startup_timings")) as StartupTimings;
    log(`[startup] db_open=${t.db_open_ms}ms backend_ready=${t.backend_ready_ms}ms first_render=${n}ms`);
    await call("record_first_render", { firstRenderMs: n });
  } catch {
    log(`[startup] first_render=${n}ms`);
  }
}

/** Reports the time of the first painted frame, two animation frames after the render was issued. */
export function reportFirstRender(): void {
  try {
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        void sendFirstRender(Math.round(performance.now()));
      }),
    );
  } catch {
    // Never let the measurement disturb the page.
  }
}
