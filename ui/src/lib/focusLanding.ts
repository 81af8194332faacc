// Where the keyboard focus goes when the control that had it leaves the page with its screen (a
// button that opened another screen, a dialog that made a record and closed): to a landmark of the
// new screen, so that a keyboard or screen-reader user goes on from there instead of from the top
// of the page.
const WAIT_MS = 5000;

/** Whether the focus is nowhere: on the page itself, or on no element at all. */
export function focusIsLost(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || active === document.documentElement;
}

/**
 * Once an element matching `selector` (or the one `find` answers) is inside `root` (at once, or
 * when the screen has loaded it), gives it the focus, if the focus is still lost then. A heading
 * is made focusable by script only for this. Answers a function that stops the wait; it stops by
 * itself after a few seconds.
 */
export function landFocus(root: HTMLElement, target: string | ((root: HTMLElement) => HTMLElement | null)): () => void {
  let done = false;
  const find = typeof target === "string" ? (r: HTMLElement) => r.querySelector<HTMLElement>(target) : target;
  const tryLand = () => {
    if (done) return;
    if (!focusIsLost()) return stop();
    const target = find(root);
    if (!target) return;
    if (target.tabIndex < 0 && !target.hasAttribute("tabindex")) target.setAttribute("tabindex", "-1");
    target.focus({ preventScroll: true });
    stop();
  };
  const observer = new MutationObserver(tryLand);
  const timer = setTimeout(() => stop(), WAIT_MS);
  function stop() {
    done = true;
    observer.disconnect();
    clearTimeout(timer);
  }
  observer.observe(root, { childList: true, subtree: true });
  tryLand();
  return stop;
}

// The control a screen last had the focus on, by the history entry the screen was shown for: a
// print view (which shows without the frame) left by Back gives the focus to it again.
const CONTROLS = "button, a[href], [role='button'], [tabindex]:not([tabindex='-1'])";
let lastControl: { entry: string; name: string } | null = null;

/** The name a control is found again by once its screen is drawn anew: its label, or its text. */
export function controlName(el: Element): string {
  return (el.getAttribute("aria-label") ?? el.textContent ?? "").trim();
}

/** Notes the control that takes the focus on the screen shown for the history entry `entry`. */
export function noteFocusedControl(entry: string, el: Element | null): void {
  const control = el?.closest(CONTROLS);
  if (!control) return;
  const name = controlName(control);
  if (name !== "") lastControl = { entry, name };
}

/** The control of that name in `root`, when the screen shown for `entry` last had the focus on one. */
export function lastFocusedControl(entry: string): ((root: HTMLElement) => HTMLElement | null) | null {
  if (lastControl === null || lastControl.entry !== entry) return null;
  const { name } = lastControl;
  return (root) => Array.from(root.querySelectorAll<HTMLElement>(CONTROLS)).find((c) => controlName(c) === name) ?? null;
}
