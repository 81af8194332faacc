// The yes/no dialog: `confirm(options)` resolves true on the confirming button and false on
// everything else (cancel, Escape, backdrop, close, or a newer confirm replacing it).
import { useSyncExternalStore } from "react";
import { Button, Modal } from "./ui";

export interface ConfirmOptions {
  title?: string | null;
  message?: string | null;
  confirmText?: string | null;
  cancelText?: string | null;
  danger?: boolean | null;
}

interface Pending {
  options: ConfirmOptions;
  resolve: (answer: boolean) => void;
}

let pending: Pending | null = null;
const subscribers = new Set<() => void>();
const publish = () => subscribers.forEach((cb) => cb());

export function confirm(options: ConfirmOptions = {}): Promise<boolean> {
  if (pending) pending.resolve(false);
  return new Promise<boolean>((resolve) => {
    pending = { options, resolve };
    publish();
  });
}

/** Answers the pending question, if any; a second answer is ignored. */
export function answerConfirm(answer: boolean): void {
  if (!pending) return;
  const p = pending;
  pending = null;
  p.resolve(answer);
  publish();
}

export const confirmStore = {
  get: (): ConfirmOptions | null => pending?.options ?? null,
  subscribe(cb: () => void) {
    subscribers.add(cb);
    return () => {
      subscribers.delete(cb);
    };
  },
};

export function ConfirmDialog() {
  const options = useSyncExternalStore(confirmStore.subscribe, confirmStore.get, confirmStore.get);
  if (!options) return null;
  return (
    <Modal open onClose={() => answerConfirm(false)} title={options.title ?? ""} className="max-w-md">
      <div className="flex flex-col gap-5">
        {options.message ? (
          <p className="whitespace-pre-line text-sm text-muted-foreground">{options.message}</p>
        ) : null}
        <div className="flex justify-end gap-2">
          <Button variant="ghost" onClick={() => answerConfirm(false)}>
            {options.cancelText ?? "Cancel"}
          </Button>
          <Button variant={options.danger ? "danger" : "primary"} onClick={() => answerConfirm(true)}>
            {options.confirmText ?? "Confirm"}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
