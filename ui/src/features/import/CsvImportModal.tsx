// The CSV import dialog: reads a file chosen by the user, guesses which column holds which field,
// lets the user correct that with a preview of the first rows (and of the rows further down whose
// figures read two ways), reads its figures in the number
// form the file shows (or the user chooses), sends every row to the kind's import command and
// shows what was added and skipped. The CSV parser is fetched the first time a file is chosen; a
// large file is parsed in slices so the window keeps answering.
import { useId, useMemo, useRef, useState } from "react";
// A file icon of its own: the card's upload icon would tie this on-demand script to the Settings screen's.
import { FileUp, LoaderCircle, TriangleAlert } from "lucide-react";
import { Button, Modal, Select } from "../../components/ui";
import { cn } from "../../lib/cn";
import { useApp } from "../../lib/appContext";
import { displayLocale } from "../../lib/format";
import { errorText } from "../../lib/useLoad";
import {
  buildRow,
  columnNames,
  doneText,
  fileResult,
  guessColumns,
  importButtonText,
  importKinds,
  missingRequired,
  unreadableMessage,
  unreadableRowsText,
  type CsvRow,
  type FileResult,
  type ImportKind,
} from "./importKinds";
import { chooseNumberForm, numberForm, numberForms } from "./numberCells";

type Step = "choose" | "map" | "importing" | "done";

const PREVIEW_ROWS = 6;
/** Rows past the first ones shown in the preview because a figure of theirs reads two ways. */
const MARKED_ROWS = 6;
/** Rows with an unreadable figure listed before the import; the rest are counted. */
const LISTED_PROBLEMS = 5;
/** Characters parsed per slice; the window gets a turn between slices. */
const SLICE_CHARS = 64 * 1024;

export const READ_AS_1252 = "Read as Windows-1252.";

interface Parsed {
  headings: string[];
  rows: CsvRow[];
}

/**
 * The file's text. A file that is not valid UTF-8 is read as Windows-1252, the usual form of a
 * spreadsheet's export, rather than with its accented letters turned into replacement marks.
 * The whole file is decoded at once: decoding it slice by slice would break a character whose
 * bytes fall on both sides of a slice's edge.
 */
async function readText(file: Blob): Promise<{ text: string; windows1252: boolean }> {
  const bytes = await new Promise<ArrayBuffer>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.onerror = () => reject(reader.error ?? new Error("could not read file"));
    reader.readAsArrayBuffer(file);
  });
  try {
    return { text: new TextDecoder("utf-8", { fatal: true }).decode(bytes), windows1252: false };
  } catch {
    return { text: new TextDecoder("windows-1252").decode(bytes), windows1252: true };
  }
}

/** The text as a stream of slices, one per turn of the window, for the parser to read. */
function textStream(text: string) {
  const listeners = new Map<string, ((value?: string) => void)[]>();
  const emit = (event: string, value?: string) => (listeners.get(event) ?? []).forEach((f) => f(value));
  let at = 0;
  const next = () => {
    if (at >= text.length) return emit("end");
    emit("data", text.slice(at, at + SLICE_CHARS));
    at += SLICE_CHARS;
    setTimeout(next);
  };
  setTimeout(next);
  return {
    readable: true as const,
    read: () => null,
    pause: () => undefined,
    resume: () => undefined,
    on(event: string, f: (value?: string) => void) {
      listeners.set(event, [...(listeners.get(event) ?? []), f]);
    },
    removeListener(event: string, f: (value?: string) => void) {
      listeners.set(event, (listeners.get(event) ?? []).filter((g) => g !== f));
    },
  };
}

/**
 * Parses CSV text, its first row the headings, reporting the share read so far. The headings
 * are read here rather than by the parser, which renames repeated headings (so a row of blank
 * headings would come back as names); a repeated heading is offered with its count.
 */
async function parseCsv(text: string, onProgress: (share: number) => void): Promise<Parsed> {
  const Papa = (await import("papaparse")).default;
  return new Promise((resolve, reject) => {
    const rows: CsvRow[] = [];
    let names: (string | null)[] | null = null;
    let broken: string | null = null;
    // The parser takes anything with a stream's shape; its types know only Node's streams.
    Papa.parse<string[]>(textStream(text) as unknown as File, {
      header: false,
      skipEmptyLines: true,
      chunk: (res) => {
        for (const cells of res.data) {
          if (!names) {
            names = columnNames(cells);
            continue;
          }
          // No prototype: a heading such as "constructor" or "__proto__" is a column like any other.
          const row: CsvRow = Object.create(null);
          names.forEach((name, i) => {
            if (name !== null) row[name] = cells[i];
          });
          rows.push(row);
        }
        // A quote left open swallows the rest of the file into one cell: refuse it. Rows with
        // more or fewer cells than headings are read as they are.
        const quote = res.errors.find((e) => e.type === "Quotes");
        if (quote && !broken) broken = quote.row != null ? `Row ${quote.row + 1}: ${quote.message}` : quote.message;
        if (text.length > 0) onProgress(Math.min(1, res.meta.cursor / text.length));
      },
      complete: () => {
        if (broken) return reject(new Error(broken));
        resolve({ headings: (names ?? []).filter((n): n is string => n !== null), rows });
      },
      error: (err) => reject(err),
    });
  });
}

