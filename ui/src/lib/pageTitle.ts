// The window's title: the name of the screen on show, then the program's name ("Repairs · Tavrel").
// The router names the screen from the route table; a screen that shows one record may name the
// record instead ("Repair #1042") for as long as it shows it.
import { useEffect } from "react";

const APP_NAME = "Tavrel";

/** The title for a screen's name; the program's name alone when there is none. */
export function pageTitle(name: string | null | undefined): string {
  const n = (name ?? "").trim();
  return n === "" ? APP_NAME : `${n} · ${APP_NAME}`;
}

let screenName = "";
const recordNames: string[] = [];

function apply() {
  if (typeof document === "undefined") return;
  document.title = pageTitle(recordNames[recordNames.length - 1] ?? screenName);
}

/** Names the screen on show (the router calls it on each change of address). */
export function setScreenTitle(name: string): void {
  screenName = name;
  apply();
}

/** Names the record a screen shows in the title while the screen is mounted; null names none yet. */
export function useRecordTitle(name: string | null | undefined): void {
  useEffect(() => {
    const n = (name ?? "").trim();
    if (n === "") return;
    recordNames.push(n);
    apply();
    return () => {
      recordNames.splice(recordNames.lastIndexOf(n), 1);
      apply();
    };
  }, [name]);
}
