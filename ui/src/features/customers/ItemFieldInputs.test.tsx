// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, type } from "../../test/dom";
import { AssetFields, AssetFieldsView, type FieldDefinition } from "./ItemFieldInputs";

afterEach(cleanup);

const defs: FieldDefinition[] = [
  { key: "make", label: "Make", field_type: "text" },
  { key: "year", label: "Year", field_type: "number" },
  { key: "bought", label: "Bought", field_type: "date" },
  { key: "size", label: "Size", field_type: "select", options: ["Small", "Large"] },
  { key: "passcode", label: "Passcode", field_type: "sensitive" },
  { key: "odd", label: "Odd", field_type: "colour" },
  { key: "none", label: "None", field_type: "select", options: null },
];

describe("field editor", () => {
  it("gives each definition its own input, in order, holding the current value", () => {
    const { container } = render(
      <AssetFields fields={defs} values={{ make: "Acme", size: "Large", passcode: "1234" }} onChange={() => {}} />,
    );
    const controls = Array.from(container.querySelectorAll("input, select")) as HTMLInputElement[];
    expect(controls.map((c) => [c.id, c.tagName === "SELECT" ? "select" : c.type, c.value])).toEqual([
      ["field-make", "text", "Acme"],
      ["field-year", "number", ""],
      ["field-bought", "date", ""],
      ["field-size", "select", "Large"],
      ["field-passcode", "password", "1234"],
      ["field-odd", "text", ""],
      ["field-none", "select", ""],
    ]);
    // Every label names its input.
    for (const c of controls) expect(container.querySelector(`label[for="${c.id}"]`)).not.toBeNull();
    const entries = (id: string) =>
      Array.from(container.querySelectorAll(`#${id} option`)).map((o) => [o.textContent, (o as HTMLOptionElement).value]);
    expect(entries("field-size")).toEqual([["—", ""], ["Small", "Small"], ["Large", "Large"]]);
    expect(entries("field-none")).toEqual([["—", ""]]);
  });

  it("reports the key and the text of every change, numbers and dates included", () => {
    const onChange = vi.fn();
    const { container } = render(<AssetFields fields={defs} values={{}} onChange={onChange} />);
    type(container.querySelector("#field-passcode"), "0000");
    type(container.querySelector("#field-year"), "2019");
    type(container.querySelector("#field-bought"), "2024-02-29");
    expect(onChange.mock.calls).toEqual([
      ["passcode", "0000"],
      ["year", "2019"],
      ["bought", "2024-02-29"],
    ]);
  });

  it("marks a required field on its label and to a screen reader, and nothing else", () => {
    const marked: FieldDefinition[] = [
      { key: "brand", label: "Brand", field_type: "text", required: true },
      { key: "strap", label: "Strap", field_type: "select", options: ["Leather"], required: true },
      { key: "model", label: "Model", field_type: "text", required: false },
    ];
    const { container } = render(<AssetFields fields={marked} values={{}} onChange={() => {}} />);
    const labels = Array.from(container.querySelectorAll("label")).map((l) => l.textContent);
    expect(labels).toEqual(["Brand *", "Strap *", "Model"]);
    const required = Array.from(container.querySelectorAll("input, select")).map((c) => c.getAttribute("aria-required"));
    expect(required).toEqual(["true", "true", null]);
    // Shown, not enforced: nothing of the form holds it back.
    expect(container.querySelector("[required]")).toBeNull();
  });

  it("shows nothing without definitions", () => {
    const { container } = render(<AssetFields fields={[]} values={{ make: "Acme" }} onChange={() => {}} />);
    expect(container.innerHTML).toBe("");
  });
});

describe("field display", () => {
  const rows = (root: HTMLElement) =>
    Array.from(root.querySelectorAll("dl > div")).map((d) => [
      d.querySelector("dt")!.textContent,
      d.querySelector("dd")!.textContent,
    ]);

  it("lists the stored values in their own order, masking sensitive ones and naming orphans by key", () => {
    const values = { passcode: "2468", serial: "SN-1", make: "Acme", year: 2019, size: "", bought: null };
    const { container } = render(<AssetFieldsView fields={defs} values={values} />);
    expect(rows(container)).toEqual([
      ["Passcode", "••••"],
      ["serial", "SN-1"],
      ["Make", "Acme"],
      ["Year", "2019"],
    ]);
    expect(container.textContent).not.toContain("2468");
  });

  it("shows bare keys and plain values without definitions", () => {
    const { container } = render(<AssetFieldsView values={{ passcode: "2468", notes: "a\nb" }} />);
    expect(rows(container)).toEqual([
      ["passcode", "2468"],
      ["notes", "a\nb"],
    ]);
  });

  it.each([
    ["no values", undefined],
    ["null", null],
    ["only empty values", { make: "", model: null }],
    ["a list", ["Acme"]],
    ["a text", "Acme"],
  ])("shows nothing for %s", (_, values) => {
    const { container } = render(<AssetFieldsView fields={defs} values={values} />);
    expect(container.innerHTML).toBe("");
  });
});
