// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { choose, cleanup, click, fire, key, render } from "../test/dom";
import { Input } from "./ui";
import { Field } from "./Field";
import { DataTable, type Column } from "./DataTable";
import { CountrySelect } from "./CountrySelect";

afterEach(cleanup);

describe("Field", () => {
  it("ties the label to the control, keeping the control's own id", () => {
    const { container } = render(
      <Field label="Shop name">
        <Input id="shop-name" />
      </Field>,
    );
    const label = container.querySelector("label")!;
    expect(label.htmlFor).toBe("shop-name");
    expect(container.querySelector("input")!.id).toBe("shop-name");
    expect(container.querySelector("input")!.hasAttribute("aria-describedby")).toBe(false);
  });

  it("gives distinct ids to controls without one, so each label reaches its own control", () => {
    const { container } = render(
      <>
        <Field label="A">
          <Input />
        </Field>
        <Field label="B">
          <Input />
        </Field>
      </>,
    );
    const [a, b] = Array.from(container.querySelectorAll("input"));
    expect(a.id).not.toBe("");
    expect(a.id).not.toBe(b.id);
    const labels = Array.from(container.querySelectorAll("label"));
    expect(labels.map((l) => l.htmlFor)).toEqual([a.id, b.id]);
  });

  it("announces the hint, and an error in its place, marking the control invalid", () => {
    const r = render(
      <Field label="Tax rate" hint="As a percentage.">
        <Input id="rate" aria-describedby="extra" />
      </Field>,
    );
    const input = () => r.container.querySelector("input")!;
    expect(input().getAttribute("aria-describedby")).toBe("extra rate-note");
    expect(r.container.querySelector("#rate-note")!.textContent).toBe("As a percentage.");
    expect(input().getAttribute("aria-invalid")).toBeNull();

    r.rerender(
      <Field label="Tax rate" hint="As a percentage." error="Enter a number.">
        <Input id="rate" aria-describedby="extra" />
      </Field>,
    );
    const note = r.container.querySelector("#rate-note")!;
    expect(note.textContent).toBe("Enter a number.");
    expect(note.getAttribute("role")).toBe("alert");
    expect(input().getAttribute("aria-invalid")).toBe("true");
    expect(r.container.textContent).not.toContain("As a percentage.");
  });
});

interface Row {
  id: number;
  name: string;
}
const columns: Column<Row>[] = [
  { key: "id", header: "No.", cell: (r) => `#${r.id}` },
  { key: "name", header: "Name", cell: (r) => r.name },
];
const rows: Row[] = [
  { id: 2, name: "Bob" },
  { id: 1, name: "Ann" },
];

describe("DataTable", () => {
  it("draws a header row and one row per record in the order given", () => {
    const { container } = render(<DataTable columns={columns} rows={rows} rowKey={(r) => r.id} empty="None." />);
    expect(Array.from(container.querySelectorAll("th")).map((th) => th.textContent)).toEqual(["No.", "Name"]);
    const body = Array.from(container.querySelectorAll("tbody tr")).map((tr) =>
      Array.from(tr.querySelectorAll("td")).map((td) => td.textContent),
    );
    expect(body).toEqual([
      ["#2", "Bob"],
      ["#1", "Ann"],
    ]);
    // Rows without an action are not in the tab order.
    expect(container.querySelector("tbody tr")!.hasAttribute("tabindex")).toBe(false);
  });

  it.each([
    ["loading", { loading: true, rows }, "Loading…"],
    ["empty", { rows: [] }, "Nothing yet."],
  ])("shows only its text while %s", (_n, props, text) => {
    const { container } = render(<DataTable columns={columns} rowKey={(r) => r.id} empty="Nothing yet." {...props} />);
    expect(container.querySelector("table")).toBeNull();
    expect(container.textContent).toBe(text);
  });

  it("chooses a row by click, Enter or Space, and ignores other keys", () => {
    const chosen = vi.fn();
    const { container } = render(
      <DataTable columns={columns} rows={rows} rowKey={(r) => r.id} empty="" onRowClick={chosen} />,
    );
    const [first, second] = Array.from(container.querySelectorAll("tbody tr"));
    expect(first.getAttribute("tabindex")).toBe("0");
    click(first.querySelector("td")!);
    fire(second, key("Enter"));
    fire(second, key(" "));
    fire(second, key("a"));
    expect(chosen.mock.calls.map(([r]) => r.name)).toEqual(["Bob", "Ann", "Ann"]);
  });
});

describe("DataTable in a narrow room", () => {
  // jsdom lays nothing out: the frame's width and the width its columns need are set here, and
  // the fake observer stands for the frame being resized.
  let frameWidth = 0;
  let columnsWidth = 0;
  let resized: (() => void)[] = [];
  beforeEach(() => {
    resized = [];
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(() => frameWidth);
    vi.spyOn(HTMLElement.prototype, "scrollWidth", "get").mockImplementation(function (this: HTMLElement) {
      // Stacked rows always fit; columns need their width.
      return this.dataset.stacked ? frameWidth : Math.max(frameWidth, columnsWidth);
    });
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(cb: () => void) {
          resized.push(cb);
        }
        observe() {}
        disconnect() {}
      },
    );
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });
  const resizeTo = (w: number) => {
    frameWidth = w;
    act(() => resized.forEach((cb) => cb()));
  };
  const frame = (c: HTMLElement) => c.querySelector<HTMLElement>("table")!.parentElement!;

  it("stacks each row under the headings when its columns don't fit, and goes back once they do", () => {
    frameWidth = 400;
    columnsWidth = 700;
    const { container } = render(<DataTable columns={columns} rows={rows} rowKey={(r) => r.id} empty="" />);
    expect(frame(container).dataset.stacked).toBe("true");
    // Each cell carries its column's heading; every record is still there, in order.
    const first = container.querySelector("tbody tr")!;
    expect(Array.from(first.querySelectorAll("td")).map((td) => td.textContent)).toEqual(["No.#2", "NameBob"]);
    expect(container.querySelectorAll("tbody tr")).toHaveLength(2);

    // Wider, but still short of what the columns need: no flapping between the two.
    resizeTo(650);
    expect(frame(container).dataset.stacked).toBe("true");
    resizeTo(720);
    expect(frame(container).dataset.stacked).toBeUndefined();
    expect(Array.from(first.querySelectorAll("td")).map((td) => td.textContent)).toEqual(["#2", "Bob"]);
    resizeTo(500);
    expect(frame(container).dataset.stacked).toBe("true");
  });

  it("lays new rows out as columns again when they fit", () => {
    frameWidth = 400;
    columnsWidth = 700;
    const r = render(<DataTable columns={columns} rows={rows} rowKey={(x) => x.id} empty="" />);
    expect(frame(r.container).dataset.stacked).toBe("true");
    columnsWidth = 300;
    r.rerender(<DataTable columns={columns} rows={[{ id: 3, name: "Cy" }]} rowKey={(x) => x.id} empty="" />);
    expect(frame(r.container).dataset.stacked).toBeUndefined();
  });
});

describe("CountrySelect", () => {
  it("lists the countries and hands back the chosen country's preset", () => {
    const onChange = vi.fn();
    const { container } = render(<CountrySelect id="c" value="US" onChange={onChange} />);
    const select = container.querySelector("select")!;
    expect(select.value).toBe("US");
    expect(select.options).toHaveLength(18);
    choose(select, "GB");
    expect(onChange).toHaveBeenCalledWith(
      expect.objectContaining({ country: "GB", currency: "GBP", tax_label: "VAT", tax_rate: 0.2 }),
    );
  });
});
