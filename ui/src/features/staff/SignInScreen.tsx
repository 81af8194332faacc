// Who is using the app: one tile per enabled employee; a password is asked for only when the
// employee has one. The core's refusals (wrong password, lock-out) are shown as worded, under the
// password field; a one-click sign-in that fails (a stale list, a database error) says so in an
// error notice, since the tiles view has no place of its own for it.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { ArrowLeft, LogIn } from "lucide-react";
import { useApp } from "../../app/appContext";
import { api } from "../../lib/api";
import { useLoad } from "../../lib/useLoad";
import type { Employee } from "../../lib/records";
import { toast } from "../../components/Toast";
import { Avatar, Button, Input, LogoMark } from "../../components/ui";

export const roleLabels: Record<string, string> = {
  owner: "Owner",
  manager: "Manager",
  technician: "Technician",
  cashier: "Cashier",
};

export function SignInScreen() {
  const { signIn } = useApp();
  // A failed load leaves the list empty, without a notice.
  const staff = useLoad(() => api.listEmployees(), [], "silent").data;
  const tiles = (Array.isArray(staff) ? staff : []).filter((e) => e.active === true);
  const [selected, setSelected] = useState<Employee | null>(null);
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // Guards against a second request from a double click before the state update lands.
  const inFlight = useRef(false);
  // The tile to give the focus back to on returning from the password view.
  const returnTile = useRef<number | null>(null);
  const tileRefs = useRef(new Map<number, HTMLButtonElement>());

  useEffect(() => {
    if (selected !== null || returnTile.current === null) return;
    tileRefs.current.get(returnTile.current)?.focus();
    returnTile.current = null;
  }, [selected]);

  const attempt = async (employee: Employee, pw: string | null) => {
    if (inFlight.current) return;
    inFlight.current = true;
    setBusy(true);
    setError(null);
    try {
      const signedIn = await api.signInEmployee(employee.id, pw);
      signIn(signedIn);
    } catch (e) {
      if (pw === null) toast.error(String(e));
      else setError(String(e));
    } finally {
      inFlight.current = false;
      setBusy(false);
    }
  };

  const choose = (employee: Employee) => {
    setError(null);
    if (employee.has_pin) {
      setSelected(employee);
      setPassword("");
      return;
    }
    void attempt(employee, null);
  };

  const back = () => {
    if (selected) returnTile.current = selected.id;
    setSelected(null);
  };

  const onPasswordViewKey = (e: KeyboardEvent) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    back();
  };

  const submit = () => {
    if (!selected || password === "") return;
    void attempt(selected, password);
  };

  return (
    <div className="flex min-h-full items-center justify-center bg-background p-6">
      <div className="w-full max-w-md rounded-lg border border-border bg-surface shadow-sm">
        <div className="flex items-center gap-3 p-6 pb-4">
          {selected ? (
            <>
              <Avatar name={selected.name} avatar={selected.avatar} className="size-11" />
              <h1 className="min-w-0 truncate text-xl font-semibold">{selected.name}</h1>
            </>
          ) : (
            <>
              <LogoMark className="size-10" />
              <h1 className="text-xl font-semibold">Who’s using Tavrel?</h1>
            </>
          )}
        </div>
        <div className="px-6 pb-6">
          {selected ? (
            <form
              className="space-y-3"
              onKeyDown={onPasswordViewKey}
              onSubmit={(e) => {
                e.preventDefault();
                submit();
              }}
            >
              <button
                type="button"
                onClick={back}
                className="inline-flex items-center gap-1 text-sm text-primary hover:underline"
              >
                <ArrowLeft className="size-4" aria-hidden /> Choose a different user
              </button>
              <Input
                type="password"
                autoFocus
                aria-label="Password"
                placeholder="Password"
                value={password}
                onChange={(e) => {
                  setPassword(e.target.value);
                  setError(null);
                }}
              />
              {error && (
                <p role="alert" className="text-sm text-danger">
                  {error}
                </p>
              )}
              <Button type="submit" className="w-full" disabled={password === "" || busy}>
                <LogIn className="size-4" aria-hidden /> {busy ? "Signing in…" : "Sign in"}
              </Button>
            </form>
          ) : (
            <div className="space-y-2">
              {tiles.map((e) => (
                <button
                  key={e.id}
                  ref={(el) => {
                    if (el) tileRefs.current.set(e.id, el);
                    else tileRefs.current.delete(e.id);
                  }}
                  type="button"
                  onClick={() => choose(e)}
                  className="flex w-full items-center gap-3 rounded-lg border border-border p-3 text-left transition-colors hover:bg-surface-muted"
                >
                  <Avatar name={e.name} avatar={e.avatar} className="size-10" />
                  <div className="min-w-0">
                    <div className="truncate font-medium">{e.name}</div>
                    {roleLabels[e.role] && <div className="text-sm text-muted-foreground">{roleLabels[e.role]}</div>}
                  </div>
                </button>
              ))}
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
