// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryRouter, Route, Routes, useLocation } from "react-router-dom";
import { byText, cleanup, click, fire, key, mouseDown, render } from "../test/dom";
import { Avatar, Badge, Button, Modal } from "./ui";
import { PriorityTag, TicketList } from "./TicketList";
import { ShopContact } from "./ShopContact";
import { Checkbox } from "./Checkbox";
import type { TicketSummary } from "../lib/records";

afterEach(cleanup);

describe("Button", () => {
  it("shows its accessible label as the hover tip unless a title is given", () => {
    const { container } = render(
      <>
        <Button aria-label="Delete">x</Button>
        <Button aria-label="Delete" title="Remove for good">
          x
        </Button>
      </>,
    );
    const [a, b] = Array.from(container.querySelectorAll("button"));
    expect(a.title).toBe("Delete");
    expect(b.title).toBe("Remove for good");
    expect(a.type).toBe("button");
  });

  it("ignores clicks while disabled", () => {
    const onClick = vi.fn();
    const { container } = render(
      <Button disabled onClick={onClick}>
        Save
      </Button>,
    );
    click(container.querySelector("button")!);
    expect(onClick).not.toHaveBeenCalled();
    expect(container.querySelector("button")!.className).toContain("disabled:opacity-50");
  });

  it("turned disabled while it has the focus, keeps the focus and ignores presses until enabled", () => {
    const onClick = vi.fn();
    const view = (disabled: boolean) => (
      <form onSubmit={(e) => { e.preventDefault(); onClick("submit"); }}>
        <Button type="submit" disabled={disabled} onClick={() => onClick("click")}>
          Save
        </Button>
      </form>
    );
    const { container, rerender } = render(view(false));
    const button = container.querySelector("button")!;
    button.focus();
    rerender(view(true));
    expect(document.activeElement).toBe(button);
    expect(button.disabled).toBe(false);
    expect(button.getAttribute("aria-disabled")).toBe("true");
    click(button);
    expect(onClick).not.toHaveBeenCalled();
    rerender(view(false));
    expect(button.getAttribute("aria-disabled")).toBeNull();
    click(button);
    expect(onClick.mock.calls).toEqual([["click"], ["submit"]]);
  });

  it("lets the caller's classes win over its own", () => {
    const { container } = render(<Button className="h-20 bg-danger">Go</Button>);
    const cls = container.querySelector("button")!.className.split(" ");
    expect(cls).toContain("h-20");
    expect(cls).not.toContain("h-11");
    expect(cls).not.toContain("bg-primary");
  });
});

