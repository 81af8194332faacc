// The in-page measure of one screen as it stands, run by page.evaluate (so it uses nothing from
// outside its own body). Answers one line per fault:
// - the page, or the main area, scrolls sideways;
// - a control (button, link, field) cannot be scrolled into view and clicked: after scrolling it
//   to the middle, the element at its centre is neither it nor inside it (nor its label), and no
//   other point of its middle line is either;
// - a text is cut by its box (its scroll size exceeds its box and its overflow is hidden), or runs
//   out of its box sideways over its neighbours (overflow visible); a text cut with an ellipsis is
//   cut by design, but then an element around it must carry a title with the whole text.
// Scroll boxes of their own (a wide table or calendar in a box that scrolls) are left to scroll.
export function measureScreen() {
  const faults = [];
  const squash = (s) => (s ?? "").replace(/\s+/g, " ").trim();
  const describe = (el) => {
    const name = el.getAttribute("aria-label") || el.getAttribute("placeholder") || el.getAttribute("title") || squash(el.textContent);
    const testId = el.closest("[data-testid]")?.getAttribute("data-testid");
    const where = testId ? ` in [data-testid=${testId}]` : "";
    return `<${el.tagName.toLowerCase()}> "${name.slice(0, 60)}"${where}`;
  };
  const shown = (el) => el.checkVisibility({ visibilityProperty: true });

  // Sideways scrolling of the page and of the main area.
  const pageBox = document.scrollingElement;
  if (pageBox.scrollWidth > pageBox.clientWidth + 1) {
    faults.push(`the page scrolls sideways (${pageBox.scrollWidth} in ${pageBox.clientWidth})`);
  }
  const main = document.querySelector("main");
  if (main && main.scrollWidth > main.clientWidth + 1) {
    faults.push(`the main area scrolls sideways (${main.scrollWidth} in ${main.clientWidth})`);
  }

  // Texts cut or running out of their boxes. Only the innermost box of a fault is reported.
  const flagged = [];
  for (const el of document.body.querySelectorAll("*")) {
    if (el.closest("svg, input, select, textarea, option")) continue;
    if (squash(el.textContent) === "" || !shown(el)) continue;
    const css = getComputedStyle(el);
    if (css.display === "inline" || css.display === "contents") continue;
    // A text kept for screen readers only is clipped to a pixel by design.
    if (css.clip !== "auto" || css.clipPath !== "none") continue;
    const wide = el.scrollWidth > el.clientWidth + 1;
    const tall = el.scrollHeight > el.clientHeight + 1;
    if (!wide && !tall) continue;
    const scrolls = (o) => o === "auto" || o === "scroll";
    let fault = null;
    if (wide && !scrolls(css.overflowX)) {
      if (css.textOverflow === "ellipsis") {
        const title = squash(el.closest("[title]")?.getAttribute("title"));
        if (!title.includes(squash(el.textContent))) fault = "is cut with an ellipsis but no title holds its whole text";
      } else {
        fault = css.overflowX === "visible" ? "runs out of its box sideways" : "is cut at its box's side";
      }
      if (fault) fault += ` (${el.scrollWidth} in ${el.clientWidth})`;
    }
    // Below a box the page goes on (it scrolls downwards), so only a box that cuts its foot off counts.
    if (!fault && tall && !scrolls(css.overflowY) && css.overflowY !== "visible" && css.webkitLineClamp === "none") {
      fault = `is cut at its box's foot (${el.scrollHeight} in ${el.clientHeight})`;
    }
    if (fault) flagged.push([el, fault]);
  }
  for (const [el, fault] of flagged) {
    if (flagged.some(([other]) => other !== el && el.contains(other))) continue;
    faults.push(`${describe(el)} ${fault}`);
  }

  // Controls out of reach. Scrolling them into view moves the main area: it is put back after.
  const scrolled = [...document.querySelectorAll("*")].filter((el) => el.scrollTop || el.scrollLeft).map((el) => [el, el.scrollLeft, el.scrollTop]);
  const controls = document.querySelectorAll(
    'a[href], button, input:not([type="hidden"]), select, textarea, summary, [role="button"], [role="link"], [role="tab"], [role="checkbox"], [role="switch"], [tabindex]:not([tabindex="-1"])',
  );
  for (const el of controls) {
    // A disabled control takes no click; a tiny one is a visually hidden helper.
    if (!shown(el) || el.disabled || getComputedStyle(el).pointerEvents === "none") continue;
    if (el.offsetWidth <= 1 || el.offsetHeight <= 1) continue;
    el.scrollIntoView({ block: "center", inline: "center", behavior: "instant" });
    // A link that wraps is several boxes: the middle of its first line is where it is clicked.
    const r = el.getClientRects()[0] ?? el.getBoundingClientRect();
    const y = r.top + r.height / 2;
    if (r.left + r.width / 2 < 0 || y < 0 || r.left + r.width / 2 >= window.innerWidth || y >= window.innerHeight) {
      faults.push(`${describe(el)} cannot be scrolled into the window`);
      continue;
    }
    // Its centre, or, where something lies over part of it (a booking over an hour of the
    // calendar), another point of its middle line that is still its own.
    const points = [r.width / 2, r.width / 4, (r.width * 3) / 4, 4, r.width - 4].map((dx) => r.left + dx);
    const hits = points.map((x) => document.elementFromPoint(x, y));
    const own = (hit) => hit && (el.contains(hit) || hit.closest("label")?.control === el);
    if (hits.some(own)) continue;
    faults.push(`${describe(el)} is covered by ${hits[0] ? describe(hits[0]) : "nothing"}`);
  }
  for (const el of document.querySelectorAll("*")) {
    if (el.scrollTop || el.scrollLeft) el.scrollTo({ left: 0, top: 0, behavior: "instant" });
  }
  for (const [el, left, top] of scrolled) el.scrollTo({ left, top, behavior: "instant" });
  // The same fault of several rows is one line, with its count.
  const counts = new Map();
  for (const f of faults) counts.set(f, (counts.get(f) ?? 0) + 1);
  return [...counts].map(([f, n]) => (n > 1 ? `${f} ×${n}` : f));
}

