// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { button, byText, choose, cleanup, click, fire, render, settle, type } from "../../test/dom";
import { fakeApi, resetFakes } from "../../test/fakeApi";

const api = fakeApi(
  "listAssetTypesAdmin",
  "createAssetType",
  "renameAssetType",
  "setAssetTypeActive",
  "deleteAssetType",
  "addAssetField",
  "updateAssetField",
  "deleteAssetField",
);
vi.mock("../../lib/api", () => ({ api }));
vi.mock("../../lib/itemTerms", () => ({
  useItemTerms: () => ({ item: "device", items: "devices", Item: "Device", Items: "Devices" }),
}));

const { ItemTypesCard, parseChoices, typeSummary } = await import("./ItemTypesCard");
const { toastStore } = await import("../../components/Toast");
const { answerConfirm, confirmStore } = await import("../../components/Confirm");

const lastNotice = () => toastStore.get().slice(-1)[0]?.msg;
const field = (id: number, label: string, field_type = "text", options: unknown = null, required = false) => ({
  id, key: label.toLowerCase(), label, field_type, options, required,
});
const phone = { id: 1, key: "phone", label: "Phone", active: true, in_use: 3, fields: [field(10, "Make")] };
const watch = { id: 2, key: "watch", label: "Watch", active: false, in_use: 0, fields: [] as ReturnType<typeof field>[] };

beforeEach(() => resetFakes(api));
afterEach(cleanup);

const rowOf = (label: string) => byText(document.body, label)!.closest("li") as HTMLElement;
const labelled = (root: ParentNode, label: string) => root.querySelector(`[aria-label="${label}"]`) as HTMLButtonElement;

describe("item-type rules", () => {
  it.each([
    [1, 3, "1 field · used by 3 devices"],
    [2, 1, "2 fields · used by 1 device"],
    [0, 0, "0 fields"],
  ])("%i fields and %i items read %s", (fields, inUse, text) => {
    const terms = { item: "device", items: "devices" };
    expect(typeSummary({ fields: Array(fields).fill(field(1, "X")), in_use: inUse }, terms)).toBe(text);
  });

  it("takes dropdown choices one per line, trimmed, without empty lines", () => {
    expect(parseChoices("Small\n\n  Large")).toEqual(["Small", "Large"]);
    expect(parseChoices(" \n\n")).toEqual([]);
  });
});

