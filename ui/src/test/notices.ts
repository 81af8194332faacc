// The notices shown from a moment on, told apart by their ids: a notice of an earlier test that
// expires meanwhile (on a busy machine a test takes longer) changes nothing.
import { toastStore, type ToastKind } from "../components/Toast";

/** Starts watching; the answer reads the kinds and texts of the notices shown since, in order. */
export function noticesFrom(): () => [ToastKind, string][] {
  const last = Math.max(0, ...toastStore.get().map((n) => n.id));
  return () => toastStore.get().filter((n) => n.id > last).map((n) => [n.kind, n.msg]);
}
