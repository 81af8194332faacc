// Printing: every print-out is a page of the front end printed by the web view. In the
// program's window (and on a platform that reports itself as macOS) the core's native print
// comes first: it opens the print dialog set up for the paper the page names (a label's own
// size), which the window's web view does not take from the page's own rules. In the browser
// host the browser prints the page by itself, with the page's size from its rules.
import { invoke } from "./invoke";
import type { PrintPaper } from "./records";

export type { PrintPaper };

export interface PrintEnv {
  navigator?: { userAgentData?: { platform?: string }; platform?: string; userAgent?: string };
  /** True in the program's own window (its bridge is in the page). */
  inWindow?: boolean;
  print: () => void;
  call: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  logError: (...args: unknown[]) => void;
}

export function platformText(nav: PrintEnv["navigator"]): string {
  const candidates = [nav?.userAgentData?.platform, nav?.platform, nav?.userAgent];
  return (candidates.find((t) => typeof t === "string" && t !== "") ?? "").toLowerCase();
}

function browserEnv(): PrintEnv {
  return {
    navigator: typeof navigator !== "undefined" ? (navigator as PrintEnv["navigator"]) : undefined,
    inWindow: typeof window !== "undefined" && !!window.__TAVREL__,
    print: () => window.print(),
    call: (cmd, args) => invoke(cmd, args),
    logError: (...args) => console.error(...args),
  };
}

/** Prints the page, on `paper` when the page has a size of its own. Never fails. */
export async function printPage(paper?: PrintPaper | null, env: PrintEnv = browserEnv()): Promise<void> {
  if (env.inWindow || platformText(env.navigator).includes("mac")) {
    try {
      await env.call("native_print", paper ? { paper } : {});
      return;
    } catch (e) {
      env.logError("native_print failed, falling back to window.print()", e);
    }
  }
  env.print();
}
