// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { pageTitle, setScreenTitle, useRecordTitle } from "./pageTitle";
import { cleanup, render } from "../test/dom";

afterEach(cleanup);

function Record({ name }: { name: string | null }) {
  useRecordTitle(name);
  return null;
}

describe("page title", () => {
  it.each([
    ["Repairs", "Repairs · Tavrel"],
    ["  Repair #1042 ", "Repair #1042 · Tavrel"],
    ["", "Tavrel"],
    [null, "Tavrel"],
  ])("%j gives %j", (name, title) => {
    expect(pageTitle(name)).toBe(title);
  });

  it("names the record a screen shows while it shows it, then the screen again", () => {
    setScreenTitle("Repair");
    const r = render(<Record name={null} />);
    expect(document.title).toBe("Repair · Tavrel");
    r.rerender(<Record name="Repair #7" />);
    expect(document.title).toBe("Repair #7 · Tavrel");
    r.rerender(<Record name="Repair #8" />);
    expect(document.title).toBe("Repair #8 · Tavrel");
    // The router names the next screen while the record is still shown: the record keeps the title.
    setScreenTitle("Repairs");
    expect(document.title).toBe("Repair #8 · Tavrel");
    r.unmount();
    expect(document.title).toBe("Repairs · Tavrel");
  });
});
