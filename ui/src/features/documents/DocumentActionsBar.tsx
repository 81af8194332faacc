// The buttons beside a quote's or invoice's title: its status, the way to its print view, and the
// save of a draft ("Create" for a new one), which reads "Saving…" while any action of the page runs
// and waits, disabled, while the draft has no lines or a date the core would refuse.
import { useNavigate } from "react-router-dom";
import { Printer } from "lucide-react";
import { Badge, Button } from "../../components/ui";
import type { DocumentDetail } from "../../lib/records";
import { documentStatusDisplay } from "./documentRules";

export function DocumentActionsBar({
  doc,
  creating,
  editable,
  busy,
  canSave,
  onSave,
}: {
  doc: DocumentDetail | null;
  creating: boolean;
  editable: boolean;
  busy: boolean;
  canSave: boolean;
  onSave: () => Promise<void>;
}) {
  const navigate = useNavigate();
  const badge = doc ? documentStatusDisplay(doc.status) : null;
  return (
    <div className="flex flex-wrap items-center gap-2">
      {badge && <Badge tone={badge.tone}>{badge.label}</Badge>}
      {doc && (
        <Button variant="secondary" onClick={() => navigate(`/documents/${doc.id}/print`)}>
          <Printer className="h-4 w-4" aria-hidden="true" />
          Print
        </Button>
      )}
      {editable && (
        <Button disabled={busy || !canSave} onClick={() => void onSave()}>
          {busy ? "Saving…" : creating ? "Create" : "Save"}
        </Button>
      )}
    </div>
  );
}
