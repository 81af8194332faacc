// Code 128, always in code set B: the values of a text with its check value, and their bar
// pattern of modules (1 a bar, 0 a space).

// The bar patterns of values 0 to 105 as module widths (bar, space, bar, space, bar, space).
const WIDTHS = [
  "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
  "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
  "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
  "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
  "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
  "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
  "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
  "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
  "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
  "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
  "114131", "311141", "411131", "211412", "211214", "211232",
];
const STOP_WIDTHS = "2331112";

export const START_B = 104;
export const STOP = 106;
/** The white margin on each side of a barcode, in modules: ten, the least scanners expect. */
export const QUIET = 10;
/** The resolution of the common thermal label printers, in dots per inch. */
export const LABEL_PRINTER_DPI = 203;

/** Start B, one value per printable ASCII character (others skipped), the check value, Stop. */
export function code128Values(text: string): number[] {
  const values = [START_B];
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c >= 32 && c <= 126) values.push(c - 32);
  }
  const check = values.reduce((sum, v, i) => sum + (i === 0 ? v : v * i), 0) % 103;
  return [...values, check, STOP];
}

function modules(widths: string): string {
  let out = "";
  for (let i = 0; i < widths.length; i++) out += (i % 2 === 0 ? "1" : "0").repeat(Number(widths[i]));
  return out;
}

/** The concatenated bar pattern of the values: 11 modules each, 13 for Stop. */
export function code128Pattern(values: readonly number[]): string {
  return values.map((v) => modules(v === STOP ? STOP_WIDTHS : WIDTHS[v])).join("");
}

/** Runs of consecutive bar modules: [first module index, length]. */
export function barRuns(pattern: string): [number, number][] {
  const runs: [number, number][] = [];
  for (let i = 0; i < pattern.length; ) {
    if (pattern[i] !== "1") {
      i++;
      continue;
    }
    let j = i;
    while (j < pattern.length && pattern[j] === "1") j++;
    runs.push([i, j - i]);
    i = j;
  }
  return runs;
}

/** The modules a barcode of the text takes across, with its quiet zones. */
export function code128Width(text: string, quiet = QUIET): number {
  return code128Pattern(code128Values(text)).length + 2 * quiet;
}

/** Whole printer dots across a width in millimetres. */
export function dotsAcross(mm: number, dpi = LABEL_PRINTER_DPI): number {
  return Math.floor((mm / 25.4) * dpi + 1e-9);
}

/**
 * Whether a barcode of the text can be printed across a width (in millimetres) at a printer's
 * resolution: a module can be no narrower than one dot, so the bars, spaces and quiet zones need
 * as many dots as they have modules. Answers the most characters that would fit too.
 */
export function barcodeFits(text: string, widthMm: number, dpi = LABEL_PRINTER_DPI): { fits: boolean; most: number } {
  const dots = dotsAcross(widthMm, dpi);
  // Start, check and stop take 35 modules; each character 11 more.
  const most = Math.max(0, Math.floor((dots - 2 * QUIET - 35) / 11));
  return { fits: code128Width(text) <= dots, most };
}
