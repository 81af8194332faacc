// The provider of the app context (lib/appContext.ts): the shop settings, the signed-in employee
// and the start-up data every screen reads, loaded once around the whole front end.
import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import { api } from "../lib/api";
import { setShopLocale } from "../lib/format";
import { onRefusal } from "../lib/invoke";
import { AppContext, type AppContextValue } from "../lib/appContext";
import type { AppBootstrap, Employee } from "../lib/records";

export { useApp, type AppContextValue } from "../lib/appContext";

/**
 * True when a command's refusal shows that the core no longer has `user` signed in: the program
 * restarted (after a restore or an update, which ends every session) or the session ended
 * elsewhere. An owner refused as a non-owner is no longer signed in as that owner either.
 */
export function signInLost(refusal: string, user: Pick<Employee, "role"> | null): boolean {
  if (!user) return false;
  return refusal === "Not signed in." || (refusal === "This action requires an Owner sign-in." && user.role === "owner");
}

/** `bootstrap`: the start-up data already asked for (the entry asks before the first render);
 *  without it the provider asks itself. `refresh` always asks again. */
export function AppProvider({ children, bootstrap }: { children: ReactNode; bootstrap?: Promise<AppBootstrap> }) {
  const [boot, setBoot] = useState<AppBootstrap | null>(null);
  const [startError, setStartError] = useState<string | null>(null);
  const [currentUser, setCurrentUser] = useState<Employee | null>(null);

  useEffect(() => {
    (bootstrap ?? api.bootstrap()).then(setBoot, (e: unknown) => setStartError(String(e)));
  }, [bootstrap]);

  const refresh = useCallback(async () => {
    const next = await api.bootstrap();
    setBoot(next);
  }, []);
  // When the core has lost this page's sign-in, the page starts again at the sign-in screen.
  useEffect(() => {
    if (!currentUser) return;
    return onRefusal((text) => {
      if (signInLost(text, currentUser)) window.location.reload();
    });
  }, [currentUser]);

  const signIn = useCallback((employee: Employee) => setCurrentUser(employee), []);
  const signOut = useCallback(() => {
    api.signOut().catch(() => undefined);
    setCurrentUser(null);
  }, []);

  // Texts fall back to the shop's locale where the web view names no language.
  if (boot) setShopLocale(boot.settings.locale);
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
