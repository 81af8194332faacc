// Short-lived notices in the bottom-right corner: `toast`, `toast.success`, `toast.error`, shown
// by the one `Toaster` the root mounts. Errors stay 6 s, other notices 3.5 s. A notice may be
// given a thrown value as it is: it shows the error's text (see lib/errorText).
import { useSyncExternalStore } from "react";
import { CircleAlert, CircleCheck, Info } from "lucide-react";
import { cn } from "../lib/cn";
import { errorText } from "../lib/errorText";

export type ToastKind = "info" | "success" | "error";

export interface Notice {
  id: number;
  msg: string;
  kind: ToastKind;
}

export const TOAST_MS: Record<ToastKind, number> = { info: 3500, success: 3500, error: 6000 };

let notices: Notice[] = [];
let nextId = 1;
const subscribers = new Set<() => void>();

function publish(next: Notice[]) {
  notices = next;
  subscribers.forEach((cb) => cb());
}

function show(msg: unknown, kind: ToastKind): void {
  const id = nextId++;
  publish([...notices, { id, msg: errorText(msg), kind }]);
  setTimeout(() => {
    if (notices.some((n) => n.id === id)) publish(notices.filter((n) => n.id !== id));
  }, TOAST_MS[kind]);
}

export const toast = Object.assign((msg: string) => show(msg, "info"), {
  success: (msg: string) => show(msg, "success"),
  error: (msg: unknown) => show(msg, "error"),
});

export const toastStore = {
  get: (): Notice[] => notices,
  subscribe(cb: () => void) {
    subscribers.add(cb);
    return () => {
      subscribers.delete(cb);
    };
  },
};

// Opaque, tinted over the surface colour: a notice shown over a dark button or a picture keeps
// the contrast of its text.
const kindStyle: Record<ToastKind, string> = {
  info: "border-border bg-surface text-foreground",
  success: "border-success/30 bg-[color-mix(in_oklab,var(--success)_10%,var(--surface))] text-success",
  error: "border-danger/30 bg-[color-mix(in_oklab,var(--danger)_10%,var(--surface))] text-danger",
};

const kindIcon = { info: Info, success: CircleCheck, error: CircleAlert };

export function Toaster() {
  const list = useSyncExternalStore(toastStore.subscribe, toastStore.get, toastStore.get);
  if (list.length === 0) return null;
  return (
    // Never on paper: a notice shown as a page is printed ("Sale voided") is not part of it.
    <div className="no-print fixed right-4 bottom-4 z-[200] flex flex-col gap-2">
      {list.map((n) => {
        const Icon = kindIcon[n.kind];
        return (
          <div
            key={n.id}
            role="status"
            className={cn(
              "flex max-w-sm items-start gap-2.5 rounded-lg border px-4 py-3 text-sm shadow-md",
              kindStyle[n.kind],
            )}
          >
            <Icon className="mt-0.5 h-4 w-4 shrink-0" aria-hidden="true" />
            <span className="min-w-0 whitespace-pre-wrap [overflow-wrap:anywhere]">{n.msg}</span>
          </div>
        );
      })}
    </div>
  );
}