describe("item-types card", () => {
  it("lists the types with their state, and switches one on or off, showing a refusal", async () => {
    api.listAssetTypesAdmin.mockResolvedValue([phone, watch]);
    api.setAssetTypeActive.mockRejectedValueOnce("You need at least one active item type.").mockResolvedValue(null);
    render(<ItemTypesCard />);
    await settle();
    expect(byText(document.body, "Device types")).toBeTruthy();
    expect(document.body.textContent).toContain('these are the options in the "Device type" dropdown');
    expect(rowOf("Phone").textContent).toContain("1 field · used by 3 devices");
    expect(rowOf("Phone").textContent).not.toContain("Inactive");
    expect(rowOf("Watch").textContent).toContain("Inactive0 fields");

    const off = labelled(rowOf("Phone"), "Deactivate");
    expect(off.title).toBe("Hide from new repairs");
    expect(labelled(rowOf("Watch"), "Activate").title).toBe("Show in new repairs");
    click(off);
    await settle();
    expect(api.setAssetTypeActive).toHaveBeenCalledWith(1, false);
    expect(lastNotice()).toBe("You need at least one active item type.");
    click(labelled(rowOf("Watch"), "Activate"));
    await settle();
    expect(api.setAssetTypeActive).toHaveBeenLastCalledWith(2, true);
    expect(api.listAssetTypesAdmin).toHaveBeenCalledTimes(3);
  });

  it("shows the refusal and an empty list to a non-owner", async () => {
    api.listAssetTypesAdmin.mockRejectedValue("This action requires an Owner sign-in.");
    const { container } = render(<ItemTypesCard />);
    await settle();
    expect(lastNotice()).toBe("This action requires an Owner sign-in.");
    expect(container.querySelectorAll("li")).toHaveLength(0);
  });

  it("deletes a type after a confirmation, and shows a refusal", async () => {
    api.listAssetTypesAdmin.mockResolvedValue([phone, watch]);
    api.deleteAssetType.mockRejectedValueOnce("This type is used by 3 items — deactivate it instead.");
    render(<ItemTypesCard />);
    await settle();
    click(labelled(rowOf("Phone"), "Delete"));
    expect(confirmStore.get()).toMatchObject({
      title: 'Delete the device type "Phone"?',
      message: "This can't be undone. To keep the type but hide it from new repairs, deactivate it instead.",
      confirmText: "Delete",
      danger: true,
    });
    answerConfirm(true);
    await settle();
    expect(api.deleteAssetType).toHaveBeenCalledWith(1);
    expect(lastNotice()).toBe("This type is used by 3 items — deactivate it instead.");
  });

  it("adds a type by its trimmed name on submit, and keeps the dialog when that fails", async () => {
    api.listAssetTypesAdmin.mockResolvedValue([phone]);
    api.createAssetType.mockRejectedValueOnce("database error: disk full").mockResolvedValueOnce(3);
    render(<ItemTypesCard />);
    await settle();
    click(button(document.body, "Add"));
    expect(byText(document.body, "New device type")).toBeTruthy();
    const name = document.querySelector("#item-type-name") as HTMLInputElement;
    type(name, "   ");
    expect(Array.from(document.querySelectorAll("[role=dialog] button")).find((b) => b.textContent === "Add")).toHaveProperty("disabled", true);
    type(name, "  Smartwatch ");
    fire(name.form!, new Event("submit", { bubbles: true, cancelable: true }));
    await settle();
    expect(api.createAssetType).toHaveBeenCalledWith("Smartwatch");
    expect(lastNotice()).toBe("database error: disk full");
    expect(byText(document.body, "New device type")).toBeTruthy();
    fire(name.form!, new Event("submit", { bubbles: true, cancelable: true }));
    await settle();
    expect(byText(document.body, "New device type")).toBeNull();
    expect(api.listAssetTypesAdmin).toHaveBeenCalledTimes(2);
  });
});

