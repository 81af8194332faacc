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
 * Once an element matching `selector` is inside `root` (at once, or when the screen has loaded
 * it), gives it the focus, if the focus is still lost then. A heading is made focusable by script
 * only for this. Answers a function that stops the wait; it stops by itself after a few seconds.
 */
export function landFocus(root: HTMLElement, selector: string): () => void {
  let done = false;
  const tryLand = () => {
    if (done) return;
    if (!focusIsLost()) return stop();
    const target = root.querySelector<HTMLElement>(selector);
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
