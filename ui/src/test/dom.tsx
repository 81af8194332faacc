// Renders React elements into a detached document for component tests (jsdom environment).
import { act, type ReactElement } from "react";
import { createRoot, type Root } from "react-dom/client";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Rendered {
  container: HTMLElement;
  rerender(el: ReactElement): void;
  unmount(): void;
}

const mounted: Root[] = [];

export function render(el: ReactElement): Rendered {
  const container = document.createElement("div");
  document.body.appendChild(container);
  const root = createRoot(container);
  mounted.push(root);
  act(() => root.render(el));
  return {
    container,
    rerender: (next) => act(() => root.render(next)),
    unmount: () => act(() => root.unmount()),
  };
}

export function cleanup(): void {
  while (mounted.length) {
    const root = mounted.pop()!;
    act(() => root.unmount());
  }
  document.body.innerHTML = "";
}

export function fire(target: EventTarget, event: Event): void {
  act(() => {
    target.dispatchEvent(event);
  });
}

export function key(k: string, init: KeyboardEventInit = {}): KeyboardEvent {
  return new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...init });
}

export function mouseDown(): MouseEvent {
  return new MouseEvent("mousedown", { bubbles: true, cancelable: true });
}

export function click(el: Element): void {
  act(() => {
    (el as HTMLElement).click();
  });
}

export function byText(root: ParentNode, text: string): HTMLElement | null {
  const all = Array.from(root.querySelectorAll<HTMLElement>("*"));
  return all.find((e) => e.textContent === text && Array.from(e.children).every((c) => c.textContent !== text)) ?? null;
}

/** Lets pending promise callbacks run (the fake calls' answers) and applies what they render. */
export async function settle(rounds = 5): Promise<void> {
  await act(async () => {
    for (let i = 0; i < rounds; i++) await Promise.resolve();
  });
}

/** Types into a controlled input or textarea the way the browser does (value set, then an input event). */
export function type(el: Element | null, value: string): void {
  if (!el) throw new Error("type: no such field");
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  const setter = Object.getOwnPropertyDescriptor(proto, "value")!.set!;
  act(() => {
    setter.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

/** Picks an option of a select list by its value. */
export function choose(el: Element | null, value: string): void {
  const select = el as HTMLSelectElement;
  act(() => {
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

/** The button whose trimmed text is exactly the label. */
export function button(root: ParentNode, label: string): HTMLButtonElement {
  return Array.from(root.querySelectorAll("button")).find((b) => b.textContent?.trim() === label) as HTMLButtonElement;
}
