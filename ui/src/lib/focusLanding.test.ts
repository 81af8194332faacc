// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { focusIsLost, landFocus } from "./focusLanding";

afterEach(() => {
  document.body.innerHTML = "";
});

const tick = () => new Promise((r) => setTimeout(r, 0));

function screen(html: string): HTMLElement {
  const root = document.createElement("main");
  root.innerHTML = html;
  document.body.appendChild(root);
  return root;
}

describe("focus landing", () => {
  it("puts the lost focus on the heading once the screen has drawn it", async () => {
    const root = screen("<p>Loading…</p>");
    (document.activeElement as HTMLElement | null)?.blur();
    expect(focusIsLost()).toBe(true);
    landFocus(root, "h1");
    await tick();
    expect(focusIsLost()).toBe(true);
    root.innerHTML = "<h1>Repair #7</h1>";
    await tick();
    expect(document.activeElement?.textContent).toBe("Repair #7");
    expect(document.activeElement?.getAttribute("tabindex")).toBe("-1");
  });

  it("leaves the focus where the user put it meanwhile, and stops when told", async () => {
    const root = screen("<p>Loading…</p>");
    const input = document.createElement("input");
    document.body.appendChild(input);
    landFocus(root, "h1");
    input.focus();
    root.innerHTML = "<h1>Repairs</h1>";
    await tick();
    expect(document.activeElement).toBe(input);

    input.blur();
    const stop = landFocus(root, "h2");
    stop();
    root.innerHTML = "<h2>Later</h2>";
    await tick();
    expect(focusIsLost()).toBe(true);
  });
});
