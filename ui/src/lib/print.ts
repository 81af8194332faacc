// Printing: every print-out is a page of the front end printed by the web view's own print
// function. Only a platform that reports itself as macOS asks the core's native printing first.
import { invoke } from "./invoke";

export interface PrintEnv {
  navigator?: { userAgentData?: { platform?: string }; platform?: string; userAgent?: string };
  print: () => void;
  call: (cmd: string) => Promise<unknown>;
  logError: (...args: unknown[]) => void;
}

export function platformText(nav: PrintEnv["navigator"]): string {
  const candidates = [nav?.userAgentData?.platform, nav?.platform, nav?.userAgent];
  return (candidates.find((t) => typeof t === "string" && t !== "") ?? "").toLowerCase();
}

function browserEnv(): PrintEnv {
  return {
    navigator: typeof navigator !== "undefined" ? (navigator as PrintEnv["navigator"]) : undefined,
    print: () => window.print(),
    call: (cmd) => invoke(cmd),
    logError: (...args) => console.error(...args),
  };
}

export async function printPage(env: PrintEnv = browserEnv()): Promise<void> {
  if (platformText(env.navigator).includes("mac")) {
    try {
      await env.call("native_print");
      return;
    } catch (e) {
      env.logError("native_print failed, falling back to window.print()", e);
    }
  }
  env.print();
}
