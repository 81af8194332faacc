// CSV files the screens offer for download: cells quoted so that a spreadsheet reads each as one
// text and never as a formula, and a UTF-8 byte-order mark in front, without which a spreadsheet
// that doesn't default to UTF-8 shows "Café" as "CafÃ©". Every CSV download goes through
// csvText, the only maker of the text that downloadCsv takes.

export type CsvCell = string | number;

/** CSV text with its byte-order mark, as csvText writes it. */
export type CsvText = string & { readonly __csv: unique symbol };

const BYTE_ORDER_MARK = "\ufeff";

/** Texts that a spreadsheet would read as a formula get an apostrophe in front. */
const FORMULA_START = /^[=+\-@\t\r]/;

export function csvCell(value: CsvCell): string {
  let text = typeof value === "number" ? String(value) : FORMULA_START.test(value) ? `'${value}` : value;
  // A carriage return is quoted as well as a line feed: either one unquoted would end the row.
  if (/[",\n\r]/.test(text)) text = `"${text.replace(/"/g, '""')}"`;
  return text;
}

/** The rows as CSV: the byte-order mark, then the lines joined by line feeds, with no line feed at the end. */
export function csvText(rows: CsvCell[][]): CsvText {
  return (BYTE_ORDER_MARK + rows.map((row) => row.map(csvCell).join(",")).join("\n")) as CsvText;
}

/** The file a CSV download holds: the text's UTF-8 bytes, typed as CSV. */
export function csvFile(text: CsvText): Blob {
  return new Blob([text], { type: "text/csv;charset=utf-8" });
}

/** Offers CSV text as a file download; in the window the shell saves it to the downloads folder. */
export function downloadCsv(text: CsvText, name: string): void {
  const url = URL.createObjectURL(csvFile(text));
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}
