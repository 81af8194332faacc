// Sticky labels with a Code 128 barcode: a repair's number or a product's code, in one of three
// label sizes and any number of copies; each printed page is exactly one label.
import { useState } from "react";
import { useSearchParams } from "react-router-dom";
import { api } from "../../lib/api";
import { useLoad } from "../../lib/useLoad";
import { formatMoney } from "../../lib/format";
import { useApp } from "../../app/appContext";
import { PrintFrame } from "../../components/PrintFrame";
import { Input, Label, Select } from "../../components/ui";
import { Code128Barcode } from "./Code128Barcode";
import { LABEL_PRINTER_DPI, barcodeFits } from "./barcode";
import { labelCopies } from "./ticketRules";
import type { TicketView } from "./records";

// Each size's paper goes to the window's print too, which takes no page size from the page.
export const LABEL_SIZES = [
  {
    key: "2.25x1.25",
    width: "2.25in",
    height: "1.25in",
    shown: "2.25\" × 1.25\" (thermal)",
    paper: { width_mm: 57.15, height_mm: 31.75 },
    compact: false,
  },
  { key: "62x40", width: "62mm", height: "40mm", shown: "62 × 40 mm (Brother roll)", paper: { width_mm: 62, height_mm: 40 }, compact: false },
  // 21 mm of height inside the padding: a repair label's six lines fit only in smaller type.
  { key: "50x25", width: "50mm", height: "25mm", shown: "50 × 25 mm (small)", paper: { width_mm: 50, height_mm: 25 }, compact: true },
] as const;

interface Product {
  id: number;
  name: string;
  sku: string | null;
  barcode: string | null;
  price: number;
}

/** The code a product's label carries: its barcode, else its SKU, else "P" and its id. */
export function productCode(p: Pick<Product, "id" | "sku" | "barcode">): string {
  if (p.barcode) return p.barcode;
  if (p.sku) return p.sku;
  return `P${p.id}`;
}

/**
 * How tall a label stands on paper, in CSS pixels: the window's engine lays a printed page out on
 * its paper in whole points, and on those in whole pixels, so a label as tall as its paper runs a
 * fraction of a pixel past the page, which goes onto a page of its own. A label keeps to the whole
 * pixels of the whole points of its paper (the room of one page in every engine).
 */
export function labelPrintedHeightPx(heightMm: number): number {
  const points = Math.floor((heightMm / 25.4) * 72 + 1e-6);
  return Math.floor((points * 96) / 72 + 1e-6);
}

/** The print rules of one label size: the page is the label, each label one page. */
export function labelPageCss(size: { width: string; height: string; paper: { height_mm: number } }): string {
  return `@media print {
  @page { size: ${size.width} ${size.height}; margin: 0; }
  html, body { background: #fff !important; margin: 0 !important; }
  .label-sheet { display: block !important; margin: 0 !important; padding: 0 !important; }
  .label-frame { padding: 0 !important; max-width: none !important; }
  .label { border: 0 !important; margin: 0 !important; break-after: page; page-break-after: always; }
  .label.label { height: ${labelPrintedHeightPx(size.paper.height_mm)}px; }
}
.label { width: ${size.width}; height: ${size.height}; }
.label > * { flex-shrink: 0; }`;
}

/** The white margin inside a label, on each side, in millimetres (its `p-[2mm]`). */
const LABEL_PADDING_MM = 2;

/**
 * The warning shown beside the preview when a label's barcode can't be printed at the label
 * printers' resolution, where the bars would have to be narrower than a dot; null when it can.
 */
export function barcodeWarning(code: string, size: { paper: { width_mm: number }; shown: string }, product: boolean): string | null {
  const { fits, most } = barcodeFits(code, size.paper.width_mm - 2 * LABEL_PADDING_MM);
  if (fits) return null;
  const shorter = product ? " or give the product a shorter barcode or SKU" : "";
  return `This code is too long for the barcode of a ${size.shown} label: a ${LABEL_PRINTER_DPI} dpi label printer fits ${most} characters across it, and "${code}" has ${code.length}. Choose a wider label${shorter}.`;
}

type Record = { kind: "ticket"; ticket: TicketView | null } | { kind: "product"; product: Product | null };

// A label is small and of a fixed size: its lines are cut with an ellipsis, the whole text in the tooltip.
const line = "block w-full overflow-hidden text-ellipsis whitespace-nowrap";

// The type of a repair label's lines and its barcode's height in px. The small label has 79 px of
// height inside its padding for all six: the compact set takes 75 (every line at 1.25 line height).
const ticketLabelType = {
  full: { shop: "text-[9px]", number: "text-xl", customer: "text-[11px]", item: "text-[10px]", barcode: 30, digits: "text-[9px]" },
  compact: { shop: "text-[7px]", number: "text-[13px]", customer: "text-[9px]", item: "text-[8px]", barcode: 20, digits: "text-[7px]" },
};

