// The text a failure shows in a notice or a dialog. The core and the shell reject with plain
// texts, shown as they are; an error raised by the page's own script (a picture that can't be
// decoded, a file that can't be read) shows its message alone, never the script's name for the
// kind of error in front of it ("Error: could not load image").

/** A leading "Error: ", "TypeError: ", "NotReadableError: " and the like. */
const SCRIPT_KIND = /^(?:[A-Z][A-Za-z]*)?Error: /;

function isScriptError(err: unknown): err is { name: string; message: string } {
  if (err instanceof Error) return true;
  return typeof DOMException !== "undefined" && err instanceof DOMException;
}

export function errorText(err: unknown): string {
  if (isScriptError(err)) return err.message || err.name;
  return String(err).replace(SCRIPT_KIND, "");
}
