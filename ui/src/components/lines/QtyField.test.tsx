// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { act, useState } from "react";
import { cleanup, click, fire, key, render, type } from "../../test/dom";
import { QtyField, useRefusedQtys } from "./QtyField";

afterEach(cleanup);

/** A screen with one quantity box and the action it holds while the box refuses what is typed. */
function Screen({ min, max }: { min?: number; max?: number }) {
  const [qty, setQty] = useState(4);
  const qtys = useRefusedQtys();
  return (
    <div>
      <QtyField qty={qty} min={min} max={max} onChange={setQty} onRefused={qtys.report("line")} />
      <output>{qty}</output>
      <button type="button" disabled={qtys.any}>
        Save
      </button>
    </div>
  );
}

const box = () => document.querySelector<HTMLInputElement>('input[aria-label="Quantity"]')!;
const state = () => ({
  shown: box().value,
  qty: Number(document.querySelector("output")!.textContent),
  refusal: box().getAttribute("aria-invalid") === "true" ? document.getElementById(box().getAttribute("aria-describedby")!)!.textContent : null,
  held: document.querySelector<HTMLButtonElement>("button:not([aria-label])")!.disabled,
});

/** Types a text key by key, as a person does, so that every text on the way is seen. */
function typeKeys(text: string) {
  for (let i = 1; i <= text.length; i++) type(box(), text.slice(0, i));
}

describe("a typed quantity", () => {
  const atLeastOne = "Enter a whole number of 1 or more.";
  const upToTen = "Enter a whole number from 0 to 10.";
  it.each<[string, { min?: number; max?: number }, string, string, number, string | null]>([
    // Bounds of the box (a line: 1 or more; a delivery: 0 to what is outstanding), what is typed
    // key by key => the text shown, the quantity handed on and the refusal, after the box is left.
    ["a whole number", {}, "12", "12", 12, null],
    ["a fraction", {}, "2.5", "2.5", 2, atLeastOne],
    ["a fraction with a comma", {}, "2,5", "2,5", 2, atLeastOne],
    ["a minus sign", {}, "-3", "-3", 4, atLeastOne],
    ["an exponent", {}, "1e6", "1e6", 1, atLeastOne],
    ["a full stop alone", {}, ".", ".", 4, atLeastOne],
    ["letters", {}, "abc", "abc", 4, atLeastOne],
    ["0 on a line", {}, "0", "0", 4, atLeastOne],
    ["spaces around a number", {}, " 7 ", "7", 7, null],
    ["an emptied box, which names no quantity", {}, "", "4", 4, null],
    ["0 of a delivery", { min: 0, max: 10 }, "0", "0", 0, null],
    ["all that is outstanding", { min: 0, max: 10 }, "10", "10", 10, null],
    ["more than is outstanding", { min: 0, max: 10 }, "50", "50", 5, upToTen],
    ["a fraction of a delivery", { min: 0, max: 10 }, "2.5", "2.5", 2, upToTen],
    ["a minus sign on a delivery", { min: 0, max: 10 }, "-3", "-3", 4, upToTen],
    ["an exponent on a delivery", { min: 0, max: 10 }, "1e6", "1e6", 1, upToTen],
  ])("%s: %j", (_what, bounds, typed, shown, qty, refusal) => {
    render(<Screen {...bounds} />);
    act(() => box().focus());
    if (typed === "") type(box(), "");
    else typeKeys(typed);
    // While typed into, the box shows what is typed.
    expect(box().value).toBe(typed);
    act(() => box().blur());
    // Left, a refused text stays marked with its reason and holds the screen's action; the
    // quantity stays the last one the box read (it never turns "-3" into 3, nor "1e6" into 6).
    expect(state()).toEqual({ shown, qty, refusal, held: refusal !== null });
  });

  it("is mended by typing a quantity or stepping, and lets go of the screen when it goes away", () => {
    const { unmount } = render(<Screen />);
    act(() => box().focus());
    typeKeys("2.5");
    expect(state().held).toBe(true);
    type(box(), "3");
    expect(state()).toEqual({ shown: "3", qty: 3, refusal: null, held: false });
    typeKeys("-");
    click(document.querySelector('[aria-label="Increase quantity"]')!);
    expect(state()).toEqual({ shown: "4", qty: 4, refusal: null, held: false });
    fire(box(), key("ArrowUp"));
    fire(box(), key("ArrowDown"));
    fire(box(), key("ArrowDown"));
    expect(state().qty).toBe(3);
    unmount();
  });

  it("steps within its bounds", () => {
    render(<Screen min={0} max={5} />);
    for (let i = 0; i < 3; i++) click(document.querySelector('[aria-label="Increase quantity"]')!);
    expect(state().qty).toBe(5);
    for (let i = 0; i < 7; i++) click(document.querySelector('[aria-label="Decrease quantity"]')!);
    expect(state().qty).toBe(0);
  });

  it("tells the screen when a box with a refused text goes away", () => {
    function Lines() {
      const [shown, setShown] = useState(true);
      const qtys = useRefusedQtys();
      return (
        <div>
          {shown ? <QtyField qty={1} onChange={() => undefined} onRefused={qtys.report(1)} /> : null}
          <button type="button" onClick={() => setShown(false)}>
            Remove
          </button>
          <output>{String(qtys.any)}</output>
        </div>
      );
    }
    render(<Lines />);
    typeKeys("1.5");
    expect(document.querySelector("output")!.textContent).toBe("true");
    click(Array.from(document.querySelectorAll("button")).find((b) => b.textContent === "Remove")!);
    expect([document.querySelector('input[aria-label="Quantity"]'), document.querySelector("output")!.textContent]).toEqual([null, "false"]);
  });
});
