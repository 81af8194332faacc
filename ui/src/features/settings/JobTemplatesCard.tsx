// The Settings card of job templates: saved sets of parts and labour that staff add to a quote,
// an invoice or a sale in one step. Lists them and opens the editor to make or change one.
import { useState } from "react";
import { ClipboardList, Pencil, Plus, Trash2 } from "lucide-react";
import { useApp } from "../../app/appContext";
import { toast } from "../../components/Toast";
import { Button, Card, CardContent, CardHeader, CardTitle } from "../../components/ui";
import { api } from "../../lib/api";
import { countText, formatMoney } from "../../lib/format";
import type { TemplateDetail, TemplateSummary } from "../../lib/records";
import { errorText, useLoad } from "../../lib/useLoad";
import { TemplateEditor } from "./JobTemplatesEditor";

/** "3 items · $45.00": the line count and the total of a template. */
export function templateSummary(t: Pick<TemplateSummary, "item_count" | "total">, symbol: string): string {
  return `${countText(t.item_count, "item", "items")} · ${formatMoney(t.total, symbol)}`;
}

export function JobTemplatesCard() {
  const { settings } = useApp();
  const symbol = settings.currency_symbol;
  const list = useLoad(() => api.listTemplates(), [], "silent");
  // undefined: closed; null: a new template; else the template edited.
  const [editing, setEditing] = useState<TemplateDetail | null | undefined>(undefined);
  const templates = Array.isArray(list.data) ? list.data : [];

  const edit = async (id: number) => {
    try {
      const t = await api.getTemplate(id);
      if (t) setEditing(t);
    } catch (err) {
      toast.error(errorText(err));
    }
  };
  const remove = async (id: number) => {
    try {
      await api.deleteTemplate(id);
      await list.reload();
    } catch (err) {
      toast.error(errorText(err));
    }
  };

  return (
    <Card>
      <CardHeader className="flex items-center justify-between gap-3">
        <CardTitle>Job templates</CardTitle>
        <Button variant="secondary" size="sm" onClick={() => setEditing(null)}>
          <Plus className="h-4 w-4" aria-hidden="true" /> Add
        </Button>
      </CardHeader>
      <CardContent className="space-y-4">
        <p className="text-sm text-muted-foreground">
          Save common jobs (parts + labour) to add to a quote, invoice, or sale in one click.
        </p>
        {templates.length === 0 ? (
          <p className="text-sm text-muted-foreground">No templates yet.</p>
        ) : (
          <ul className="divide-y divide-border overflow-hidden rounded-lg border border-border">
            {templates.map((t) => (
              <li key={t.id} className="flex items-center gap-3 px-4 py-3">
                <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-md bg-primary/10 text-primary">
                  <ClipboardList className="h-5 w-5" aria-hidden="true" />
                </span>
                <div className="min-w-0 flex-1">
                  <div className="truncate font-medium" title={t.name}>
                    {t.name}
                  </div>
                  <div className="text-sm text-muted-foreground">{templateSummary(t, symbol)}</div>
                </div>
                <Button variant="ghost" size="sm" aria-label="Edit" onClick={() => void edit(t.id)}>
                  <Pencil className="h-4 w-4" aria-hidden="true" />
                </Button>
                <Button variant="ghost" size="sm" aria-label="Delete" onClick={() => void remove(t.id)}>
                  <Trash2 className="h-4 w-4 text-danger" aria-hidden="true" />
                </Button>
              </li>
            ))}
          </ul>
        )}
      </CardContent>
      <TemplateEditor
        open={editing !== undefined}
        onClose={() => setEditing(undefined)}
        template={editing ?? null}
        onSaved={() => {
          setEditing(undefined);
          void list.reload();
        }}
      />
    </Card>
  );
}
