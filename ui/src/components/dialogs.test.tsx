// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import { byText, cleanup, click, fire, key, render } from "../test/dom";
import { confirm, ConfirmDialog } from "./Confirm";
import { toast, Toaster } from "./Toast";
import { MemoryRouter } from "react-router-dom";
import { PrintFrame } from "./PrintFrame";

afterEach(cleanup);

describe("ConfirmDialog", () => {
  it("with only a title shows no message and the default buttons, confirming in primary", async () => {
    const { container } = render(<ConfirmDialog />);
    expect(container.innerHTML).toBe("");
    let answer!: Promise<boolean>;
    act(() => {
      answer = confirm({ title: "Sure?" });
    });
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.querySelector("h2")!.textContent).toBe("Sure?");
    expect(dialog.querySelector("p")).toBeNull();
    const ok = byText(dialog, "Confirm")!;
    expect(byText(dialog, "Cancel")).not.toBeNull();
    expect(ok.className).toContain("bg-primary");
    expect(document.activeElement).not.toBe(ok);
    click(ok);
    await expect(answer).resolves.toBe(true);
    expect(container.innerHTML).toBe("");
  });

  it("answers false on Escape and shows danger and custom labels", async () => {
    render(<ConfirmDialog />);
    let answer!: Promise<boolean>;
    act(() => {
      answer = confirm({ title: "Delete customer?", message: "Line one\nLine two", danger: true, confirmText: "Delete", cancelText: "" });
    });
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(byText(dialog, "Delete")!.className).toContain("bg-danger");
    expect(dialog.querySelector("p")!.className).toContain("whitespace-pre-line");
    expect(dialog.querySelectorAll("button")).toHaveLength(3);
    expect(Array.from(dialog.querySelectorAll("button")).some((b) => b.textContent === "")).toBe(true);
    fire(window, key("Escape"));
    await expect(answer).resolves.toBe(false);
  });
});

describe("Toaster", () => {
  it("draws each notice with the status role, newest last, and nothing when empty", () => {
    const { container } = render(<Toaster />);
    expect(container.innerHTML).toBe("");
    act(() => {
      toast.error("Couldn't send: offline");
      toast.success("Saved");
    });
    const notices = Array.from(container.querySelectorAll('[role="status"]'));
    expect(notices.map((n) => n.textContent)).toEqual(["Couldn't send: offline", "Saved"]);
    expect(notices[0].className).toContain("text-danger");
    expect((container.firstElementChild as HTMLElement).className).toContain("z-[200]");
    // The print style sheet leaves out what is marked no-print: notices never print.
    expect((container.firstElementChild as HTMLElement).classList.contains("no-print")).toBe(true);
  });

  it("shows a script's error by its message, however a screen passes it on", () => {
    const { container } = render(<Toaster />);
    const err = new Error("could not load image");
    act(() => {
      toast.error(err);
      toast.error(String(err));
      toast.error(`${err}`);
    });
    const notices = Array.from(container.querySelectorAll('[role="status"]')).map((n) => n.textContent).slice(-3);
    expect(notices).toEqual(["could not load image", "could not load image", "could not load image"]);
  });
});

describe("PrintFrame", () => {
  it.each([
    [{ loading: true }, "Loading…", false],
    [{ loading: true, error: "database error: Query returned no rows" }, "database error: Query returned no rows", true],
    [{ missing: true }, "Not found.", true],
    [{ error: "" }, "Not found.", true],
  ])("%j shows %s", (props, text, back) => {
    const { container } = render(
      <MemoryRouter>
        <PrintFrame {...props}>content</PrintFrame>
      </MemoryRouter>,
    );
    expect(container.textContent).toContain(text);
    expect(container.textContent).not.toContain("content");
    expect(container.textContent!.includes("Back")).toBe(back);
    expect(container.textContent).not.toContain("Print");
  });

  it("shows the page with a toolbar that is not printed", () => {
    const { container } = render(
      <MemoryRouter>
        <PrintFrame maxWidth={520} actions={<button type="button">Void / refund</button>}>
          content
        </PrintFrame>
      </MemoryRouter>,
    );
    const page = container.firstElementChild as HTMLElement;
    expect(page.style.maxWidth).toBe("520px");
    expect(page.className).toContain("bg-white");
    const toolbar = page.querySelector(".no-print")!;
    expect(Array.from(toolbar.querySelectorAll("button")).map((b) => b.textContent!.trim())).toEqual([
      "Back",
      "Void / refund",
      "Print",
    ]);
    expect(page.textContent).toContain("content");
  });

  it("gives a lost focus to its first button once the page is read (the receipt after a sale)", async () => {
    const view = (loading: boolean) => (
      <MemoryRouter>
        <PrintFrame loading={loading} left={<button type="button">New sale</button>}>
          content
        </PrintFrame>
      </MemoryRouter>
    );
    const { rerender } = render(view(true));
    (document.activeElement as HTMLElement | null)?.blur();
    rerender(view(false));
    await act(async () => await new Promise((r) => setTimeout(r, 0)));
    expect(document.activeElement?.textContent).toBe("New sale");
  });
});
