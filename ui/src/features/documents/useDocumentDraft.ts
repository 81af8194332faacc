// What a quote or invoice page edits before it is saved: the lines (with the expedited fee held at
// the shop's share of the others), the customer, the discount, the note and the date; the totals
// worked out from them as the core will store them (a stored draft not yet touched shows those it
// was stored with, and says what saving makes of them), and the save that creates or updates it.
import { useCallback, useState } from "react";
import { useNavigate } from "react-router-dom";
import { useApp } from "../../app/appContext";
import { api } from "../../lib/api";
import { useMoney } from "../../lib/useMoney";
import { dateError } from "../../lib/dates";
import type { DocumentDetail } from "../../lib/records";
import type { Action } from "../../lib/useAction";
import { type DiscountType } from "../../components/lines/discount";
import { amountOf, keyedLine, unkeyed, type KeyedLine } from "../../components/lines/LineEditor";
import { useRefusedQtys } from "../../components/lines/QtyField";
import { useCustomerChoice } from "./CustomerField";
import { editorTotals, listPath, shownTotals, withExpeditedFee } from "./documentRules";

export interface DraftSource {
  kind: string;
  /** True for a document not stored yet. */
  creating: boolean;
  /** The stored document; each new reading of it starts the draft again from it. */
  doc: DocumentDetail | null;
  /** Reads the stored document again. */
  reload: () => Promise<void>;
  /** The page's action runner: the save runs under its busy flag. */
  run: Action["run"];
}

export type DocumentDraft = ReturnType<typeof useDocumentDraft>;

export function useDocumentDraft({ kind, creating, doc, reload, run }: DraftSource) {
  const navigate = useNavigate();
  const { settings, currentUser } = useApp();
  const money = useMoney();
  const taxRate = typeof settings.tax_rate === "number" ? settings.tax_rate : 0;
  const isQuote = kind === "quote";

  const [lines, setLinesRaw] = useState<KeyedLine[]>([]);
  const customer = useCustomerChoice();
  const [discountType, setDiscountType] = useState<DiscountType>("fixed");
  const [discountText, setDiscountText] = useState("");
  const [note, setNote] = useState("");
  const [date, setDate] = useState("");

  // A new reading of the stored document replaces the draft in the same render, so the page
  // never shows the new document with the old draft's figures.
  const [readFrom, setReadFrom] = useState<DocumentDetail | null>(null);
  if (doc !== readFrom) {
    setReadFrom(doc);
    if (doc) {
      setLinesRaw(doc.items.map(keyedLine));
      customer.set(doc.customer_id ?? null, doc.customer_name ?? null);
      setDiscountType("fixed");
      setDiscountText(doc.discount ? String(doc.discount) : "");
      setNote(doc.note ?? "");
      setDate((isQuote ? doc.valid_until : doc.due_at) ?? "");
    }
  }

  const setLines = useCallback(
    (change: (ls: KeyedLine[]) => KeyedLine[]) => setLinesRaw((ls) => withExpeditedFee(change(ls), settings)),
    [settings],
  );

  // What saving stores, and what the totals show until then.
  const worked = shownTotals(lines, discountType, amountOf(discountText), taxRate, settings.tax_after_discount === true);
  const shown = editorTotals(creating ? null : doc, lines, worked, taxRate, { taxLabel: settings.tax_label, money });

  // A date the core would refuse is shown under its field, and the save waits for a real one; so
  // it does for a quantity typed that is no whole number.
  const wrongDate = dateError(date, true);
  const qtys = useRefusedQtys();
  const canSave = lines.length > 0 && wrongDate === null && !qtys.any;

  const save = () =>
    run(async () => {
      if (!canSave) return;
      const trimmed = note.trim();
      const input = {
        kind,
        customer_id: customer.id,
        ticket_id: doc?.ticket_id ?? null,
        employee_id: currentUser?.id ?? null,
        discount: worked.discount,
        tax_rate: taxRate,
        note: trimmed === "" ? null : trimmed,
        valid_until: isQuote && date !== "" ? date : null,
        due_at: !isQuote && date !== "" ? date : null,
        items: lines.map(unkeyed),
      };
      if (creating) {
        const newId = await api.createDocument(input);
        navigate(`${listPath(kind)}/${newId}`);
      } else if (doc) {
        await api.updateDocument(doc.id, input);
        await reload();
      }
    });

  return {
    lines,
    setLines,
    customer,
    discountType,
    setDiscountType,
    discountText,
    setDiscountText,
    note,
    setNote,
    date,
    setDate,
    wrongDate,
    canSave,
    qtyRefused: qtys.report,
    worked,
    shown,
    save,
  };
}