// The in-page measure of a label page as it prints (run under print media by page.evaluate).
// Answers one line per fault of its first label: a line or the barcode that lies over another,
// or that reaches out of the label's box inside its padding (where the printed label cuts it
// off), or a text cut at its box's foot.
export function measureLabel() {
  const faults = [];
  const label = document.querySelector(".label");
  if (!label) return ["no label on the page"];
  const css = getComputedStyle(label);
  const outer = label.getBoundingClientRect();
  // Rectangles in one unit: the label's own padding is in layout px, its rectangle in window px.
  const unit = outer.width / label.offsetWidth || 1;
  const box = {
    top: outer.top + parseFloat(css.paddingTop) * unit,
    bottom: outer.bottom - parseFloat(css.paddingBottom) * unit,
    left: outer.left + parseFloat(css.paddingLeft) * unit,
    right: outer.right - parseFloat(css.paddingRight) * unit,
  };
  const name = (el) => (el.tagName.toLowerCase() === "svg" ? "the barcode" : `"${el.textContent.trim().slice(0, 40)}"`);
  const parts = [...label.children].map((el) => ({ el, r: el.getBoundingClientRect() })).sort((a, b) => a.r.top - b.r.top);
  const slack = 0.5;
  for (const { el, r } of parts) {
    if (r.top < box.top - slack || r.bottom > box.bottom + slack || r.left < box.left - slack || r.right > box.right + slack) {
      faults.push(`${name(el)} reaches out of the label (${Math.round(r.top - outer.top)}–${Math.round(r.bottom - outer.top)} of ${Math.round(outer.height)} high)`);
    }
    if (el.tagName.toLowerCase() !== "svg" && el.scrollHeight > el.clientHeight + 1) faults.push(`${name(el)} is cut at its foot`);
  }
  for (let i = 1; i < parts.length; i++) {
    const [a, b] = [parts[i - 1], parts[i]];
    if (b.r.top < a.r.bottom - slack) faults.push(`${name(a.el)} and ${name(b.el)} lie over each other`);
  }
  return faults;
}
