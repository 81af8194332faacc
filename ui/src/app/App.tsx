// The root of the front end: the app context (shop settings, signed-in employee), the start
// gate (first-run set-up, sign-in, then the routed screens) and the first-render report.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { api } from "../lib/api";
import { invoke } from "../lib/invoke";
import type { AppBootstrap, Employee, ShopSettings, StartupTimings } from "../lib/records";
import { SetupWizard } from "../features/setup/SetupWizard";
import { SignInScreen } from "../features/staff/SignInScreen";
import { AppRouter } from "./routes";
import { Toaster } from "../components/Toast";
import { ConfirmDialog } from "../components/Confirm";

export interface AppContextValue {
  settings: ShopSettings;
  employee_count: number;
  app_version: string;
  currentUser: Employee | null;
  signIn: (employee: Employee) => void;
  signOut: () => void;
  refresh: () => Promise<void>;
  [key: string]: unknown;
}

const AppContext = createContext<AppContextValue | null>(null);

export function useApp(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error("useApp must be used within <AppProvider>");
  return value;
}

export function AppProvider({ children }: { children: ReactNode }) {
  const [boot, setBoot] = useState<AppBootstrap | null>(null);
  const [startError, setStartError] = useState<string | null>(null);
  const [currentUser, setCurrentUser] = useState<Employee | null>(null);

  useEffect(() => {
    api.bootstrap().then(setBoot, (e: unknown) => setStartError(String(e)));
  }, []);

  const refresh = useCallback(async () => {
    const next = await api.bootstrap();
    setBoot(next);
  }, []);
  const signIn = useCallback((employee: Employee) => setCurrentUser(employee), []);
  const signOut = useCallback(() => {
    api.signOut().catch(() => undefined);
    setCurrentUser(null);
  }, []);

  const value = useMemo<AppContextValue | null>(
    () => (boot ? { ...boot, currentUser, signIn, signOut, refresh } : null),
    [boot, currentUser, signIn, signOut, refresh],
  );

  if (startError !== null) {
    return (
      <div className="flex h-full items-center justify-center p-8 text-center">
        <div>
          <div className="text-lg font-medium text-danger">Couldn’t start the app</div>
          <div className="mt-2 text-muted-foreground" data-selectable>
            {startError}
          </div>
        </div>
      </div>
    );
  }
  if (!value) {
    return <div className="flex h-full items-center justify-center text-muted-foreground">Loading…</div>;
  }
  return <AppContext.Provider value={value}>{children}</AppContext.Provider>;
}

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
  if (view === "setup") return <SetupWizard />;
  if (view === "signin") return <SignInScreen />;
  return <AppRouter />;
}

export function App() {
  return (
    <AppProvider>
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