describe("edit dialog and field editor", () => {
  async function openEditor(types = [phone]) {
    api.listAssetTypesAdmin.mockResolvedValue(types);
    render(<ItemTypesCard />);
    await settle();
    click(labelled(rowOf(types[0].label), "Edit"));
    return document.querySelector("[role=dialog]") as HTMLElement;
  }

  it("sends dropdown choices cleaned, refuses none, and sends no choices for other types", async () => {
    api.addAssetField.mockResolvedValue(11);
    const dialog = await openEditor();
    click(button(dialog, "Add field"));
    type(dialog.querySelector("#field-editor-name"), " Size ");
    const kind = dialog.querySelector("#field-editor-type") as HTMLSelectElement;
    expect(Array.from(kind.options).map((o) => o.textContent)).toEqual([
      "Text", "Number", "Date", "Dropdown", "Sensitive (hidden on screen)",
    ]);
    expect(kind.value).toBe("text");
    choose(kind, "select");
    type(dialog.querySelector("#field-editor-choices"), " \n");
    const save = () => Array.from(dialog.querySelectorAll("button")).filter((b) => b.textContent === "Add field").pop()!;
    click(save());
    await settle();
    expect(lastNotice()).toBe("A dropdown field needs at least one choice.");
    expect(api.addAssetField).not.toHaveBeenCalled();

    type(dialog.querySelector("#field-editor-choices"), "Small\n\n  Large");
    click(save());
    await settle();
    expect(api.addAssetField).toHaveBeenLastCalledWith(1, "Size", "select", ["Small", "Large"], false);

    click(button(dialog, "Add field"));
    type(dialog.querySelector("#field-editor-name"), "PIN");
    choose(dialog.querySelector("#field-editor-type"), "select");
    type(dialog.querySelector("#field-editor-choices"), "kept but not sent");
    choose(dialog.querySelector("#field-editor-type"), "sensitive");
    const required = dialog.querySelector('input[type="checkbox"]') as HTMLInputElement;
    click(required);
    click(save());
    await settle();
    expect(api.addAssetField).toHaveBeenLastCalledWith(1, "PIN", "sensitive", null, true);
  });

  it("shows the type as it now stands after each change, and renames only to a new name", async () => {
    const dialog = await openEditor();
    expect(byText(dialog, "Make")).toBeTruthy();
    const rename = button(dialog, "Rename");
    expect(rename.disabled).toBe(true);
    type(dialog.querySelector("#item-type-label"), " Phone ");
    expect(rename.disabled).toBe(true);
    type(dialog.querySelector("#item-type-label"), " Handset ");
    expect(rename.disabled).toBe(false);

    const renamed = { ...phone, label: "Handset", fields: [field(10, "Make"), field(12, "Serial", "text", null, true)] };
    api.listAssetTypesAdmin.mockResolvedValue([renamed]);
    api.renameAssetType.mockResolvedValue(null);
    click(rename);
    await settle();
    expect(api.renameAssetType).toHaveBeenCalledWith(1, "Handset");
    const live = document.querySelector("[role=dialog]") as HTMLElement;
    expect(Array.from(live.querySelectorAll("li")).map((li) => li.textContent)).toEqual(["MakeText", "SerialTextRequired"]);
    expect(rowOf("Handset")).toBeTruthy();

    // Removing a field asks first: a cancel sends nothing, a yes removes it.
    api.listAssetTypesAdmin.mockResolvedValue([{ ...renamed, fields: [field(12, "Serial")] }]);
    api.deleteAssetField.mockResolvedValue(null);
    click(labelled(live.querySelector("li")!, "Remove field"));
    expect(confirmStore.get()).toMatchObject({
      title: "Remove the field Make?",
      message: "Its values stay on the items that have them.",
    });
    answerConfirm(false);
    await settle();
    expect(api.deleteAssetField).not.toHaveBeenCalled();
    click(labelled(live.querySelector("li")!, "Remove field"));
    answerConfirm(true);
    await settle();
    expect(api.deleteAssetField).toHaveBeenCalledWith(10);
    expect(Array.from(live.querySelectorAll("li")).map((li) => li.textContent)).toEqual(["SerialText"]);

    // A type that has gone closes the dialog.
    api.listAssetTypesAdmin.mockResolvedValue([]);
    click(labelled(live.querySelector("li")!, "Remove field"));
    answerConfirm(true);
    await settle();
    expect(document.querySelector("[role=dialog]")).toBeNull();
  });

  it("edits a field with its choices one per line and sends the update", async () => {
    const size = field(13, "Size", "select", ["S", "M"], true);
    api.updateAssetField.mockResolvedValue(null);
    const dialog = await openEditor([{ ...phone, fields: [size] }]);
    expect(dialog.textContent).toContain("Dropdown");
    click(labelled(dialog, "Edit field"));
    expect((dialog.querySelector("#field-editor-choices") as HTMLTextAreaElement).value).toBe("S\nM");
    type(dialog.querySelector("#field-editor-name"), "Fit");
    click(button(dialog, "Save field"));
    await settle();
    expect(api.updateAssetField).toHaveBeenCalledWith(13, "Fit", "select", ["S", "M"], true);
    expect(dialog.querySelector("#field-editor-name")).toBeNull();
  });

  it("says so when a type has no fields, and Done closes and reloads", async () => {
    const dialog = await openEditor([watch]);
    expect(dialog.textContent).toContain("No custom fields yet — repairs of this type just capture a name.");
    click(button(dialog, "Add field"));
    expect(dialog.textContent).not.toContain("No custom fields yet");
    click(button(dialog, "Done"));
    await settle();
    expect(document.querySelector("[role=dialog]")).toBeNull();
    expect(api.listAssetTypesAdmin).toHaveBeenCalledTimes(2);
  });
});
