// The white page frame of the print views (repair ticket, receipt, quote or invoice, purchase
// order): black on white whatever the theme, a toolbar that is not printed, and the page's own
// content. While the record is read it shows "Loading…"; when it can't be read, the error text
// (or "Not found.") with the Back button, so the page never waits for ever. Opened by a control
// that went with the screen before (the till's Charge, a repair's Print), it gives the focus to
// its first button (Back, or the receipt's "New sale").
import { useEffect, useRef, type ReactNode } from "react";
import { useNavigate } from "react-router-dom";
import { ArrowLeft, Printer } from "lucide-react";
import { printPage, type PrintPaper } from "../lib/print";
import { landFocus } from "../lib/focusLanding";
import { cn } from "../lib/cn";
import { Button } from "./ui";

export interface PrintFrameProps {
  /** Widest the page may grow, in px: 720 for most pages, 520 for the receipt. */
  maxWidth?: number;
  loading?: boolean;
  /** The reading command's error text; an empty text counts as "Not found.". */
  error?: string | null;
  /** True when the record does not exist (the command answered null). */
  missing?: boolean;
  /** Replaces the Back button at the toolbar's left (the receipt's "New sale"). */
  left?: ReactNode;
  /** Shown just before the Print button (the receipt's "Void / refund"). */
  actions?: ReactNode;
  /** The paper the page is laid out for (a label's size); none prints on the printer's own. */
  paper?: PrintPaper;
  className?: string;
  children?: ReactNode;
}

function BackButton() {
  const navigate = useNavigate();
  return (
    <Button variant="ghost" onClick={() => navigate(-1)}>
      <ArrowLeft className="h-5 w-5" aria-hidden="true" /> Back
    </Button>
  );
}

export function PrintFrame({ maxWidth = 720, loading, error, missing, left, actions, paper, className, children }: PrintFrameProps) {
  const frame = useRef<HTMLDivElement>(null);
  const view = error != null || missing ? "error" : loading ? "loading" : "page";
  useEffect(() => {
    const el = frame.current;
    return el ? landFocus(el, "button") : undefined;
  }, [view]);
  if (view === "error") {
    return (
      <div ref={frame} className="p-8">
        <div className="no-print mb-4">
          <BackButton />
        </div>
        <p className="text-muted-foreground" data-selectable>
          {error || "Not found."}
        </p>
      </div>
    );
  }
  if (view === "loading") {
    return (
      <div ref={frame} className="p-8 text-muted-foreground">
        Loading…
      </div>
    );
  }
  return (
    <div ref={frame} className={cn("print-frame light-page mx-auto w-full bg-white p-8 text-black", className)} style={{ maxWidth }}>
      <div className="no-print mb-6 flex flex-wrap items-center justify-between gap-2">
        {left ?? <BackButton />}
        <div className="ml-auto flex flex-wrap items-center justify-end gap-2">
          {actions}
          <Button onClick={() => void printPage(paper)}>
            <Printer className="h-5 w-5" aria-hidden="true" /> Print
          </Button>
        </div>
      </div>
      {children}
    </div>
  );
}