export function LabelPrint() {
  const [params] = useSearchParams();
  const type = params.get("type") ?? "ticket";
  const isTicket = type === "ticket";
  const id = Number(params.get("id"));
  const { settings } = useApp();
  const [sizeKey, setSizeKey] = useState<string>(LABEL_SIZES[0].key);
  const [copiesText, setCopiesText] = useState("1");
  const loaded = useLoad<Record>(
    async () =>
      isTicket
        ? { kind: "ticket", ticket: (await api.getTicket(id)) as TicketView | null }
        : { kind: "product", product: (await api.getProduct(id)) as Product | null },
    [isTicket, id],
    "silent",
  );
  const size = LABEL_SIZES.find((s) => s.key === sizeKey) ?? LABEL_SIZES[0];
  const copies = labelCopies(copiesText);
  const rec = loaded.data;
  const missing = !!rec && (rec.kind === "ticket" ? !rec.ticket : !rec.product);

  let label: React.ReactNode = null;
  let warning: string | null = null;
  if (rec?.kind === "ticket" && rec.ticket) {
    const t = rec.ticket;
    const type = ticketLabelType[size.compact ? "compact" : "full"];
    warning = barcodeWarning(String(t.number), size, false);
    label = (
      <>
        <span className={`${line} ${type.shop} font-semibold uppercase tracking-wider`} title={settings.shop_name}>
          {settings.shop_name}
        </span>
        <span className={`${type.number} font-bold leading-tight`}>#{t.number}</span>
        <span className={`${line} ${type.customer}`} title={t.customer_name}>
          {t.customer_name}
        </span>
        {t.asset_name ? (
          <span className={`${line} ${type.item}`} title={t.asset_name}>
            {t.asset_name}
          </span>
        ) : null}
        <Code128Barcode value={String(t.number)} height={type.barcode} moduleWidth={1.4} className="max-w-full" />
        <span className={`${type.digits} tracking-widest`}>{t.number}</span>
      </>
    );
  } else if (rec?.kind === "product" && rec.product) {
    const p = rec.product;
    const code = productCode(p);
    warning = barcodeWarning(code, size, true);
    label = (
      <>
        <span className={`${line} text-[11px] font-semibold`} title={p.name}>
          {p.name}
        </span>
        <span className="font-bold">{formatMoney(Number(p.price) || 0, settings.currency_symbol)}</span>
        {/* A long code narrows its bars to the label's width rather than running off it. */}
        <Code128Barcode value={code} height={30} moduleWidth={1.4} className="max-w-full" />
        <span className="text-[9px] tracking-widest">{code}</span>
      </>
    );
  }

  return (
    <PrintFrame
      maxWidth={640}
      className="label-frame"
      paper={size.paper}
      loading={!rec}
      error={rec ? null : loaded.error}
      missing={missing}
    >
      <style>{labelPageCss(size)}</style>
      <div className="no-print mb-4 flex flex-wrap items-center gap-x-6 gap-y-3">
        <div className="flex items-center gap-2">
          <Label htmlFor="label-size" className="mb-0 whitespace-nowrap">
            Label size
          </Label>
          <Select id="label-size" className="w-auto" value={sizeKey} onChange={(e) => setSizeKey(e.target.value)}>
            {LABEL_SIZES.map((s) => (
              <option key={s.key} value={s.key}>
                {s.shown}
              </option>
            ))}
          </Select>
        </div>
        <div className="flex items-center gap-2">
          <Label htmlFor="label-copies" className="mb-0 whitespace-nowrap">
            Copies
          </Label>
          <Input
            id="label-copies"
            type="number"
            min={1}
            max={500}
            className="w-24"
            value={copiesText}
            onChange={(e) => setCopiesText(e.target.value)}
          />
        </div>
      </div>
      <p className="no-print mb-4 text-sm text-[oklch(44.6%_.03_256.802)]">
        {`Preview (${size.shown}). Use your label printer and set it as the destination when printing.`}
      </p>
      {warning ? (
        <p role="status" className="no-print mb-4 rounded-md border border-warning/40 bg-warning/10 p-3 text-sm">
          {warning}
        </p>
      ) : null}
      <div className="label-sheet flex flex-col items-start gap-3">
        {Array.from({ length: copies }, (_, i) => (
          <div
            key={i}
            className="label box-border flex flex-col items-center justify-center overflow-hidden border border-dashed border-gray-400 bg-white p-[2mm] text-center leading-tight text-black"
          >
            {label}
          </div>
        ))}
      </div>
    </PrintFrame>
  );
}
