// The CSV import dialog: reads a file chosen by the user, guesses which column holds which field,
// lets the user correct that with a preview of the first rows, sends every row to the kind's
// import command and shows what was added and skipped. The CSV parser is fetched the first time
// a file is chosen; a large file is read in slices so the window keeps answering.
import { useRef, useState } from "react";
import { LoaderCircle, Upload } from "lucide-react";
import { Button, Modal, Select } from "../../components/ui";
import type { ImportResult } from "../../lib/records";
import { errorText } from "../../lib/useLoad";
import {
  buildRow,
  doneText,
  guessColumns,
  importButtonText,
  importKinds,
  missingRequired,
  type CsvRow,
  type ImportKind,
} from "./importKinds";

type Step = "choose" | "map" | "importing" | "done";

const PREVIEW_ROWS = 6;
/** Bytes read per slice; the window gets a turn between slices. */
const SLICE_BYTES = 64 * 1024;

interface Parsed {
  headings: string[];
  rows: CsvRow[];
}

/**
 * Parses a CSV file, its first row the headings, reporting the share read so far. The headings
 * are read here rather than by the parser, which renames repeated headings (so a row of blank
 * headings would come back as names); a repeated heading keeps its first column.
 */
async function parseCsv(file: File, onProgress: (share: number) => void): Promise<Parsed> {
  const Papa = (await import("papaparse")).default;
  return new Promise((resolve, reject) => {
    const rows: CsvRow[] = [];
    let first: string[] | null = null;
    let broken: string | null = null;
    Papa.parse<string[]>(file, {
      header: false,
      skipEmptyLines: true,
      chunkSize: SLICE_BYTES,
      chunk: (res) => {
        for (const cells of res.data) {
          if (!first) {
            first = cells;
            continue;
          }
          // No prototype: a heading such as "constructor" or "__proto__" is a column like any other.
          const row: CsvRow = Object.create(null);
          first.forEach((h, i) => {
            if (h.trim() !== "" && !Object.prototype.hasOwnProperty.call(row, h)) row[h] = cells[i];
          });
          rows.push(row);
        }
        // A quote left open swallows the rest of the file into one cell: refuse it. Rows with
        // more or fewer cells than headings are read as they are.
        const quote = res.errors.find((e) => e.type === "Quotes");
        if (quote && !broken) broken = quote.row != null ? `Row ${quote.row + 1}: ${quote.message}` : quote.message;
        if (file.size > 0) onProgress(Math.min(1, res.meta.cursor / file.size));
      },
      complete: () => {
        if (broken) return reject(new Error(broken));
        const headings = [...new Set((first ?? []).filter((h) => h.trim() !== ""))];
        resolve({ headings, rows });
      },
      error: (err) => reject(err),
    });
  });
}

