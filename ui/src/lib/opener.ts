// Outside addresses the screens open: web pages (a card-payment page), tel:, sms: and mailto:
// links. In the program's window the desktop's handler opens them, through the shell's opener. In
// the browser host the desktop is that of the machine running the host, perhaps another one, so
// the address opens in a new tab of the browser showing the page. Either way a refusal or a
// failure tells the person which address could not be opened, never the system's own text.
import type { MouseEvent } from "react";
import { toast } from "../components/Toast";
import { inProgramWindow, invoke } from "./invoke";

export const OPEN_FAILED = "Couldn't open the link.";

function failed(url: string): false {
  toast.error(`${OPEN_FAILED}\n${url}`);
  return false;
}

/** Opens an outside address; answers whether it was handed over. */
export async function openAddress(url: string): Promise<boolean> {
  if (!inProgramWindow()) {
    try {
      // A blocked pop-up answers null, so the handle is asked for ("noopener" would answer null
      // always) and then cut, so the new tab gets no handle on this page.
      const tab = window.open(url, "_blank");
      if (!tab) return failed(url);
      tab.opener = null;
      return true;
    } catch {
      return failed(url);
    }
  }
  try {
    await invoke("plugin:opener|open_url", { url });
    return true;
  } catch {
    return failed(url);
  }
}

/** The attributes of a link to an outside address: its address, and a click that opens it. */
export function outsideLink(url: string): { href: string; onClick: (e: MouseEvent) => void } {
  return {
    href: url,
    onClick: (e) => {
      e.preventDefault();
      void openAddress(url);
    },
  };
}
