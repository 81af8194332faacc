// The strip at the top of the main column that offers a newer version found by the silent check
// made each time the layout mounts, and shows the download and install while they run.
import { useEffect } from "react";
import { Download, LoaderCircle } from "lucide-react";
import { Button } from "../../components/ui";
import { useUpdater, type UpdateStatus } from "../../lib/updater";

export function bannerText(s: UpdateStatus): string | null {
  switch (s.phase) {
    case "available":
      return `Version ${s.version} is available.`;
    case "downloading":
      return s.percent === undefined
        ? `Downloading version ${s.version}…`
        : `Downloading version ${s.version} — ${s.percent}%`;
    case "installing":
      return `Installing version ${s.version} — the app will restart.`;
    default:
      return null;
  }
}

export function UpdateBanner() {
  const { state, checkNow, installNow } = useUpdater();

  useEffect(() => {
    void checkNow(true);
  }, [checkNow]);

  const text = bannerText(state);
  if (text === null) return null;
  const busy = state.phase === "downloading" || state.phase === "installing";

  return (
    <div
      role="status"
      className="flex w-full items-center gap-3 border-b border-border bg-primary/10 px-6 py-2.5 text-sm"
    >
      {busy ? (
        <LoaderCircle className="size-4 shrink-0 animate-spin text-primary" aria-hidden />
      ) : (
        <Download className="size-4 shrink-0 text-primary" aria-hidden />
      )}
      <span className="min-w-0 flex-1">{text}</span>
      {state.phase === "available" && (
        <Button size="sm" onClick={() => void installNow()}>
          Update now
        </Button>
      )}
    </div>
  );
}
