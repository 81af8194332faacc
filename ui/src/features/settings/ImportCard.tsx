// The Settings screen's import card: opens the CSV import dialog for customers, products,
// suppliers or customers' items. Everyone who reaches Settings sees it; the core takes imports
// from owners only, and its refusal shows in the dialog. The dialog's code, with the CSV parser,
// arrives when it is first opened.
import { lazy, Suspense, useState } from "react";
import { Upload } from "lucide-react";
import { Button, Card, CardContent, CardHeader, CardTitle } from "../../components/ui";
import { useItemTerms } from "../../lib/itemTerms";
import type { ImportKind } from "../import/importKinds";

const CsvImportModal = lazy(() => import("../import/CsvImportModal").then((m) => ({ default: m.CsvImportModal })));

export function ImportCard() {
  const terms = useItemTerms();
  const [kind, setKind] = useState<ImportKind | null>(null);
  const buttons: [ImportKind, string][] = [
    ["customers", "Import customers"],
    ["products", "Import products"],
    ["suppliers", "Import suppliers"],
    ["devices", `Import ${terms.items}`],
  ];

  return (
    <Card id="import" className="mb-6 scroll-mt-24">
      <CardHeader>
        <CardTitle>Import data</CardTitle>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        <p className="text-sm text-muted-foreground">
          Moving from other software? Bring your data in from CSV files you exported from it. You'll match the columns before
          anything is added, and existing records are skipped.
        </p>
        <div className="flex flex-wrap gap-2">
          {buttons.map(([k, label]) => (
            <Button key={k} variant="secondary" onClick={() => setKind(k)}>
              <Upload className="h-4 w-4" aria-hidden="true" />
              {label}
            </Button>
          ))}
        </div>
        <p className="text-sm text-muted-foreground">
          Tip: import <span className="font-medium text-foreground">customers first</span> — {terms.items} are matched to them by
          name, email or phone.
        </p>
      </CardContent>
      {kind ? (
        <Suspense fallback={null}>
          <CsvImportModal kind={kind} onClose={() => setKind(null)} />
        </Suspense>
      ) : null}
    </Card>
  );
}