export function CsvImportModal({ kind, onClose }: { kind: ImportKind; onClose: () => void }) {
  const spec = importKinds[kind];
  const picker = useRef<HTMLInputElement>(null);
  const [step, setStep] = useState<Step>("choose");
  const [fileName, setFileName] = useState("");
  const [headings, setHeadings] = useState<string[]>([]);
  const [rows, setRows] = useState<CsvRow[]>([]);
  const [mapping, setMapping] = useState<Record<string, string>>({});
  const [result, setResult] = useState<ImportResult | null>(null);
  const [error, setError] = useState("");
  const [progress, setProgress] = useState<number | null>(null);

  const reset = () => {
    setStep("choose");
    setFileName("");
    setHeadings([]);
    setRows([]);
    setMapping({});
    setResult(null);
    setError("");
    setProgress(null);
  };

  const choose = async (file: File | undefined) => {
    if (picker.current) picker.current.value = "";
    if (!file) return;
    setError("");
    setFileName(file.name);
    setProgress(0);
    try {
      const parsed = await parseCsv(file, setProgress);
      const named = parsed.headings;
      if (named.length === 0) {
        setError("That file didn't have a header row we could read.");
        return;
      }
      setHeadings(named);
      setRows(parsed.rows);
      setMapping(guessColumns(spec.fields, named));
      setStep("map");
    } catch (e) {
      setError(errorText(e));
    } finally {
      setProgress(null);
    }
  };

  const missing = missingRequired(spec.fields, mapping);

  const run = async () => {
    setError("");
    setStep("importing");
    try {
      const r = await spec.run(rows.map((row) => buildRow(spec.fields, mapping, row)));
      setResult(r);
      setStep("done");
    } catch (e) {
      setError(errorText(e));
      setStep("map");
    }
  };

  const preview = rows.slice(0, PREVIEW_ROWS).map((row) => buildRow(spec.fields, mapping, row));

  return (
    <Modal open onClose={onClose} title={spec.title} className="max-w-3xl">
      {error ? (
        <div role="alert" className="mb-4 rounded-md border border-danger/30 bg-danger/10 px-3 py-2 text-sm text-danger">
          {error}
        </div>
      ) : null}

      {step === "choose" ? (
        <div className="flex flex-col gap-4">
          <p className="text-sm text-muted-foreground">
            Upload a <strong className="text-foreground">.csv</strong> file exported from your old software. The first row
            should be column headings. You'll match the columns on the next screen, so the exact layout doesn't matter.
          </p>
          <button
            type="button"
            disabled={progress !== null}
            onClick={() => picker.current?.click()}
            className="flex flex-col items-center justify-center gap-2 rounded-lg border-2 border-dashed border-border px-4 py-10 text-foreground hover:bg-surface-muted focus-visible:outline-2 focus-visible:outline-ring"
          >
            <Upload className="h-6 w-6 text-muted-foreground" aria-hidden="true" />
            Choose a CSV file
          </button>
          {progress !== null ? (
            <div className="flex flex-col gap-1" aria-live="polite">
              <span className="text-sm text-muted-foreground">Reading {fileName}… {Math.round(progress * 100)}%</span>
              <progress className="w-full" max={1} value={progress} aria-label="Reading the file" />
            </div>
          ) : null}
          <input
            ref={picker}
            type="file"
            accept=".csv,text/csv"
            className="hidden"
            data-testid="csv-file"
            onChange={(e) => void choose(e.target.files?.[0])}
          />
        </div>
      ) : null}

      {step === "map" ? (
        <div className="flex flex-col gap-4">
          <p className="text-sm">
            <strong>{fileName}</strong> — {rows.length} row{rows.length === 1 ? "" : "s"}. Match your columns to each field
            (we've guessed where we could). Rows that already exist are skipped automatically.
          </p>
          <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
            {spec.fields.map((f) => (
              <label key={f.key} className="flex flex-col gap-1 text-sm font-medium">
                <span>
                  {f.label}
                  {f.required ? <span className="text-danger"> *</span> : null}
                </span>
                <Select value={mapping[f.key] ?? ""} onChange={(e) => setMapping((m) => ({ ...m, [f.key]: e.target.value }))}>
                  <option value="">— skip —</option>
                  {headings.map((h) => (
                    <option key={h} value={h}>
                      {h}
                    </option>
                  ))}
                </Select>
              </label>
            ))}
          </div>
          {preview.length > 0 ? (
            <div className="overflow-x-auto rounded-md border border-border">
              <table className="w-full text-sm">
                <thead>
                  <tr className="border-b border-border text-left">
                    {spec.fields.map((f) => (
                      <th key={f.key} className="whitespace-nowrap px-2 py-1 font-medium">
                        {f.label}
                      </th>
                    ))}
                  </tr>
                </thead>
                <tbody>
                  {preview.map((row, i) => (
                    <tr key={i} className="border-b border-border last:border-0">
                      {spec.fields.map((f) => {
                        const v = row[f.key];
                        return (
                          <td key={f.key} className="max-w-48 truncate px-2 py-1">
                            {v === null || v === undefined || v === "" ? <span className="text-muted-foreground">—</span> : String(v)}
                          </td>
                        );
                      })}
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          ) : null}
          {missing ? <p className="text-sm text-warning">Please choose which column holds the {missing.label.toLowerCase()}.</p> : null}
          <div className="flex flex-wrap justify-end gap-2">
            <Button variant="secondary" onClick={reset}>
              Choose a different file
            </Button>
            <Button disabled={missing !== null} onClick={() => void run()}>
              {importButtonText(rows.length, spec.noun)}
            </Button>
          </div>
        </div>
      ) : null}

      {step === "importing" ? (
        <div className="flex items-center gap-3 py-6" aria-live="polite">
          <LoaderCircle className="h-5 w-5 animate-spin text-primary" aria-hidden="true" />
          Importing…
        </div>
      ) : null}

      {step === "done" && result ? (
        <div className="flex flex-col gap-3">
          <h3 className="text-lg font-semibold">Import complete</h3>
          <p>{doneText(result)}</p>
          {result.errors.length > 0 ? (
            <div>
              <p className="text-sm font-medium">Some rows were skipped:</p>
              <ul className="mt-1 list-disc pl-5 text-sm text-muted-foreground">
                {result.errors.map((m, i) => (
                  <li key={i}>{m}</li>
                ))}
              </ul>
            </div>
          ) : null}
          <div className="flex flex-wrap justify-end gap-2">
            <Button variant="secondary" onClick={reset}>
              Import another file
            </Button>
            <Button onClick={onClose}>Done</Button>
          </div>
        </div>
      ) : null}
    </Modal>
  );
}