export function CsvImportModal({ kind, onClose }: { kind: ImportKind; onClose: () => void }) {
  const spec = importKinds[kind];
  const locale = useApp().settings.locale;
  const forms = useMemo(() => numberForms(numberForm(locale)), [locale]);
  const picker = useRef<HTMLInputElement>(null);
  const noteId = useId();
  const [step, setStep] = useState<Step>("choose");
  const [fileName, setFileName] = useState("");
  const [headings, setHeadings] = useState<string[]>([]);
  const [rows, setRows] = useState<CsvRow[]>([]);
  const [mapping, setMapping] = useState<Record<string, string>>({});
  const [result, setResult] = useState<FileResult | null>(null);
  const [error, setError] = useState("");
  const [progress, setProgress] = useState<number | null>(null);
  const [windows1252, setWindows1252] = useState(false);
  /** The number form the user picked (its sample), or null while the file's or the shop's stands. */
  const [picked, setPicked] = useState<string | null>(null);

  const reset = () => {
    setStep("choose");
    setFileName("");
    setHeadings([]);
    setRows([]);
    setMapping({});
    setResult(null);
    setError("");
    setProgress(null);
    setWindows1252(false);
    setPicked(null);
  };

  const choose = async (file: File | undefined) => {
    if (picker.current) picker.current.value = "";
    if (!file) return;
    setError("");
    setFileName(file.name);
    setProgress(0);
    try {
      const read = await readText(file);
      const parsed = await parseCsv(read.text, setProgress);
      const named = parsed.headings;
      if (named.length === 0) {
        setError("That file didn't have a header row we could read.");
        return;
      }
      if (parsed.rows.length === 0) {
        setError("This file has no rows to import.");
        return;
      }
      setWindows1252(read.windows1252);
      setPicked(null);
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

  // The number form: the one the user picked, else the one the figures of the chosen number
  // columns show. While they read two ways and none is picked, nothing is imported.
  const numberColumns = useMemo(() => spec.fields.filter((f) => f.number && mapping[f.key]).map((f) => mapping[f.key]), [mapping, spec]);
  const choice = useMemo(
    () => chooseNumberForm(rows.flatMap((row) => numberColumns.map((c) => row[c] ?? "")), forms),
    [rows, numberColumns, forms],
  );
  const numbers = forms.find((f) => f.sample === picked) ?? choice.form;
  const waiting = picked === null && choice.by === "open";
  const ambiguous = (cell: string | undefined) => waiting && cell !== undefined && choice.ambiguous.has(cell);

  // Every row as it is sent; a row with a figure that holds no number is left out with its
  // message, so that no figure is stored other than the file's. A figure that reads two ways is
  // marked rather than counted against its row until a form is picked.
  const built = useMemo(() => rows.map((row) => buildRow(spec.fields, mapping, row, numbers)), [rows, mapping, numbers, spec]);
  const problems = useMemo(
    () =>
      built.flatMap((b, i) => {
        const unreadable = Object.fromEntries(
          Object.entries(b.unreadable).filter(([, cell]) => !(waiting && choice.ambiguous.has(cell))),
        );
        const message = unreadableMessage(spec.fields, { ...b, unreadable }, i + 1);
        return message ? [{ row: i + 1, message }] : [];
      }),
    [built, spec, waiting, choice],
  );
  const sending = rows.length - problems.length;
  const unsure = useMemo(
    () => (waiting ? rows.reduce((n, row) => n + numberColumns.filter((c) => choice.ambiguous.has(row[c] ?? "")).length, 0) : 0),
    [waiting, rows, numberColumns, choice],
  );

  const run = async () => {
    setError("");
    setStep("importing");
    const left = new Set(problems.map((p) => p.row));
    const sent = built.flatMap((_, i) => (left.has(i + 1) ? [] : [i + 1]));
    try {
      const r = await spec.run(sent.map((n) => built[n - 1].row));
      setResult(fileResult(r, sent, problems));
      setStep("done");
    } catch (e) {
      setError(errorText(e));
      setStep("map");
    }
  };

  // The preview shows the first rows, and after them the rows whose figures read two ways, so that
  // every figure counted as marked can be seen (up to a few more rows); it shows the fields that
  // have a column: a skipped one would be a column of dashes.
  const { preview, unshown } = useMemo(() => {
    const first = rows.slice(0, PREVIEW_ROWS).map((_, i) => i);
    const marked = waiting
      ? rows.flatMap((row, i) => (i >= PREVIEW_ROWS && numberColumns.some((c) => choice.ambiguous.has(row[c] ?? "")) ? [i] : []))
      : [];
    return { preview: [...first, ...marked.slice(0, MARKED_ROWS)], unshown: Math.max(0, marked.length - MARKED_ROWS) };
  }, [rows, waiting, numberColumns, choice]);
  const shownFields = spec.fields.filter((f) => mapping[f.key]);
  const figure = (n: number) => n.toLocaleString(displayLocale(), { maximumFractionDigits: 20 });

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
            <FileUp className="h-6 w-6 text-muted-foreground" aria-hidden="true" />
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
          {windows1252 ? <p className="text-sm text-muted-foreground">{READ_AS_1252}</p> : null}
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
          {preview.length > 0 && shownFields.length > 0 ? (
            // A wide preview scrolls sideways within itself; the keyboard reaches it to scroll it.
            <div
              className="overflow-x-auto rounded-md border border-border"
              tabIndex={0}
              role="region"
              aria-label="Preview of the rows"
            >
              <table className="w-full text-sm">
                <thead>
                  <tr className="border-b border-border text-left">
                    <th className="w-0 whitespace-nowrap px-2 py-1 text-right font-medium text-muted-foreground">Row</th>
                    {shownFields.map((f) => (
                      <th key={f.key} className={cn("whitespace-nowrap px-2 py-1 font-medium", f.number && "text-right")}>
                        {f.label}
                      </th>
                    ))}
                  </tr>
                </thead>
                <tbody>
                  {preview.map((i, j) => (
                    <tr
                      key={i}
                      // A gap in the row numbers is drawn as a thicker line.
                      className={cn("border-b border-border last:border-0", j > 0 && preview[j - 1] !== i - 1 && "border-t-2 border-t-border")}
                    >
                      <td className="px-2 py-1 text-right tabular-nums text-muted-foreground">{i + 1}</td>
                      {shownFields.map((f) => {
                        const { row, unreadable } = built[i];
                        const v = row[f.key];
                        const bad = unreadable[f.key];
                        const cell = rows[i][mapping[f.key]];
                        return (
                          <td key={f.key} className={cn("max-w-48 truncate px-2 py-1", f.number && "text-right tabular-nums")}>
                            {f.number && ambiguous(cell) ? (
                              <span className="inline-flex items-center gap-1 font-medium text-warning" data-ambiguous="">
                                <TriangleAlert className="h-3.5 w-3.5 shrink-0" aria-hidden="true" />
                                {cell}
                                <span className="sr-only"> (reads more than one way)</span>
                              </span>
                            ) : bad !== undefined ? (
                              <span className="font-medium text-danger">
                                {bad}
                                <span className="sr-only"> (not a number)</span>
                              </span>
                            ) : v === null || v === undefined || v === "" ? (
                              <span className="text-muted-foreground">—</span>
                            ) : typeof v === "number" ? (
                              figure(v)
                            ) : (
                              v
                            )}
                          </td>
                        );
                      })}
                    </tr>
                  ))}
                </tbody>
              </table>
              {unshown > 0 ? (
                <p className="border-t border-border px-2 py-1 text-sm text-muted-foreground">
                  …and {unshown} more row{unshown === 1 ? "" : "s"} with figures marked.
                </p>
              ) : null}
            </div>
          ) : null}
          {numberColumns.length > 0 ? (
            <fieldset className="flex flex-col gap-1 text-sm" aria-describedby={noteId}>
              <legend className="mb-1 font-medium">Numbers in this file are written as</legend>
              <div className="flex flex-wrap gap-x-4 gap-y-1">
                {forms.map((f) => (
                  <label key={f.sample} className="flex items-center gap-1.5 whitespace-nowrap tabular-nums">
                    <input
                      type="radio"
                      name={`${noteId}-form`}
                      value={f.sample}
                      checked={!waiting && f.sample === numbers.sample}
                      onChange={() => setPicked(f.sample)}
                      className="h-4 w-4 accent-primary focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring"
                    />
                    {f.sample}
                  </label>
                ))}
              </div>
              <p id={noteId} className={cn(waiting ? "text-warning" : "text-muted-foreground")}>
                {waiting
                  ? `${unsure} figure${unsure === 1 ? "" : "s"} can be read more than one way (marked in the preview). Choose how this file writes numbers to import it.`
                  : picked !== null
                    ? `Figures are read as ${numbers.sample}, as chosen.`
                    : choice.by === "file"
                      ? `Figures are read as ${numbers.sample}, as this file writes them.`
                      : `Figures are read as ${numbers.sample}, as this shop writes them.`}
              </p>
            </fieldset>
          ) : null}
          {problems.length > 0 ? (
            <div className="rounded-md border border-danger/30 bg-danger/10 px-3 py-2 text-sm">
              <p>{unreadableRowsText(problems.length, numbers.sample)}</p>
              <ul className="mt-1 list-disc pl-5">
                {problems.slice(0, LISTED_PROBLEMS).map((p) => (
                  <li key={p.row}>{p.message}</li>
                ))}
              </ul>
              {problems.length > LISTED_PROBLEMS ? <p className="mt-1">…and {problems.length - LISTED_PROBLEMS} more.</p> : null}
            </div>
          ) : null}
          {missing ? <p className="text-sm text-warning">Please choose which column holds the {missing.label.toLowerCase()}.</p> : null}
          <div className="flex flex-wrap justify-end gap-2">
            <Button variant="secondary" onClick={reset}>
              Choose a different file
            </Button>
            <Button disabled={missing !== null || waiting || sending === 0} onClick={() => void run()}>
              {importButtonText(sending, spec.noun)}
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
