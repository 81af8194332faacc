// The quote or invoice of a page as the core stores it: read when the page opens and again after
// each change, moved to its own kind's address when opened under the other's, and, for an invoice
// with a balance, its card payments made through a link while it was closed picked up on opening.
import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router-dom";
import { api } from "../../lib/api";
import type { DocumentDetail } from "../../lib/records";
import { errorText } from "../../lib/useLoad";
import { documentPath, readDocument } from "./documentRules";

export interface DocumentRecord {
  /** The stored document; null while it is read, when it can't be, and for a new one. */
  doc: DocumentDetail | null;
  /** Why the document can't be shown ("Not found." for an id that names none), while it can't. */
  unreadable: string | null;
  /** Whether the shop takes card payments. */
  cardsOn: boolean;
  /** Reads the document again; a failure after it was shown once leaves it as it was. */
  load: () => Promise<void>;
}

export function useDocumentRecord(kind: string, id: string): DocumentRecord {
  const navigate = useNavigate();
  const creating = id === "new";
  const isQuote = kind === "quote";
  const [doc, setDoc] = useState<DocumentDetail | null>(null);
  const [unreadable, setUnreadable] = useState<string | null>(null);
  const [cardsOn, setCardsOn] = useState(false);
  const shownOnce = useRef(false);
  const reconciled = useRef(false);

  const load = useCallback(async () => {
    if (creating) return;
    try {
      const d = await readDocument(id);
      if (!d) {
        setUnreadable("Not found.");
        return;
      }
      // A document opened under the other kind's address is shown under its own.
      if (d.kind !== kind) {
        navigate(documentPath(d.kind, d.id), { replace: true });
        return;
      }
      shownOnce.current = true;
      setDoc(d);
    } catch (err) {
      // Before the first answer there is nothing else to show; later the page stays as it was.
      if (!shownOnce.current) setUnreadable(errorText(err));
    }
  }, [creating, id, kind, navigate]);

  useEffect(() => {
    void load();
    api.paymentEnabled().then(
      (on) => setCardsOn(on === true),
      () => {},
    );
  }, [load]);

  // Card payments made through a link while the invoice was closed are picked up on opening.
  useEffect(() => {
    if (!doc || isQuote || !cardsOn || doc.balance <= 0 || reconciled.current) return;
    reconciled.current = true;
    api.reconcileDocumentPayments(doc.id).then(
      (amount) => {
        if (amount > 0) void load();
      },
      () => {},
    );
  }, [doc, isQuote, cardsOn, load]);

  return { doc, unreadable, cardsOn, load };
}