describe("Modal", () => {
  function setup(open: boolean) {
    const onClose = vi.fn();
    const r = render(
      <Modal open={open} onClose={onClose} title="Edit">
        <input data-testid="first" />
        <button type="button">Last</button>
      </Modal>,
    );
    return { onClose, ...r };
  }

  it("renders and listens to nothing while closed", () => {
    const { onClose, container } = setup(false);
    expect(container.innerHTML).toBe("");
    fire(window, key("Escape"));
    expect(onClose).not.toHaveBeenCalled();
  });

  it("closes on Escape, on the backdrop and on its Close button, never on a press inside", () => {
    const { onClose } = setup(true);
    const dialog = document.querySelector('[role="dialog"]')!;
    fire(dialog.querySelector("input")!, mouseDown());
    expect(onClose).not.toHaveBeenCalled();
    fire(window, key("Escape"));
    fire(dialog.parentElement!, mouseDown());
    click(document.querySelector('button[aria-label="Close"]')!);
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it("stops listening for Escape once closed", () => {
    const { onClose, rerender } = setup(true);
    rerender(
      <Modal open={false} onClose={onClose} title="Edit">
        body
      </Modal>,
    );
    fire(window, key("Escape"));
    expect(onClose).not.toHaveBeenCalled();
  });

  it("takes the focus when it opens, unless a control in it took it, and gives it back to its opener", () => {
    const view = (open: boolean, autoFocus = false) => (
      <>
        <button type="button">Open</button>
        <Modal open={open} onClose={() => {}} title="Edit">
          <input aria-label="Name" />
          <input aria-label="Note" autoFocus={autoFocus} />
        </Modal>
      </>
    );
    const { container, rerender } = render(view(false));
    const opener = byText(container, "Open")!;
    opener.focus();
    rerender(view(true));
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Name");
    rerender(view(false));
    expect(document.activeElement).toBe(opener);
    rerender(view(true, true));
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Note");
    rerender(view(false));
    expect(document.activeElement).toBe(opener);
  });

  it("shown in place of another dialog and back, still gives the focus back to the first opener", () => {
    const view = (shown: "none" | "booking" | "picker") => (
      <>
        <button type="button">Open</button>
        <Modal open={shown === "booking"} onClose={() => {}} title="Booking">
          <input aria-label="Title" autoFocus />
        </Modal>
        <Modal open={shown === "picker"} onClose={() => {}} title="Customers">
          <input aria-label="Search" autoFocus />
        </Modal>
      </>
    );
    const { container, rerender } = render(view("none"));
    const opener = byText(container, "Open")!;
    opener.focus();
    rerender(view("booking"));
    rerender(view("picker"));
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Search");
    rerender(view("booking"));
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Title");
    rerender(view("none"));
    expect(document.activeElement).toBe(opener);
  });

  it("answers Escape only in the newest of two open dialogs", () => {
    const outer = vi.fn();
    const inner = vi.fn();
    const view = (both: boolean) => (
      <>
        <Modal open onClose={outer} title="Booking">
          <input aria-label="Title" />
        </Modal>
        <Modal open={both} onClose={inner} title="Sure?">
          <button type="button">Yes</button>
        </Modal>
      </>
    );
    const { rerender } = render(view(true));
    fire(window, key("Escape"));
    expect([inner.mock.calls.length, outer.mock.calls.length]).toEqual([1, 0]);
    rerender(view(false));
    fire(window, key("Escape"));
    expect([inner.mock.calls.length, outer.mock.calls.length]).toEqual([1, 1]);
  });

  it("keeps Tab inside the dialog", () => {
    setup(true);
    const focusables = Array.from(document.querySelectorAll<HTMLElement>('[role="dialog"] button, [role="dialog"] input'));
    const first = focusables[0];
    const last = focusables[focusables.length - 1];
    last.focus();
    fire(window, key("Tab"));
    expect(document.activeElement).toBe(first);
    fire(window, key("Tab", { shiftKey: true }));
    expect(document.activeElement).toBe(last);
  });

  it.each([
    ["a hidden file input", <input type="file" style={{ display: "none" }} aria-label="File" />],
    ["a control in a closed part", <div hidden><button type="button">More</button></div>],
    ["an invisible control", <button type="button" style={{ visibility: "hidden" }}>Ghost</button>],
  ])("keeps Tab inside past %s at either end, which Tab never stops at", (_, hiddenOne) => {
    render(
      <>
        <button type="button">Behind</button>
        <Modal open onClose={() => {}} title="Import">
          {hiddenOne}
          <button type="button">Choose a file</button>
          {hiddenOne}
        </Modal>
      </>,
    );
    const choose = byText(document.body, "Choose a file")!;
    const close = document.querySelector<HTMLElement>('button[aria-label="Close"]')!;
    choose.focus();
    const tab = key("Tab");
    fire(window, tab);
    expect(document.activeElement).toBe(close);
    expect(tab.defaultPrevented).toBe(true);
    fire(window, key("Tab", { shiftKey: true }));
    expect(document.activeElement).toBe(choose);
  });
});

describe("pills and pictures", () => {
  it("colours a known tone and leaves an unknown tone uncoloured", () => {
    const { container } = render(
      <>
        <Badge tone="danger">Overdue</Badge>
        <Badge tone="purple">Odd</Badge>
      </>,
    );
    const [a, b] = Array.from(container.querySelectorAll("span"));
    expect(a.className).toContain("text-danger");
    expect(b.className).toContain("rounded-full");
    expect(b.className).not.toMatch(/bg-|text-(danger|success|warning|primary|muted)/);
  });

  it("hides the normal priority and shows others in capitals", () => {
    const { container } = render(
      <>
        <PriorityTag priority="normal" />
        <PriorityTag priority="urgent" />
      </>,
    );
    const [normal, urgent] = Array.from(container.querySelectorAll("span"));
    expect(normal.className).toContain("hidden");
    expect(urgent.className).toContain("uppercase");
    expect(urgent.className).toContain("text-danger");
    expect(urgent.textContent).toBe("urgent");
  });

  it("shows a capital initial without a picture and only the picture with one", () => {
    const { container } = render(
      <>
        <Avatar name="eve" avatar="" />
        <Avatar name="Bo" avatar="data:image/jpeg;base64,AA" />
        <Avatar name="Al" avatar="javascript:alert(1)" />
      </>,
    );
    const [a, b, c] = Array.from(container.children) as HTMLElement[];
    expect(a.textContent).toBe("E");
    expect(b.querySelector("img")!.getAttribute("alt")).toBe("Bo");
    expect(b.textContent).toBe("");
    expect(c.querySelector("img")).toBeNull();
  });

  it("toggles a checkbox by clicking its text", () => {
    const onChange = vi.fn();
    const { container } = render(<Checkbox label="Track stock" onChange={onChange} />);
    click(byText(container, "Track stock")!);
    expect((container.querySelector("input") as HTMLInputElement).checked).toBe(true);
    expect(onChange).toHaveBeenCalledTimes(1);
  });
});

describe("ShopContact", () => {
  it("joins the contact line and skips empty lines", () => {
    const { container } = render(<ShopContact settings={{ phone: "555-0100", website: "fix.example", address: "", email: "", tax_id: "" }} />);
    expect(Array.from(container.firstElementChild!.children).map((d) => d.textContent)).toEqual([
      "555-0100  ·  fix.example",
    ]);
  });

  it("renders nothing when everything is empty", () => {
    const { container } = render(<ShopContact settings={{ address: "", phone: "", email: "", website: "", tax_id: "" }} />);
    expect(container.innerHTML).toBe("");
  });
});

describe("TicketList", () => {
  const ticket = (over: Partial<TicketSummary>): TicketSummary => ({
    id: 7,
    number: 1001,
    customer_id: 1,
    customer_name: "Dana",
    asset_name: "iPhone 12",
    status_key: "new",
    status_label: "New",
    status_color: "primary",
    priority: "normal",
    promised_at: null,
    assigned_name: null,
    created_at: "2020-01-02 10:00:00",
    ...over,
  });

  function Where() {
    return <div data-testid="where">{useLocation().pathname}</div>;
  }

  it("shows only the empty content for an empty list", () => {
    const { container } = render(
      <MemoryRouter>
        <TicketList tickets={[]} empty={<p>Nothing yet</p>} />
      </MemoryRouter>,
    );
    expect(container.innerHTML).toBe("<p>Nothing yet</p>");
  });

  it("draws one row per ticket and opens the repair on activation", () => {
    const { container } = render(
      <MemoryRouter initialEntries={["/"]}>
        <Routes>
          <Route
            path="/"
            element={
              <TicketList
                tickets={[ticket({}), ticket({ id: 8, number: 1002, asset_name: null, assigned_name: "Sam" })]}
                showCustomer={false}
              />
            }
          />
          <Route path="/tickets/:id" element={<Where />} />
        </Routes>
      </MemoryRouter>,
    );
    const rows = Array.from(container.querySelectorAll("button"));
    expect(rows).toHaveLength(2);
    expect(rows[0].textContent).toContain("#1001");
    expect(rows[0].textContent).not.toContain("Dana");
    expect(rows[1].textContent).toContain("—");
    expect(rows[1].textContent).toContain(" · Sam");
    expect(rows[0].textContent).not.toContain(" · ");
    click(rows[1]);
    expect(container.querySelector('[data-testid="where"]')!.textContent).toBe("/tickets/8");
  });
});
